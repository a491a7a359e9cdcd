// The media server's folder tree: the root by sharing type, the gate below it,
// paging, the documents branch and its confinement, counts and titles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/DocumentsPathScope.h"
#include "tests/shell/DataCenterWorld.h"

namespace lv::test {
namespace {

using Tree = DataCenterTest;

const std::string kNotEnabled = "Sharing is off. Turn it on in \"Settings > Work as media server\"";

TEST_F(Tree, RootListsWhatTheSharingTypePublishesAndCountsWhatItLists) {
    LVDataCenter dc;
    auto& assets = LVAssetHelper::sharedInstance();
    auto& music = LVMusicHelper::sharedInstance();
    const long photos = long(assets.getMediaCountForAssetDir("$/Photos"));
    const long videos = long(assets.getMediaCountForAssetDir("$/Photos/0/1"));
    const long songsFolders = music.getMediaCountInDir("$/Music");
    ASSERT_EQ(photos, 4);
    ASSERT_GT(videos, 0);
    ASSERT_GT(songsFolders, 0);

    struct Case {
        MediaTypeCode sharing;
        bool documents;  // the documents folder holds a visible entry
        std::vector<std::string> names;
        std::vector<long> childCounts;
    } cases[] = {
        {0, true, {kNotEnabled}, {0}},
        {1, true, {kNotEnabled}, {0}},
        {3, true, {"Music"}, {songsFolders}},
        {7, true, {"Photos", "Videos"}, {photos, videos}},
        {4, false, {"Photos", "Videos", "Music"}, {photos, videos, songsFolders}},
        {4, true, {"Photos", "Videos", "Music", "Files"}, {photos, videos, songsFolders, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sharing " << c.sharing << (c.documents ? " with" : " without") << " documents");
        std::filesystem::remove_all(docs);
        std::filesystem::create_directories(docs);
        file(".hidden");
        folder("Inbox");
        if (c.documents) {
            file("a.jpg");
            folder("Sub");
        }
        dc.setSharingMediaType(c.sharing);
        auto list = dc.getFolderContent("$", 0, 0);
        ASSERT_TRUE(list);
        EXPECT_EQ(names(list), c.names);
        std::vector<long> counts;
        for (const auto& e : *list) {
            EXPECT_EQ(e.type, MediaType::None);
            counts.push_back(e.ChildCount.value_or(-1));
        }
        EXPECT_EQ(counts, c.childCounts);
        EXPECT_EQ(dc.getMediaCountInDir("$"), long(c.names.size()));
    }
}

TEST_F(Tree, TopFoldersAnswerOnlyWhileTheRootWouldListThem) {
    LVDataCenter dc;
    file("a.jpg");
    folder("Sub");
    file("Sub/b.mp4");
    const std::vector<std::string> tops = {"$/Photos", "$/Videos", "$/Music", "$/Files", "$/Files/Sub",
                                           "$/Music/All Music", "$/Photos/0"};
    struct Case {
        MediaTypeCode sharing;
        std::vector<bool> open;  // per path above
    } cases[] = {
        {0, {false, false, false, false, false, false, false}},
        {3, {false, false, true, false, false, true, false}},
        {7, {true, true, false, false, false, false, true}},
        {4, {true, true, true, true, true, true, true}},
        {2, {false, false, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        dc.setSharingMediaType(c.sharing);
        for (std::size_t i = 0; i < tops.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "sharing " << c.sharing << " " << tops[i]);
            auto list = dc.getFolderContent(tops[i], 0, 0);
            ASSERT_TRUE(list);
            EXPECT_EQ(!list->empty(), bool(c.open[i]));
            EXPECT_EQ(dc.getMediaCountInDir(tops[i]) > 0, bool(c.open[i]));
        }
    }
    // An unknown top folder lists empty; a path without "/" lists nothing.
    dc.setSharingMediaType(4);
    auto cached = dc.getFolderContent("$/Cached", 0, 0);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->empty());
    EXPECT_EQ(dc.getMediaCountInDir("$/Cached"), 0);
    EXPECT_FALSE(dc.getFolderContent("Files", 0, 0));
}

TEST_F(Tree, PagesAtTheRootAndBelowIt) {
    LVDataCenter dc;
    folder("many");
    for (int i = 0; i < 35; ++i) file("many/f" + std::to_string(100 + i));
    file("a.jpg");

    // The root: four entries.
    EXPECT_EQ(names(dc.getFolderContent("$", -3, 0)), (std::vector<std::string>{"Photos", "Videos", "Music", "Files"}));
    EXPECT_EQ(names(dc.getFolderContent("$", 1, 2)), (std::vector<std::string>{"Videos", "Music"}));
    EXPECT_EQ(names(dc.getFolderContent("$", 3, 10)), (std::vector<std::string>{"Files"}));
    EXPECT_FALSE(dc.getFolderContent("$", 4, 0));
    EXPECT_FALSE(dc.getFolderContent("$", 40, 1));
    // The placeholder is an entry like any other.
    dc.setSharingMediaType(0);
    EXPECT_EQ(names(dc.getFolderContent("$", 0, 0)), std::vector<std::string>{kNotEnabled});
    EXPECT_FALSE(dc.getFolderContent("$", 1, 0));
    dc.setSharingMediaType(4);

    // Below it: a count of 0 or less is a page of 30; past the end is empty, not nothing.
    auto all = LVDataCenter::getContentsOfFolder(docs + "/many", false, true);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 35u);
    auto first = dc.getFolderContent("$/Files/many", -2, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(names(first), std::vector<std::string>(all->begin(), all->begin() + 30));
    EXPECT_EQ(names(dc.getFolderContent("$/Files/many", 30, -1)), std::vector<std::string>(all->begin() + 30, all->end()));
    EXPECT_EQ(names(dc.getFolderContent("$/Files/many", 33, 5)), std::vector<std::string>(all->begin() + 33, all->end()));
    auto past = dc.getFolderContent("$/Files/many", 35, 5);
    ASSERT_TRUE(past);
    EXPECT_TRUE(past->empty());
    EXPECT_EQ(dc.getMediaCountInDir("$/Files/many"), 35);

    // The library branches get the page too.
    auto songs = dc.getFolderContent("$/Music/All Music", 1, 2);
    ASSERT_TRUE(songs);
    EXPECT_EQ(songs->size(), 2u);
    for (const auto& e : *songs) EXPECT_EQ(e.type, MediaType::Music);
}

TEST_F(Tree, DocumentsListVisibleNamesTypedAsFilesAndHideInboxOnlyAtTheTop) {
    LVDataCenter dc;
    folder("Inbox");
    file("Inbox/in.pdf");
    file(".secret");
    folder("Album");
    file("Album/Inbox");
    file("Album/.DS_Store");
    file("Album/pic.jpg");
    file("song.mp3");

    auto top = dc.getFolderContent("$/Files", 0, 0);
    ASSERT_TRUE(top);
    EXPECT_EQ(names(top), (std::vector<std::string>{"Album", "song.mp3"}));  // the folder first
    for (const auto& e : *top) {
        EXPECT_EQ(e.type, MediaType::Files) << e.name;  // sub-folders too
        EXPECT_FALSE(e.ChildCount);
    }
    EXPECT_EQ(dc.getMediaCountInDir("$/Files"), 2);
    auto root = dc.getFolderContent("$", 3, 1);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->at(0).ChildCount, 2);

    auto inner = dc.getFolderContent("$/Files/Album", 0, 0);
    auto innerNames = names(inner);
    std::sort(innerNames.begin(), innerNames.end());
    EXPECT_EQ(innerNames, (std::vector<std::string>{"Inbox", "pic.jpg"}));
    EXPECT_EQ(dc.getMediaCountInDir("$/Files/Album"), 2);
}

TEST_F(Tree, DocumentsPathsStayInsideTheDocumentsFolder) {
    LVDataCenter dc;
    folder("a/b");
    file("a/b/inner.jpg");
    folder("%2e%2e");
    file("%2e%2e/literal.txt");
    // Beside the documents folder: what a traversal would reach.
    writeFile(root + "/secret.txt", "s");
    writeFile(root + "/Library/Preferences/prefs.plist", "p");
    ASSERT_EQ(::symlink((root + "/Library").c_str(), (docs + "/link").c_str()), 0);

    const char* refused[] = {
        "$/Files/..", "$/Files/../..", "$/Files/a/../../..", "$/Files/./../Library", "$/FILES/a", "$/files/a",
        "$/Filesx/a", "x/Files/a", "$$/Files/a", "$/Files/link", "$/Files/link/Preferences",
    };
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        auto list = dc.getFolderContent(path, 0, 0);
        ASSERT_TRUE(list);
        EXPECT_TRUE(list->empty());
        EXPECT_EQ(dc.getMediaCountInDir(path), 0);
        EXPECT_FALSE(LVDataCenter::documentsPathForServerPath(path));
    }

    // "." and ".." that stay inside resolve; a percent sign is just a character.
    struct Allowed {
        const char* path;
        std::vector<std::string> names;
    } allowed[] = {
        {"$/Files/a/./b", {"inner.jpg"}},
        {"$/Files/a/../a/b/", {"inner.jpg"}},
        {"$/Files//a/b", {"inner.jpg"}},
        {"$/Files/%2e%2e", {"literal.txt"}},
    };
    for (const auto& c : allowed) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(names(dc.getFolderContent(c.path, 0, 0)), c.names);
        EXPECT_EQ(dc.getMediaCountInDir(c.path), long(c.names.size()));
    }
    EXPECT_EQ(LVDataCenter::documentsPathForServerPath("$/Files/a/../a/b/inner.jpg"), docs + "/a/b/inner.jpg");
    EXPECT_EQ(LVDataCenter::documentsPathForServerPath("$/Files"), docs);

    // The same answers while a browse answer's scope resolves each folder once,
    // and a link that appears in an already resolved folder is still followed.
    {
        DocumentsPathScope scope;
        for (int pass = 0; pass < 2; ++pass) {
            for (const char* path : refused) {
                SCOPED_TRACE(path);
                EXPECT_FALSE(LVDataCenter::documentsPathForServerPath(path));
            }
            EXPECT_EQ(LVDataCenter::documentsPathForServerPath("$/Files/a/../a/b/inner.jpg"), docs + "/a/b/inner.jpg");
            EXPECT_EQ(LVDataCenter::documentsPathForServerPath("$/Files"), docs);
        }
        // The entry just resolved is not looked at again: its stat is the one found.
        struct stat seen {}, direct {};
        auto inner = LVDataCenter::documentsPathForServerPath("$/Files/a/b/inner.jpg");
        ASSERT_TRUE(inner);
        ASSERT_TRUE(DocumentsPathScope::statOfEntry(*inner, seen));
        ASSERT_EQ(::stat(inner->c_str(), &direct), 0);
        EXPECT_EQ(seen.st_ino, direct.st_ino);
        EXPECT_EQ(seen.st_size, direct.st_size);
        EXPECT_FALSE(DocumentsPathScope::statOfEntry(docs + "/a/b/other.jpg", seen));
        ASSERT_EQ(::symlink((root + "/secret.txt").c_str(), (docs + "/a/b/leak.txt").c_str()), 0);
        EXPECT_FALSE(LVDataCenter::documentsPathForServerPath("$/Files/a/b/leak.txt"));
        // A link never stands in for its target, nor an entry resolved before it.
        EXPECT_FALSE(DocumentsPathScope::statOfEntry(docs + "/a/b/leak.txt", seen));
        EXPECT_FALSE(DocumentsPathScope::statOfEntry(*inner, seen));
        // An entry looked up by name in its resolved folder: only a plain
        // entry that is there and no link; the rest is left to the whole path.
        const std::string folder = docs + "/a/b";
        auto entry = LVDataCenter::documentsEntryOf(folder, "inner.jpg", seen);
        EXPECT_EQ(entry, folder + "/inner.jpg");
        EXPECT_EQ(seen.st_ino, direct.st_ino);
        for (const char* name : {"leak.txt", "missing.jpg", "..", ".", "", "../b/inner.jpg"}) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(LVDataCenter::documentsEntryOf(folder, name, seen));
        }
    }
    struct stat outside {};
    EXPECT_FALSE(LVDataCenter::documentsEntryOf(docs + "/a/b", "inner.jpg", outside));
    EXPECT_FALSE(DocumentsPathScope::statOfEntry(docs + "/a/b/inner.jpg", outside));
}

// A scope that serves files opens an entry right in the documents folder as
// it checks it: never through a link, never waiting on a FIFO, and only the
// entry just checked is handed out (once; the scope closes what is not taken).
TEST_F(Tree, AServingScopeOpensOnlyThePlainEntryItChecked) {
    file("song.mp3");
    folder("a");
    file("a/deep.jpg");
    writeFile(root + "/secret.txt", "s");
    ASSERT_EQ(::symlink((root + "/secret.txt").c_str(), (docs + "/leak.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo((docs + "/pipe").c_str(), 0600), 0);

    DocumentsPathScope scope(DocumentsPathScope::Entries::Open);
    struct stat st {}, direct {};
    auto song = LVDataCenter::documentsPathForServerPath("$/Files/song.mp3");
    ASSERT_EQ(song, docs + "/song.mp3");
    const int fd = DocumentsPathScope::takeOpenEntry(*song, st);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fstat(fd, &direct), 0);
    EXPECT_EQ(st.st_ino, direct.st_ino);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ::close(fd);
    EXPECT_EQ(DocumentsPathScope::takeOpenEntry(*song, st), -1);

    // A link out of the folder is refused as before and opens nothing.
    EXPECT_FALSE(LVDataCenter::documentsPathForServerPath("$/Files/leak.txt"));
    EXPECT_EQ(DocumentsPathScope::takeOpenEntry(docs + "/leak.txt", st), -1);
    EXPECT_EQ(DocumentsPathScope::takeOpenEntry(root + "/secret.txt", st), -1);

    // A FIFO is opened without waiting for a writer, and is no regular file.
    auto pipe = LVDataCenter::documentsPathForServerPath("$/Files/pipe");
    ASSERT_EQ(pipe, docs + "/pipe");
    const int pipeFd = DocumentsPathScope::takeOpenEntry(*pipe, st);
    EXPECT_FALSE(S_ISREG(st.st_mode));
    if (pipeFd >= 0) ::close(pipeFd);

    // Deeper entries take the whole check and are opened by the caller.
    auto deep = LVDataCenter::documentsPathForServerPath("$/Files/a/deep.jpg");
    ASSERT_EQ(deep, docs + "/a/deep.jpg");
    EXPECT_EQ(DocumentsPathScope::takeOpenEntry(*deep, st), -1);
    // Another entry checked after one replaces it.
    ASSERT_TRUE(LVDataCenter::documentsPathForServerPath("$/Files/song.mp3"));
    ASSERT_TRUE(LVDataCenter::documentsPathForServerPath("$/Files/a"));
    EXPECT_EQ(DocumentsPathScope::takeOpenEntry(*song, st), -1);
}

// Creation times cannot be set, and entries made microseconds apart share
// one (the file system's clock is coarse): each entry here is made only once
// the clock has moved past the previous one's, so their times differ.
TEST_F(Tree, SortedNamesPutFoldersFirstThenTheNewest) {
    auto created = [](const std::string& path) {
        struct statx stx {};
        if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx) != 0) return std::pair<long long, long long>{};
        const statx_timestamp& t = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
        return std::pair<long long, long long>{t.tv_sec, t.tv_nsec};
    };
    std::pair<long long, long long> last{};
    auto made = [&](const std::string& name, bool isFolder) {
        const std::string probe = docs + "/../probe";
        for (int i = 0; i < 100000; ++i) {
            writeFile(probe, "");
            bool moved = created(probe) > last;
            std::filesystem::remove(probe);
            if (moved) break;
        }
        if (isFolder) folder(name); else file(name);
        last = created(docs + "/" + name);
    };
    made("old", true);
    made("first.txt", false);
    made("second.txt", false);
    made("new", true);
    made("third.txt", false);
    auto sorted = LVDataCenter::getContentsOfFolder(docs, false, true);
    ASSERT_TRUE(sorted);
    EXPECT_EQ(*sorted, (std::vector<std::string>{"new", "old", "third.txt", "second.txt", "first.txt"}));
}

TEST_F(Tree, TitlesOfTheTree) {
    LVDataCenter dc;
    struct Case {
        const char* path;
        std::optional<std::string> title;
    } cases[] = {
        {"$", "Lumivo"},
        {"", "Lumivo"},
        {"$/Photos", "Photos"},
        {"$/Videos", "Videos"},
        {"$/Music", "Music"},
        {"$/Files", "Files"},
        {"$/Unheard", "Unheard"},  // the key itself
        {"$/Photos/0", "Albums"},
        {"$/Photos/2", "Moments"},
        {"$/Music/All Music", "All Music"},
        {"$/Music/Playlists", "Playlists"},
        {"$/Music/Albums/1234", "1234"},
        {"$/Files/Album/Sub", "Sub"},
        {"$/Videos/x", "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(dc.getTitleForDir(c.path), c.title) << c.path;
}

} // namespace
} // namespace lv::test
