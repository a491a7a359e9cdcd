#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <cerrno>
#include <climits>
#include <functional>
#include <thread>

#include "library/SongFileScope.h"
#include "tests/library/MusicTestLibrary.h"

using namespace lv;
using namespace lv::test;
namespace fs = std::filesystem;

namespace {

// An entry as a line of text: "F name (ChildCount)", "S title", "S title #pl_no", "P name".
std::string describe(const MusicFolderEntry& e) {
    switch (e.type) {
    case 0: return "F " + e.name + " (" + std::to_string(e.childCount.value_or(-1)) + ")";
    case 3: return "S " + e.media.title() + (e.pl_no ? " #" + std::to_string(*e.pl_no) : "");
    case 6: return "P " + e.playlist.name();
    }
    return "?";
}

std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto slash = path.find('/', start);
        out.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos) return out;
        start = slash + 1;
    }
}

class MusicHelperTest : public ::testing::Test {
protected:
    SharedMusicLibrary& lib = SharedMusicLibrary::get();
    LVMusicHelper helper{*lib.library, freshCacheFolder()};

    std::string id(const std::string& title) { return std::to_string(lib.song(title).persistentID()); }
    std::string plId(const std::string& name) { return std::to_string(lib.playlist(name).persistentID()); }
    std::string albumId(const std::string& title) { return std::to_string(lib.song(title).albumPersistentID()); }
    std::string artistId(const std::string& title) { return std::to_string(lib.song(title).artistPersistentID()); }
    std::string genreId(const std::string& title) { return std::to_string(lib.song(title).genrePersistentID()); }

    std::vector<std::string> list(const std::string& path, long start = 0, long count = 0) {
        auto entries = helper.getMusicFolderContent(split(path), start, count);
        if (!entries) return {"nil"};
        std::vector<std::string> out;
        for (const auto& e : *entries) out.push_back(describe(e));
        return out;
    }
};

TEST_F(MusicHelperTest, TreeListsFoldersSongsAndPlaylistsPageByPage) {
    using V = std::vector<std::string>;
    struct Case {
        std::function<std::string()> path;
        long start, count;
        V expected;
    };
    const Case cases[] = {
        {[] { return "$/Music"; }, 3, 1,  // the top level ignores paging
         {"F All Music (10)", "F Playlists (4)", "F Albums (4)", "F Artists (5)", "F Genres (4)"}},
        {[] { return "$/Music/All Music"; }, 0, 3, {"S Alpha", "S Bravo", "S Charlie"}},
        {[] { return "$/Music/All Music"; }, 8, 0, {"S noaudio", "S untitled"}},
        {[] { return "$/Music/All Music"; }, 12, 5, {}},
        // Each playlist once, as the folder of its songs.
        {[] { return "$/Music/Playlists"; }, 0, 0, {"F Empty (0)", "F Mixed (2)", "F Road (2)", "F Zeta (1)"}},
        {[] { return "$/Music/Playlists"; }, 1, 2, {"F Mixed (2)", "F Road (2)"}},
        {[] { return "$/Music/Playlists"; }, 3, 5, {"F Zeta (1)"}},
        {[] { return "$/Music/Playlists"; }, 4, 0, {}},
        {[] { return "$/Music/Playlists"; }, 2, LONG_MAX, {"F Road (2)", "F Zeta (1)"}},
        {[] { return "$/Music/Albums"; }, 0, 0, {"F [Unknown] (4)", "F First (2)", "F Second (1)", "F Third (3)"}},
        {[] { return "$/Music/Albums"; }, 1, 2, {"F First (2)", "F Second (1)"}},
        {[] { return "$/Music/Artists"; }, 0, 0,
         {"F [Unknown] (2)", "F Ann (2)", "F Bob (1)", "F Cat (3)", "F Dan (2)"}},
        {[] { return "$/Music/Genres"; }, 2, 0, {"F Pop (4)", "F Rock (1)"}},
        {[this] { return "$/Music/Playlists/" + plId("Road"); }, 0, 0, {"S Echo #1", "S Delta #2"}},
        // pl_no is the position in the playlist, not in the page.
        {[this] { return "$/Music/Playlists/" + plId("Mixed"); }, 1, 0, {"S Charlie #2"}},
        {[this] { return "$/Music/Playlists/" + plId("Empty"); }, 0, 0, {}},
        {[this] { return "$/Music/Albums/" + albumId("Echo"); }, 1, 1, {"S Echo"}},
        {[this] { return "$/Music/Artists/" + artistId("Alpha"); }, 0, 0, {"S Alpha", "S Bravo"}},
        {[this] { return "$/Music/Genres/" + genreId("Foxtrot"); }, 0, 0, {"S Foxtrot"}},
        {[] { return "$/Music/Artists/999"; }, 0, 0, {}},
        {[] { return "$/Music/Podcasts"; }, 0, 0, {}},
        {[] { return "$/Music/Podcasts/1"; }, 0, 0, {}},
        {[this] { return "$/Music/Albums/" + albumId("Echo") + "/x"; }, 0, 0, {}},
        {[] { return "$"; }, 0, 0, {"nil"}},
    };
    for (const Case& c : cases) {
        std::string path = c.path();
        SCOPED_TRACE(path + " from " + std::to_string(c.start) + " count " + std::to_string(c.count));
        EXPECT_EQ(list(path, c.start, c.count), c.expected);
    }
    // Folder entries below the top carry the id their children are listed under.
    auto albums = helper.getMusicFolderContent(split("$/Music/Albums"), 1, 1);
    ASSERT_EQ(albums->size(), 1u);
    EXPECT_EQ(std::to_string(*albums->front().ID), albumId("Alpha"));
    auto lists = helper.getMusicFolderContent(split("$/Music/Playlists"), 0, 1);
    EXPECT_EQ(std::to_string(*lists->front().ID), plId("Empty"));
    auto top = helper.getMusicFolderContent(split("$/Music"), 0, 0);
    EXPECT_FALSE(top->front().ID);
}

TEST_F(MusicHelperTest, ChildCountsComeFromListingsAndDefaultByDepth) {
    EXPECT_EQ(helper.getMediaCountInDir("$/Music"), 5);
    list("$/Music");
    EXPECT_EQ(helper.getMediaCountInDir("$/Music/Albums"), 4);
    EXPECT_EQ(helper.getMediaCountInDir("$/Music/Playlists"), 4);  // one entry per playlist
    list("$/Music/Playlists");
    EXPECT_EQ(helper.getMediaCountInDir("$/Music/Playlists/" + plId("Road")), 2);
    list("$/Music/Artists");
    EXPECT_EQ(helper.getMediaCountInDir("$/Music/Artists/" + artistId("Echo")), 3);
    EXPECT_EQ(helper.getMediaCountInDir("$/Music/Nothing"), 0);
    EXPECT_EQ(helper.getMediaCountInDir("$/Music/Playlists/12345"), 0);
}

// A folder opened before its parent was ever listed (a controller paging a
// folder it remembered) still gets its real count, not "nothing beyond this page".
TEST_F(MusicHelperTest, AFolderOpenedDirectlyIsCountedThroughItsParent) {
    EXPECT_EQ(helper.getMediaCountInDir("$/Music/All Music"), 10);
    EXPECT_EQ(helper.getMediaCountInDir("$/Music/Albums"), 4);
    EXPECT_EQ(helper.getMediaCountInDir("$/Music/Playlists/" + plId("Road")), 2);
    helper.updateMusicItems(false);
    EXPECT_EQ(helper.getMediaCountInDir("$/Music/Artists/" + artistId("Echo")), 3);
}

TEST_F(MusicHelperTest, SelectionListsOnlyTheSongsFoundAndPagesWithoutRepeats) {
    auto alpha = lib.song("Alpha").persistentID(), bravo = lib.song("Bravo").persistentID(),
         echo = lib.song("Echo").persistentID();
    helper.setSelectedMusicPersistenIDs(std::vector<MPMediaEntityPersistentID>{echo, 999, alpha, 998, bravo});
    helper.updateMusicItems(false);
    EXPECT_EQ(helper.getMediaCountInDir("$/Music"), 1);
    EXPECT_EQ(list("$/Music"), (std::vector<std::string>{"F All Music (3)"}));
    EXPECT_EQ(helper.getMediaCountInDir("$/Music/All Music"), 3);
    EXPECT_EQ(list("$/Music/All Music", 0, 2), (std::vector<std::string>{"S Echo", "S Alpha"}));
    EXPECT_EQ(list("$/Music/All Music", 2, 2), (std::vector<std::string>{"S Bravo"}));
    EXPECT_EQ(list("$/Music/All Music", 3, 2), (std::vector<std::string>{}));
    EXPECT_EQ(helper.selectedMusicPersistenIDs()->size(), 5u);

    helper.updateMusicItems(true);
    EXPECT_FALSE(helper.selectedMusicPersistenIDs());
    EXPECT_EQ(helper.getMediaCountInDir("$/Music"), 5);
    EXPECT_EQ(list("$/Music").size(), 5u);

    helper.setSelectedMusicPersistenIDs(std::vector<MPMediaEntityPersistentID>{alpha});
    helper.resetMusic();
    EXPECT_FALSE(helper.selectedMusicPersistenIDs());
}

TEST_F(MusicHelperTest, PathsNameSongsAndPlaylistsByPersistentId) {
    MPMediaItem echo = lib.song("Echo");
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(echo.persistentID()));
    struct Case {
        std::string path;
        bool found;
    };
    const Case cases[] = {
        {"$/Music/All Music/" + id("Echo") + ".mp3", true},
        {"$/Music/Playlists/7/4_" + id("Echo") + ".mp3", true},  // the playlist position is stripped
        {"$/Music/" + std::string(hex) + ".mp3", true},          // strtoull base 0
        {"$/Music/" + id("Echo"), true},
        {"Music/" + id("Echo") + ".mp3", false},  // not below "$/"
        {"/$/Music/" + id("Echo") + ".mp3", false},
        {"$/Music/12345.mp3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        MPMediaItem item = helper.getMPMediaItemFromPath(c.path);
        EXPECT_EQ(bool(item), c.found);
        if (item) {
            EXPECT_EQ(item.persistentID(), echo.persistentID());
        }
    }
    EXPECT_EQ(helper.getPlaylistFromPath("$/Music/" + plId("Road") + ".m3u").name(), "Road");
    EXPECT_FALSE(helper.getPlaylistFromPath("$/Music/2_" + plId("Road") + ".m3u"));
    EXPECT_FALSE(helper.getPlaylistFromPath("Music/" + plId("Road") + ".m3u"));
}

TEST_F(MusicHelperTest, ExtensionsFollowTheFirstAudioTrackAndTheMp3Switch) {
    const std::pair<const char*, const char*> table[] = {
        {"Alpha", "m4a"}, {"Bravo", "m4a"}, {"Charlie", "wav"}, {"Delta", "aif"},  {"Echo", "mp3"},
        {"Foxtrot", "flac"}, {"Golf", "ogg"}, {"Hotel", "opus"}, {"noaudio", "mpa"},
    };
    for (auto [title, ext] : table) {
        EXPECT_EQ(helper.getMusicFileExt(lib.song(title)), ext) << title;
        EXPECT_EQ(LVMusicHelper::serverIDForMusic(lib.song(title)), id(title) + "." + ext);
    }
    EXPECT_EQ(LVMusicHelper::getMusicType(lib.song("Delta")), kAudioFormatLinearPCM);
    EXPECT_EQ(LVMusicHelper::getMusicType(lib.song("noaudio")), kAudioFormatMPEG4AAC);
    // A lookup that found nothing is handled like a song without a file.
    EXPECT_EQ(helper.getMusicFileExt(MPMediaItem()), "mpa");
    EXPECT_EQ(LVMusicHelper::serverIDForMusic(MPMediaItem()), "");
    EXPECT_FALSE(helper.getMusicData(MPMediaItem()));

    helper.setConvertMusicToMP3(true);
    for (auto [title, ext] : table) EXPECT_EQ(helper.getMusicFileExt(lib.song(title)), "mp3") << title;
    helper.setConvertMusicToMP3(false);
    EXPECT_EQ(helper.getMusicFileExt(lib.song("Alpha")), "m4a");

    // The cache is written by resetMusic and read by the next helper on the
    // same folder, which then does not open the song again.
    OneSongLibrary other("ext-copy", "pcm.aiff");
    MPMediaItem delta = other.song;
    std::string folder = fs::path(helper.songsCacheFilename()).parent_path();
    EXPECT_EQ(helper.getMusicFileExt(delta), "aif");
    helper.resetMusic();
    std::string plist = readFile(helper.songsCacheFilename());
    struct stat st {};
    ASSERT_EQ(::stat(other.file.c_str(), &st), 0);
    EXPECT_NE(plist.find("<key>" + std::to_string(st.st_size) + ":" +
                         std::to_string(std::int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec) + ":" +
                         other.file + "</key>"),
              std::string::npos)
        << plist;
    EXPECT_NE(plist.find("<string>aif</string>"), std::string::npos);
    fs::remove(other.file);
    EXPECT_EQ(LVMusicHelper(other.library, folder).getMusicFileExt(delta), "aif");
    EXPECT_EQ(LVMusicHelper(other.library, freshCacheFolder()).getMusicFileExt(delta), "mpa");  // gone: a cloud item

    writeFile(folder + "/Cache.MusicExt", "garbage");
    EXPECT_EQ(LVMusicHelper(other.library, folder).getMusicFileExt(delta), "mpa");  // unreadable cache: starts empty
}

// A song first seen half-copied is looked at again once it is complete, in
// this helper and in the next one reading the cache; an unchanged one keeps
// its cached extension.
TEST_F(MusicHelperTest, AFileCachedWhileTruncatedGetsItsRealExtensionOnceComplete) {
    OneSongLibrary copy("ext-truncated", "pcm.aiff");
    std::string whole = readFile(copy.file);
    std::string folder = freshCacheFolder();
    LVMusicHelper first(copy.library, folder);
    writeFile(copy.file, whole.substr(0, 12));  // the container header only, no stream yet
    EXPECT_EQ(first.getMusicFileExt(copy.song), "mpa");
    first.resetMusic();  // the cache file now holds "mpa" for the truncated file

    writeFile(copy.file, whole);
    EXPECT_EQ(first.getMusicFileExt(copy.song), "aif");
    EXPECT_EQ(LVMusicHelper(copy.library, folder).getMusicFileExt(copy.song), "aif");  // the stale entry is not used
    first.resetMusic();
    // Same size and time as when cached: not opened again (its bytes, no
    // longer audio, would say "mpa").
    struct stat st {};
    ASSERT_EQ(::stat(copy.file.c_str(), &st), 0);
    writeFile(copy.file, std::string(whole.size(), 'x'));
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.file.c_str(), times, 0), 0);
    EXPECT_EQ(LVMusicHelper(copy.library, folder).getMusicFileExt(copy.song), "aif");
}

// A song's extension and type come from what the library's scan read of
// this version of its file, without opening it again: bytes changed under
// the same size and time still answer as scanned; a new time is looked at.
TEST_F(MusicHelperTest, TheScannedTrackAnswersForTheVersionTheScanRead) {
    OneSongLibrary copy("ext-indexed", "pcm.aiff");
    const std::string whole = readFile(copy.file);
    struct stat st {};
    ASSERT_EQ(::stat(copy.file.c_str(), &st), 0);
    writeFile(copy.file, std::string(whole.size(), 'x'));
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.file.c_str(), times, 0), 0);
    EXPECT_EQ(LVMusicHelper(copy.library, freshCacheFolder()).getMusicFileExt(copy.song), "aif");
    EXPECT_EQ(LVMusicHelper::getMusicType(copy.song), kAudioFormatLinearPCM);
    const timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 5, st.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.file.c_str(), later, 0), 0);
    EXPECT_EQ(LVMusicHelper(copy.library, freshCacheFolder()).getMusicFileExt(copy.song), "mpa");
    EXPECT_EQ(LVMusicHelper::getMusicType(copy.song), kAudioFormatMPEG4AAC);  // no audio track found
}

TEST_F(MusicHelperTest, PlaylistTextIsM3UWithServerUrls) {
    std::string base = "http://192.0.2.10:1314/Music";
    auto text = helper.getPlaylistData(lib.playlist("Road"), base);
    std::string expected = "#EXTM3U"
                           "\n\r#EXTINF:1,Cat - Echo\nhttp://192.0.2.10:1314/Music/" + id("Echo") + ".mp3"
                           "\n\r#EXTINF:1,Delta\nhttp://192.0.2.10:1314/Music/" + id("Delta") + ".aif"
                           "\n\r#EXT-X-ENDLIST";
    EXPECT_EQ(std::string(text.begin(), text.end()), expected);
    auto empty = helper.getPlaylistData(lib.playlist("Empty"), base + "/");
    EXPECT_EQ(std::string(empty.begin(), empty.end()), "#EXTM3U\n\r#EXT-X-ENDLIST");
}

TEST_F(MusicHelperTest, ThumbnailsAreTheArtworkOrThePlaceholderWithALockWhenUnservable) {
    UIImage alpha = helper.getThumbnailByPath("$/Music/All Music/" + id("Alpha") + ".m4a");
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha.size(), CGSizeMake(64, 48));
    EXPECT_FALSE(helper.getThumbnailByPath("$/Music/All Music/12345.m4a"));

    // No artwork: the placeholder; once its extension is known to be "mpa",
    // with the lock mark in the lower right third.
    UIImage plain = helper.getThumbnailByPath("$/Music/" + id("noaudio") + ".mpa");
    ASSERT_TRUE(plain);
    ASSERT_EQ(helper.getMusicFileExt(lib.song("noaudio")), "mpa");
    UIImage locked = helper.getThumbnailByPath("$/Music/" + id("noaudio") + ".mpa");
    ASSERT_TRUE(locked);
    ASSERT_EQ(locked.size(), plain.size());
    auto b = locked.uprightBitmap();
    ASSERT_TRUE(b);
    // The lock mark is the only yellow in the picture: count it by thirds.
    int w = b->width(), h = b->height();
    auto yellow = [&](int x, int y) {
        RGBA p = b->pixel(x, y);
        return p.r > 200 && p.g > 150 && p.b < 80;
    };
    int inLock = 0, outside = 0;
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 3) {
            bool inside = x >= 2 * w / 3 - 2 * w / 300 - 1 && y >= 2 * h / 3 - 2 * h / 300 - 1;
            if (yellow(x, y)) ++(inside ? inLock : outside);
        }
    auto p = plain.uprightBitmap();
    ASSERT_TRUE(p);
    for (int y = 0; y < p->height(); y += 3)
        for (int x = 0; x < p->width(); x += 3) {
            RGBA q = p->pixel(x, y);
            ASSERT_FALSE(q.r > 200 && q.g > 150 && q.b < 80);
        }
    EXPECT_GT(inLock, 20);
    EXPECT_EQ(outside, 0);
}

TEST_F(MusicHelperTest, ListingsStayWholeWhileTheSelectionChangesAndTheLibraryIsRescanned) {
    std::string dir = lib.base + "/concurrent";
    fs::create_directories(dir);
    fs::copy(lib.music, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    MPMediaLibrary local(dir, "");
    local.scan();
    LVMusicHelper shared(local, freshCacheFolder());
    auto alpha = lib.song("Alpha").persistentID();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            while (!stop) {
                auto top = shared.getMusicFolderContent(split("$/Music"), 0, 0);
                if (!top || (top->size() != 1 && top->size() != 5)) ++bad;
                auto songs = shared.getMusicFolderContent(split("$/Music/All Music"), 0, 0);
                if (!songs || (songs->size() != 0 && songs->size() != 10)) ++bad;
                shared.getMusicFolderContent(split("$/Music/Playlists"), 1, 3);
                long n = shared.getMediaCountInDir("$/Music");
                if (n != 1 && n != 5) ++bad;
                shared.getMusicFileExt(shared.getMPMediaItemFromPath("$/Music/" + std::to_string(alpha) + ".m4a"));
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
            if (i % 2) shared.setSelectedMusicPersistenIDs(std::vector<MPMediaEntityPersistentID>{999});
            else shared.setSelectedMusicPersistenIDs(std::nullopt);
            shared.updateMusicItems(i % 3 == 0);
        }
    });
    for (int i = 0; i < 5; ++i) local.scan();
    threads.back().join();
    threads.pop_back();
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad, 0);
}

// The size an MP3 is served with is remembered per file version: a rewritten,
// removed or (for a user without rights) unreadable file is answered as it is now.
TEST_F(MusicHelperTest, ServedSizeFollowsTheFileAsItIsNow) {
    OneSongLibrary copy("served-size", "Third/song.mp3");
    const std::string bytes = readFile(copy.file);
    auto whole = helper.servedMusicSize(copy.song);
    ASSERT_TRUE(whole);
    EXPECT_EQ(helper.servedMusicSize(copy.song), whole);
    {
        SongFileScope scope;
        EXPECT_EQ(helper.servedMusicSize(copy.song), whole);
    }
    writeFile(copy.file, bytes.substr(0, bytes.size() / 2));
    auto half = helper.servedMusicSize(copy.song);
    ASSERT_TRUE(half);
    EXPECT_LT(*half, *whole);
    writeFile(copy.file, bytes);
    EXPECT_EQ(helper.servedMusicSize(copy.song), whole);
    if (::geteuid() != 0) {  // root reads whatever the mode says
        ASSERT_EQ(::chmod(copy.file.c_str(), 0), 0);
        EXPECT_FALSE(helper.servedMusicSize(copy.song));
        ASSERT_EQ(::chmod(copy.file.c_str(), 0644), 0);
        EXPECT_EQ(helper.servedMusicSize(copy.song), whole);
    }
    fs::remove(copy.file);
    EXPECT_FALSE(helper.servedMusicSize(copy.song));
}

// The frames of the library's MP3s are counted ahead on a thread of their own
// and kept in the cache file: the next helper knows them without reading the
// song; a file whose time changed since is not taken for the one counted.
TEST_F(MusicHelperTest, Mp3SizesAreCountedAheadAndKeptForTheNextRun) {
    OneSongLibrary copy("served-ahead", "Third/song.mp3");
    const std::string folder = freshCacheFolder();
    std::optional<std::uint64_t> counted;
    {
        LVMusicHelper first(copy.library, folder);
        EXPECT_FALSE(first.servedMusicSize(copy.song, false));  // never counted, and not read here
        first.readServedSizesAhead();
        first.waitForReadAhead();
        counted = first.servedMusicSize(copy.song, false);
        ASSERT_TRUE(counted);
        EXPECT_EQ(first.servedMusicSize(copy.song), counted);
    }
    EXPECT_EQ(LVMusicHelper(copy.library, folder).servedMusicSize(copy.song, false), counted);
    struct stat st {};
    ASSERT_EQ(::stat(copy.file.c_str(), &st), 0);
    const timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 5, st.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.file.c_str(), later, 0), 0);
    EXPECT_FALSE(LVMusicHelper(copy.library, folder).servedMusicSize(copy.song, false));
}

// Inside a browse answer's scope a song's file is looked at once for all that
// is asked of it; outside, every question looks at the file as it is now.
TEST(SongFileScopeTest, LooksAtAFileOnceInsideAScopeAndEveryTimeOutside) {
    const std::string dir = freshCacheFolder();
    const std::string a = dir + "/a.mp3", b = dir + "/b.mp3";
    { std::ofstream(a) << "abc"; }
    { std::ofstream(b) << "defgh"; }
    struct stat st {};
    {
        SongFileScope scope;
        ASSERT_EQ(SongFileScope::statFile(a, st), 0);
        EXPECT_EQ(st.st_size, 3);
        { std::ofstream(a) << "abcdef"; }
        ASSERT_EQ(SongFileScope::statFile(a, st), 0);
        EXPECT_EQ(st.st_size, 3);  // the answer's own look
        ASSERT_EQ(SongFileScope::statFile(b, st), 0);
        EXPECT_EQ(st.st_size, 5);
        fs::remove(b);
        EXPECT_EQ(SongFileScope::statFile(dir + "/missing.mp3", st), -1);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(SongFileScope::statFile(dir + "/missing.mp3", st), -1);
        EXPECT_EQ(errno, ENOENT);
        // Files that follow each other in one folder, another folder between
        // them, a link and a "folder" that is a file answer as stat(2) does.
        const std::string other = freshCacheFolder(), c = other + "/c.mp3", link = dir + "/link.mp3";
        { std::ofstream(c) << "c"; }
        fs::create_symlink(a, link);
        ASSERT_EQ(SongFileScope::statFile(c, st), 0);
        EXPECT_EQ(st.st_size, 1);
        ASSERT_EQ(SongFileScope::statFile(a, st), 0);
        EXPECT_EQ(st.st_size, 6);
        ASSERT_EQ(SongFileScope::statFile(link, st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 6);
        EXPECT_EQ(SongFileScope::statFile(a + "/x.mp3", st), -1);
        EXPECT_EQ(errno, ENOTDIR);
        EXPECT_EQ(SongFileScope::statFile(a + "/y.mp3", st), -1);
        EXPECT_EQ(errno, ENOTDIR);
    }
    ASSERT_EQ(SongFileScope::statFile(a, st), 0);
    EXPECT_EQ(st.st_size, 6);
    EXPECT_EQ(SongFileScope::statFile(b, st), -1);
}

} // namespace
