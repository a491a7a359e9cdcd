// The numbered free-name rule and the move that never replaces a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/FreeFileName.h"

namespace {

// Each test gets its own fresh directory, which TearDown removes with all it holds, so a name
// taken in one test can't shift the number another expects.
class FreeName : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array.
        char tmpl[] = "/tmp/lumivo-free-name-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next line looks for it.
    void Put(const std::string& name, const std::string& text = "x") { std::ofstream(dir_ + "/" + name) << text; }
    // A file that can't be opened reads as an empty string, so a missing one shows up as a
    // mismatch with the expected text.
    std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir_;
};

TEST_F(FreeName, NumbersTheNameBeforeItsExtension) {
    struct Case {
        std::vector<std::string> present;
        // The lowest free number wins, so a gap is filled: with x.m4a and x(2).m4a present the
        // answer is x(1).m4a. Only the last dot starts an extension, and a leading or trailing dot
        // starts none.
        std::string name, expected;
    } cases[] = {
        {{}, "x.m4a", "x.m4a"},
        {{"x.m4a"}, "x.m4a", "x(1).m4a"},
        {{"x.m4a", "x(1).m4a"}, "x.m4a", "x(2).m4a"},
        {{"x.m4a", "x(2).m4a"}, "x.m4a", "x(1).m4a"},
        {{"notes"}, "notes", "notes(1)"},
        {{"a.tar.gz"}, "a.tar.gz", "a.tar(1).gz"},
        {{".hidden"}, ".hidden", ".hidden(1)"},
        {{"dot."}, "dot.", "dot.(1)"},
    };
    for (const Case& c : cases) {
        // Leftovers would change the answer: x(1).m4a from the third case would turn the fourth
        // case's result into x(3).m4a.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        for (const std::string& p : c.present) Put(p);
        EXPECT_EQ(lv::freeFileName(dir_, c.name), c.expected) << c.name;
    }
    // A dangling link holds its name too.
    std::filesystem::create_symlink(dir_ + "/nowhere", dir_ + "/link.txt");
    // The link's target doesn't exist, so a check that follows links would call link.txt free.
    EXPECT_EQ(lv::freeFileName(dir_, "link.txt"), "link(1).txt");
}

TEST_F(FreeName, MoveKeepsEveryFile) {
    std::filesystem::create_directories(dir_ + "/in");
    std::filesystem::create_directories(dir_ + "/out");
    std::ofstream(dir_ + "/in/a.mp3") << "first";
    std::optional<std::string> first = lv::moveToFreeName(dir_ + "/in/a.mp3", dir_ + "/out", "a.mp3");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, dir_ + "/out/a.mp3");
    // The first move took the source away, so it is made again with other text to tell the two
    // stored files apart.
    std::ofstream(dir_ + "/in/a.mp3") << "second";
    std::optional<std::string> second = lv::moveToFreeName(dir_ + "/in/a.mp3", dir_ + "/out", "a.mp3");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, dir_ + "/out/a(1).mp3");
    EXPECT_EQ(Read(*first), "first");
    EXPECT_EQ(Read(*second), "second");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/in/a.mp3"));
    // Nothing to move, or nowhere to put it: nothing stored.
    EXPECT_EQ(lv::moveToFreeName(dir_ + "/in/none", dir_ + "/out", "none"), std::nullopt);
    std::ofstream(dir_ + "/in/b") << "b";
    EXPECT_EQ(lv::moveToFreeName(dir_ + "/in/b", dir_ + "/missing", "b"), std::nullopt);
    // A failed move has to leave the source where it was.
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/in/b"));
}

// Across file systems the file is copied under the free name.
TEST_F(FreeName, CopiesAcrossFileSystems) {
    // This is normally a memory file system mounted apart from /tmp, where a plain rename from one
    // to the other fails.
    const std::string shm = "/dev/shm";
    if (!std::filesystem::is_directory(shm)) GTEST_SKIP() << "no /dev/shm";
    char tmpl[] = "/dev/shm/lumivo-free-name-XXXXXX";
    std::string src = mkdtemp(tmpl);
    std::ofstream(src + "/v.m4a") << "voice";
    Put("v.m4a", "old");
    std::optional<std::string> stored = lv::moveToFreeName(src + "/v.m4a", dir_, "v.m4a");
    // Removed before the first ASSERT, which would return early, because TearDown clears only
    // dir_.
    std::filesystem::remove_all(src);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, dir_ + "/v(1).m4a");
    EXPECT_EQ(Read(*stored), "voice");
    EXPECT_EQ(Read(dir_ + "/v.m4a"), "old");
}

} // namespace
