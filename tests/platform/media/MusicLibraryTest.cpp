/*
 * These tests scan a generated folder of small audio files and compare what the library reports
 * with known tags, formats, covers and playlists. One folder is built for the whole suite and only
 * read; a test that adds, removes or retags files works on its own copy. A scan publishes its
 * result as a snapshot, which the tests fetch through contents() or through queries, so a new scan
 * needs a new fetch. Several tests open a second library on the same index file to see what
 * survives without a scan. The last test checks the conversion between paths and file URLs and
 * needs no folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/media/MPMediaLibrary.h"
#include "tests/platform/media/MusicFixture.h"

using namespace lv;
using namespace lv::test;
namespace fs = std::filesystem;

namespace {

class MusicLibraryTest : public ::testing::Test {
protected:
    // Runs once, before the first test. Tests that use base_ directly must leave it as it is,
    // since later tests count on its ten songs and four playlists.
    static void SetUpTestSuite() {
        base_ = makeTempDir("music-lib");
        buildMusicFolder(base_ + "/Music");
    }
    static void TearDownTestSuite() { fs::remove_all(base_); }

    // A private copy of the fixture folder, for tests that change it.
    std::string copyFolder() {
        std::string dir = makeTempDir("music-copy");
        fs::copy(base_ + "/Music", dir + "/Music", fs::copy_options::recursive);
        // Noted here so that TearDown removes the copy even when a failed ASSERT leaves the test
        // early.
        copies_.push_back(dir);
        return dir;
    }
    void TearDown() override {
        for (auto& d : copies_) fs::remove_all(d);
    }

    // Returns the first match, or an empty item that tests false, so callers assert on the result
    // before using it. Titles need not be unique: a copied file carries the same tags as its
    // source.
    static MPMediaItem byTitle(const MusicLibraryContents& c, const std::string& title) {
        for (const auto& i : c.songs)
            if (i.title() == title) return i;
        return {};
    }
    static std::vector<std::string> titles(const std::vector<MPMediaItem>& items) {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i.title());
        return out;
    }

    static std::string base_;
    std::vector<std::string> copies_;
};
// A static member that is not inline needs this one definition outside the class.
std::string MusicLibraryTest::base_;

TEST_F(MusicLibraryTest, ScanReadsTagsFormatsAndArtworkOfEveryFormat) {
    MPMediaLibrary lib(base_ + "/Music", "");
    MusicScanStats stats = lib.scan();
    EXPECT_EQ(stats.songs, 10u);  // eight formats, the untitled copy, the file without audio; not the hidden one
    EXPECT_EQ(stats.playlists, 4u);
    auto c = lib.contents();
    struct Row {
        const char* title;
        const char* artist;
        const char* album;
        std::uint32_t format;
        std::uint32_t flags;
        ArtworkSource art;
        int artW, artH;
    };
    // Empty strings stand for tags the file lacks. "untitled" has no title tag and takes its title
    // from the file name. Charlie is the one row whose picture comes from a separate cover file,
    // and its size of 80 by 60 differs from the embedded 64 by 48, so mixing up the two sources
    // would show.
    const Row rows[] = {
        {"Alpha", "Ann", "First", kAudioFormatMPEG4AAC, 0, ArtworkSource::Embedded, 64, 48},
        {"Bravo", "Ann", "First", kAudioFormatAppleLossless, 0, ArtworkSource::Embedded, 64, 48},
        {"Charlie", "Bob", "Second", kAudioFormatLinearPCM, kAudioFormatFlagIsSignedInteger, ArtworkSource::CoverFile, 80, 60},
        {"Delta", "", "", kAudioFormatLinearPCM, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian,
         ArtworkSource::Embedded, 64, 48},
        {"Echo", "Cat", "Third", kAudioFormatMPEGLayer3, 0, ArtworkSource::Embedded, 64, 48},
        {"Foxtrot", "Cat", "Third", kAudioFormatFLAC, 0, ArtworkSource::Embedded, 64, 48},
        {"Golf", "Dan", "", kAudioFormatVorbis, 0, ArtworkSource::None, 0, 0},
        {"Hotel", "Dan", "", kAudioFormatOpus, 0, ArtworkSource::None, 0, 0},
        {"untitled", "Cat", "Third", kAudioFormatMPEGLayer3, 0, ArtworkSource::Embedded, 64, 48},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.title);
        MPMediaItem item = byTitle(*c, r.title);
        ASSERT_TRUE(item);
        EXPECT_EQ(item.artist(), r.artist);
        EXPECT_EQ(item.albumTitle(), r.album);
        EXPECT_TRUE(item.assetTrack().hasAudioTrack);
        EXPECT_EQ(item.assetTrack().format.formatID, r.format);
        EXPECT_EQ(item.assetTrack().format.formatFlags, r.flags);
        EXPECT_EQ(item.assetTrack().format.channels, 2);
        // Opus decodes at 48 kHz whatever rate went into the encoder; the other formats keep the
        // fixture's 44.1 kHz.
        EXPECT_EQ(item.assetTrack().format.sampleRate, r.format == kAudioFormatOpus ? 48000 : 44100);
        // Lossy formats store whole frames, so the length can't be exactly one second. An MP3
        // frame of 1152 samples at 44100 Hz lasts about 0.026 s, and the tolerance leaves room for
        // a few of them.
        EXPECT_NEAR(item.playbackDuration(), 1.0, 0.1);
        // With the top bit clear, the id stays positive when held as a signed 64-bit number, which
        // is the integer type SQLite stores. Zero is ruled out as well, so it can't be mistaken
        // for a real song's id.
        EXPECT_LT(item.persistentID(), 1ull << 63);
        EXPECT_NE(item.persistentID(), 0u);
        auto art = item.artwork();
        EXPECT_EQ(art.has_value(), r.art != ArtworkSource::None);
        EXPECT_EQ(item.record().artworkSource, r.art);
        if (art) {
            EXPECT_EQ(art->bounds().width, r.artW);
            EXPECT_EQ(art->bounds().height, r.artH);
            auto data = art->imageData();
            // Fatal, unlike the checks around it, because the next line indexes into the data.
            ASSERT_GE(data.size(), 3u);
            EXPECT_EQ(data[0], 0xFF);  // JPEG
        }
        EXPECT_FALSE(item.isCloudItem());
        // Plain joining gives the right URL only while the path has no characters that need
        // escaping; the FileURL test covers those.
        EXPECT_EQ(item.assetURL(), "file://" + item.record().path);
    }
    MPMediaItem alpha = byTitle(*c, "Alpha");
    EXPECT_EQ(alpha.albumArtist(), "Ann");
    EXPECT_EQ(alpha.genre(), "Pop");
    ASSERT_TRUE(alpha.releaseDate());
    // The value is 18033 whole days of 86400 seconds, so the date is taken as midnight UTC and not
    // in the local time zone.
    EXPECT_EQ(alpha.releaseDate()->timeIntervalSince1970(), 1558051200);  // 2019-05-17 00:00 UTC
    EXPECT_FALSE(byTitle(*c, "Charlie").releaseDate());
    MPMediaItem noAudio = byTitle(*c, "noaudio");
    // A file without an audio track is still listed as a song; only its track information tells it
    // apart.
    ASSERT_TRUE(noAudio);
    EXPECT_FALSE(noAudio.assetTrack().hasAudioTrack);
}

TEST_F(MusicLibraryTest, CollectionsGroupByAlbumArtistAndGenreAndPlaylistsResolveInsideTheFolder) {
    MPMediaLibrary lib(base_ + "/Music", "");
    lib.scan();
    MPMediaQuery albums = MPMediaQuery::albumsQuery(lib);
    std::vector<std::pair<std::string, std::size_t>> got;
    // A collection has no name of its own here, so its first column is read from the
    // representative item.
    for (const auto& col : albums.collections()) got.emplace_back(col.representativeItem().albumTitle(), col.count());
    // Songs without an album share one collection, listed first.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::size_t>>{
                       {"", 4}, {"First", 2}, {"Second", 1}, {"Third", 3}}));
    // Index 0 holds the four songs without an album (Delta, Golf, Hotel and noaudio), so "First"
    // is at 1 and "Third" at 3.
    EXPECT_EQ(titles(albums.collections()[1].items()), (std::vector<std::string>{"Alpha", "Bravo"}));
    // Songs in an album aren't ordered by title: "untitled" comes before "Echo".
    EXPECT_EQ(titles(albums.collections()[3].items()), (std::vector<std::string>{"untitled", "Echo", "Foxtrot"}));

    MPMediaQuery artists = MPMediaQuery::artistsQuery(lib);
    std::vector<std::string> artistNames;
    for (const auto& col : artists.collections()) artistNames.push_back(col.representativeItem().artist());
    EXPECT_EQ(artistNames, (std::vector<std::string>{"", "Ann", "Bob", "Cat", "Dan"}));
    MPMediaQuery genres = MPMediaQuery::genresQuery(lib);
    std::vector<std::string> genreNames;
    for (const auto& col : genres.collections()) genreNames.push_back(col.representativeItem().genre());
    EXPECT_EQ(genreNames, (std::vector<std::string>{"", "Jazz", "Pop", "Rock"}));

    MPMediaQuery lists = MPMediaQuery::playlistsQuery(lib);
    ASSERT_EQ(lists.playlists().size(), 4u);
    std::vector<std::pair<std::string, std::vector<std::string>>> pl;
    for (const auto& p : lists.playlists()) pl.emplace_back(p.name(), titles(p.items()));
    // Playlists are sorted by name, but the songs inside keep the playlist's own order, as "Echo"
    // before "Delta" shows. A playlist with no entries is still listed.
    EXPECT_EQ(pl, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                      {"Empty", {}},
                      {"Mixed", {"Bravo", "Charlie"}},  // missing, outside and remote entries dropped
                      {"Road", {"Echo", "Delta"}},
                      {"Zeta", {"Alpha"}}}));
    EXPECT_EQ(lists.collections().size(), 4u);

    MPMediaQuery one = MPMediaQuery::songsQuery(lib);
    one.filterPersistentID(byTitle(*lib.contents(), "Echo").persistentID());
    EXPECT_EQ(titles(one.items()), (std::vector<std::string>{"Echo"}));
    // An id that belongs to no song gives an empty result, not the unfiltered list.
    one.filterPersistentID(12345);
    EXPECT_TRUE(one.items().empty());
}

TEST_F(MusicLibraryTest, IndexKeepsIdsAcrossRestartsAndRereadsOnlyChangedFiles) {
    std::string dir = copyFolder();
    std::string music = dir + "/Music", index = dir + "/index.sqlite";
    std::map<std::string, MPMediaEntityPersistentID> ids;
    MPMediaEntityPersistentID roadId = 0;
    {
        // The inner block closes this library before the next one opens the same index, as a
        // restart of the program would.
        MPMediaLibrary lib(music, index);
        EXPECT_EQ(lib.scan().read, 10u);
        // Keyed by path, not title, because the test later changes a title and expects the id to
        // stay with the file.
        for (const auto& i : lib.contents()->songs) ids[i.record().path] = i.persistentID();
        // Playlists come in name order (Empty, Mixed, Road, Zeta), so index 2 is "Road".
        roadId = lib.contents()->playlists[2].persistentID();
    }
    MPMediaLibrary lib(music, index);
    // Before any scan the index already answers, ids included.
    ASSERT_EQ(lib.contents()->songs.size(), 10u);
    // A path missing from the map yields 0 here, which no song has as its id, so an unexpected
    // path fails too.
    for (const auto& i : lib.contents()->songs) EXPECT_EQ(ids[i.record().path], i.persistentID()) << i.title();
    EXPECT_EQ(lib.contents()->playlists.at(2).persistentID(), roadId);

    MusicScanStats again = lib.scan();
    EXPECT_EQ(again.read, 0u);
    EXPECT_EQ(again.unchanged, 10u);

    // A retagged file is read again and keeps its id; a new file gets a new id;
    // a removed file leaves the index.
    retag(music + "/Third/song.mp3", {"Echo Two", "Cat", "Third", "Pop", "", "", "1"});
    struct stat st {};
    ::stat((music + "/Third/song.mp3").c_str(), &st);
    fs::copy_file(music + "/pcm.aiff", music + "/copy.aiff");
    fs::remove(music + "/song.ogg");
    MusicScanStats changed = lib.scan();
    // The two files read are the retagged Echo and the new copy.aiff; the one removed is song.ogg.
    // The total stays at 10 + 1 - 1 = 10.
    EXPECT_EQ(changed.read, 2u);
    EXPECT_EQ(changed.removed, 1u);
    EXPECT_EQ(changed.songs, 10u);
    auto c = lib.contents();
    MPMediaItem echo = byTitle(*c, "Echo Two");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo.persistentID(), ids[music + "/Third/song.mp3"]);
    // The copied file has the same tags and sound as pcm.aiff, so this would fail if ids were made
    // from content alone.
    std::set<MPMediaEntityPersistentID> unique;
    for (const auto& i : c->songs) unique.insert(i.persistentID());
    EXPECT_EQ(unique.size(), c->songs.size());
    EXPECT_FALSE(byTitle(*c, "Golf"));
}

TEST_F(MusicLibraryTest, ScansShareUnchangedSongsAndNeverChangeAnEarlierSnapshot) {
    std::string dir = copyFolder();
    std::string music = dir + "/Music";
    MPMediaLibrary lib(music, dir + "/index.sqlite");
    lib.scan();
    // Holding this snapshot across the next scan is the point of the test: the scan must publish a
    // new one and leave this one as it was.
    auto before = lib.contents();
    MPMediaItem charlie = byTitle(*before, "Charlie"), delta = byTitle(*before, "Delta");
    ASSERT_TRUE(charlie && delta);
    ASSERT_EQ(charlie.record().artworkSource, ArtworkSource::CoverFile);

    // The WAVE song's cover goes; nothing else changes.
    fs::remove(music + "/Bob/cover.jpg");
    // No audio file changed, so none is read again, yet the scan still notices the missing cover.
    // Looking for covers is therefore separate from reading tags.
    EXPECT_EQ(lib.scan().read, 0u);
    auto after = lib.contents();
    MPMediaItem charlieNow = byTitle(*after, "Charlie"), deltaNow = byTitle(*after, "Delta");
    ASSERT_TRUE(charlieNow && deltaNow);
    // An unchanged song is the same record in both snapshots, held once.
    EXPECT_EQ(&deltaNow.record(), &delta.record());
    // The changed one is a new record; the earlier snapshot still shows its cover.
    EXPECT_EQ(charlieNow.record().artworkSource, ArtworkSource::None);
    EXPECT_TRUE(charlieNow.record().artworkPath.empty());
    EXPECT_EQ(charlie.record().artworkSource, ArtworkSource::CoverFile);
    EXPECT_EQ(charlie.record().artworkPath, music + "/Bob/cover.jpg");
    EXPECT_EQ(charlieNow.title(), "Charlie");
    EXPECT_EQ(charlieNow.persistentID(), charlie.persistentID());
    EXPECT_EQ(charlieNow.record().path, charlie.record().path);
}

// Makes permission checks apply to this thread (and threads it starts) even
// when the tests run as root, by lowering the effective capabilities that
// bypass them; restored when it goes.
class FilePermissionsApply {
public:
    FilePermissionsApply() {
        // Called as a raw system call because the C library offers no wrapper. If it fails, ok_
        // stays false and the destructor leaves the capabilities alone.
        ok_ = ::syscall(SYS_capget, &header_, saved_) == 0;
        if (!ok_) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        // Both capabilities are numbered below 32 (1 and 2), so they sit in the first of the two
        // words and the mask clears 0x6. The permitted set is left as it was, which is what lets
        // the destructor raise the effective set again.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ok_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~FilePermissionsApply() {
        if (ok_) ::syscall(SYS_capset, &header_, saved_);
    }
    bool ok() const { return ok_; }

private:
    // Version 3 of the interface passes 64 capability bits as two 32-bit halves, hence the arrays
    // of two. The 0 means the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] {};
    bool ok_ = false;
};

// A folder that can't be read must not be taken for an empty one, or a passing permission problem
// would drop its songs and their ids.
TEST_F(MusicLibraryTest, AFolderThatCannotBeListedKeepsItsSongsAndEveryOtherFolders) {
    std::string dir = copyFolder();
    std::string music = dir + "/Music";
    MPMediaLibrary lib(music, dir + "/index.sqlite");
    ASSERT_EQ(lib.scan().songs, 10u);
    MPMediaEntityPersistentID charlie = byTitle(*lib.contents(), "Charlie").persistentID();

    // "Bob" cannot be listed this time; a song was added beside the others.
    fs::copy_file(music + "/pcm.aiff", music + "/copy.aiff");
    ASSERT_EQ(::chmod((music + "/Bob").c_str(), 0), 0);
    // Declared outside the block so the counts can be checked once the capabilities are back.
    MusicScanStats stats;
    {
        FilePermissionsApply applied;
        ASSERT_TRUE(applied.ok());
        stats = lib.scan();
    }
    ::chmod((music + "/Bob").c_str(), 0755);
    // Charlie is neither removed nor read again; the one file read is copy.aiff, which makes 10 +
    // 1 = 11 songs.
    EXPECT_EQ(stats.removed, 0u);
    EXPECT_EQ(stats.read, 1u);
    EXPECT_EQ(stats.songs, 11u);
    MPMediaItem kept = byTitle(*lib.contents(), "Charlie");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept.persistentID(), charlie);
    EXPECT_EQ(kept.record().artworkSource, ArtworkSource::CoverFile);  // its cover as last found
    for (const char* other : {"Alpha", "Bravo", "Delta", "Echo", "Foxtrot", "Golf", "Hotel"})
        EXPECT_TRUE(byTitle(*lib.contents(), other)) << other;

    // The index kept it too: a library opened afresh still has it.
    MPMediaLibrary reopened(music, dir + "/index.sqlite");
    EXPECT_TRUE(byTitle(*reopened.contents(), "Charlie"));
    EXPECT_EQ(reopened.contents()->songs.size(), 11u);
}

TEST_F(MusicLibraryTest, AFileLinkIsASongOnlyWhenItLeadsInsideTheFolder) {
    std::string dir = copyFolder();
    std::string music = dir + "/Music";
    // The content is real audio, so only the link's target outside the folder can keep it out of
    // the list.
    writeFile(dir + "/outside.mp3", readFile(music + "/pcm.aiff"));
    fs::create_symlink("/etc/passwd", music + "/passwd.mp3");
    fs::create_symlink(dir + "/outside.mp3", music + "/outside.mp3");
    // A relative target is resolved from the link's own folder, so this leads to pcm.aiff beside
    // it and counts as a song of its own.
    fs::create_symlink("pcm.aiff", music + "/inside.aiff");
    MPMediaLibrary lib(music, "");
    EXPECT_EQ(lib.scan().songs, 11u) << "the fixture's ten and the link to one of them";
    for (const auto& song : lib.contents()->songs) {
        std::string name = fs::path(song.record().path).filename().string();
        EXPECT_NE(name, "passwd.mp3");
        EXPECT_NE(name, "outside.mp3");
    }
}

TEST_F(MusicLibraryTest, AFileGoneSinceTheScanIsACloudItemWithoutURL) {
    std::string dir = copyFolder();
    MPMediaLibrary lib(dir + "/Music", "");
    lib.scan();
    MPMediaItem delta = byTitle(*lib.contents(), "Delta");
    ASSERT_TRUE(delta);
    // No scan follows, so the item has to look at the disk when asked; its record still holds the
    // old path.
    fs::remove(dir + "/Music/pcm.aiff");
    EXPECT_TRUE(delta.isCloudItem());
    EXPECT_FALSE(delta.hasProtectedAsset());
    EXPECT_EQ(delta.assetURL(), "");
    EXPECT_EQ(delta.assetPath(), "");
}

TEST_F(MusicLibraryTest, NamesInAnotherEncodingGiveTextTitlesAndKeepTheirFiles) {
    // Latin-1 names, as old archives have them: the title is text, the file is found.
    std::string dir = copyFolder();
    // The byte E9 opens a three-byte sequence in UTF-8, but a full stop follows, so the name is
    // not valid text. The title shows U+FFFD in its place, while the path must keep the raw byte
    // or the file could not be opened.
    const std::string song = dir + "/Music/Caf\xE9.mp3";
    fs::copy_file(dir + "/Music/untitled.mp3", song);
    writeFile(dir + "/Music/Mix\xE9.m3u", "Caf\xE9.mp3\n");
    MPMediaLibrary lib(dir + "/Music", "");
    lib.scan();
    MPMediaItem item = byTitle(*lib.contents(), "Caf\uFFFD");
    ASSERT_TRUE(item);
    EXPECT_EQ(item.assetPath(), song);
    MPMediaPlaylist mix;
    for (const auto& p : lib.contents()->playlists)
        if (p.name() == "Mix\uFFFD") mix = p;
    ASSERT_TRUE(mix);
    // The playlist names its song by the same raw bytes, so entries must be matched before any
    // conversion to text.
    EXPECT_EQ(titles(mix.items()), (std::vector<std::string>{"Caf\uFFFD"}));
}

TEST_F(MusicLibraryTest, AuthorisationFollowsWhetherTheFolderIsReadable) {
    EXPECT_EQ(MPMediaLibrary(base_ + "/Music", "").authorization(), MPMediaLibraryAuthorizationStatus::Authorized);
    MPMediaLibrary missing(base_ + "/NoSuchFolder", "");
    EXPECT_EQ(missing.authorization(), MPMediaLibraryAuthorizationStatus::Denied);
    // Scanning a folder that doesn't exist is allowed and finds nothing.
    EXPECT_EQ(missing.scan().songs, 0u);
}

TEST_F(MusicLibraryTest, AnIndexOfAnotherFolderIsNotReused) {
    std::string dir = copyFolder();
    fs::create_directories(dir + "/Other");
    // The same file name in both folders would expose an index that matched entries by relative
    // name without checking the folder.
    fs::copy_file(dir + "/Music/pcm.aiff", dir + "/Other/pcm.aiff");
    std::string index = dir + "/index.sqlite";
    // The temporary library is gone at the end of this statement, so the index is closed before
    // the next one opens it.
    MPMediaLibrary(dir + "/Music", index).scan();
    MPMediaLibrary other(dir + "/Other", index);
    EXPECT_TRUE(other.contents()->songs.empty());
    MusicScanStats stats = other.scan();
    EXPECT_EQ(stats.read, 1u);
    // The other folder's songs are discarded with its index and are not counted as removed.
    EXPECT_EQ(stats.removed, 0u);
}

TEST_F(MusicLibraryTest, AForeignIndexFileIsReplaced) {
    std::string dir = copyFolder();
    writeFile(dir + "/index.sqlite", "this is not a database, just some text that is long enough");
    MPMediaLibrary lib(dir + "/Music", dir + "/index.sqlite");
    EXPECT_EQ(lib.scan().songs, 10u);
    MPMediaLibrary again(dir + "/Music", dir + "/index.sqlite");
    // Read before any scan, so the songs can only come from the index that replaced the text file.
    EXPECT_EQ(again.contents()->songs.size(), 10u);
}

TEST(FileURL, EscapesWhatAPathCannotHold) {
    // Escapes work on UTF-8 bytes, so the one letter é becomes two of them, while slashes stay as
    // separators.
    EXPECT_EQ(fileURLForPath("/m/a b/é#?.mp3"), "file:///m/a%20b/%C3%A9%23%3F.mp3");
    // All three spellings lead to one path: with the localhost host name and lower-case hex
    // digits, and with characters left unescaped. A bare question mark belongs to the name and
    // doesn't start a query.
    for (const char* url : {"file:///m/a%20b/%C3%A9%23%3F.mp3", "file://localhost/m/a%20b/%c3%a9%23%3f.mp3",
                            "file:///m/a b/é%23?.mp3"})
        EXPECT_EQ(pathForFileURL(url), "/m/a b/é#?.mp3") << url;
    EXPECT_EQ(pathForFileURL("file:///m/100%.mp3"), "/m/100%.mp3");  // not an escape: kept
    // Text without the file scheme is taken as a path already and comes back unchanged.
    EXPECT_EQ(pathForFileURL("/m/x.mp3"), "/m/x.mp3");
}

} // namespace
