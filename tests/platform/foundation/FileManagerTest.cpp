// The file manager's operations on real folders: no move or copy replaces
// an entry, a move across file systems copies then removes, folder copies
// keep their links as links, removing a link keeps its target, and the
// "inside" test goes by whole path components.
#include "platform/foundation/FileManager.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using lv::FileManager;

std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TempFolder {
public:
    explicit TempFolder(const std::string& base) {
        std::string tmpl = base + "/lumivo-fm-XXXXXX";
        path = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    std::string path;
};

TEST(FileManager, MovesAndCopiesNeverReplaceAndCopiesKeepLinks) {
    TempFolder t(fs::temp_directory_path().string());
    const std::string a = t.path + "/a.txt", b = t.path + "/b.txt";
    std::ofstream(a) << "A";
    std::ofstream(b) << "B";
    EXPECT_FALSE(FileManager::moveItem(a, b));
    EXPECT_FALSE(FileManager::copyItem(a, b));
    EXPECT_EQ(Read(a), "A");
    EXPECT_EQ(Read(b), "B");
    EXPECT_FALSE(FileManager::moveItem(t.path + "/missing", t.path + "/c"));

    // A folder with a file, a link inside it and a link pointing out of it.
    const std::string dir = t.path + "/dir";
    fs::create_directories(dir + "/sub");
    std::ofstream(dir + "/sub/f") << "F";
    fs::create_symlink("sub/f", dir + "/inner");
    fs::create_symlink(a, dir + "/outer");
    ASSERT_TRUE(FileManager::copyItem(dir, t.path + "/copy"));
    EXPECT_EQ(Read(t.path + "/copy/sub/f"), "F");
    EXPECT_TRUE(fs::is_symlink(t.path + "/copy/inner"));
    EXPECT_EQ(fs::read_symlink(t.path + "/copy/outer"), a);
    EXPECT_FALSE(FileManager::copyItem(dir, t.path + "/copy"));

    // Removing a link leaves what it points to; removing a folder leaves what its links point to.
    EXPECT_TRUE(FileManager::removeItem(t.path + "/copy/outer"));
    EXPECT_EQ(Read(a), "A");
    EXPECT_TRUE(FileManager::removeItem(dir));
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(Read(a), "A");
    EXPECT_FALSE(FileManager::removeItem(dir));

    EXPECT_TRUE(FileManager::createDirectory(t.path + "/new"));
    EXPECT_FALSE(FileManager::createDirectory(t.path + "/new"));
    EXPECT_FALSE(FileManager::createDirectory(t.path + "/x/y"));
}

TEST(FileManager, AMoveToAnotherFileSystemCopiesThenRemovesTheSource) {
    struct stat shm {}, tmp {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(fs::temp_directory_path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system here";
    TempFolder from("/dev/shm"), to(fs::temp_directory_path().string());
    fs::create_directories(from.path + "/album");
    std::ofstream(from.path + "/album/p.jpg") << "P";
    ASSERT_TRUE(FileManager::moveItem(from.path + "/album", to.path + "/album"));
    EXPECT_EQ(Read(to.path + "/album/p.jpg"), "P");
    EXPECT_FALSE(fs::exists(from.path + "/album"));
    // Taken on the other side: nothing moves.
    fs::create_directories(from.path + "/album");
    EXPECT_FALSE(FileManager::moveItem(from.path + "/album", to.path + "/album"));
    EXPECT_TRUE(fs::exists(from.path + "/album"));
}

TEST(FileManager, NamesAndInsideGoByWholeComponents) {
    for (const char* bad : {"", ".", "..", "a/b", "../x", "/x"}) EXPECT_FALSE(FileManager::isSingleComponentName(bad)) << bad;
    EXPECT_FALSE(FileManager::isSingleComponentName(std::string("a\0b", 3)));
    for (const char* good : {"a", "a.b", "...", ".hidden", "ümlaut"}) EXPECT_TRUE(FileManager::isSingleComponentName(good)) << good;

    struct Case {
        const char* path;
        const char* folder;
        bool inside;
    } cases[] = {
        {"/d/Music", "/d/Music", true},          {"/d/Music/Sub/Music", "/d/Music", true},
        {"/d/MusicOld/Music", "/d/Music", false}, {"/d/Music/../MusicOld", "/d/Music", false},
        {"/d/./Music/x", "/d/Music/", true},     {"/d", "/d/Music", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FileManager::isSameOrInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

} // namespace
