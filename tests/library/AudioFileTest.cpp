/*
 * Checks tags, durations, embedded pictures and fallback values that MDAudioFile gives for real
 * audio files. The tests share one music library: the first reads its files in place, while the
 * others copy what they need into their own directory under lib.base and change only the copies.
 * The expectations of the first test therefore hold in whatever order the tests run. Within a test
 * the order matters, because later steps build on files or objects changed by earlier ones.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "library/MDAudioFile.h"
#include "tests/library/MusicTestLibrary.h"

using namespace lv;
using namespace lv::test;
namespace fs = std::filesystem;

namespace {

TEST(MDAudioFile, ReadsTheFourKeysAndTheArtworksOfEachFormat) {
    auto& lib = SharedMusicLibrary::get();
    struct Case {
        const char* file;
        const char* title;
        const char* artist;
        const char* album;
        std::size_t artworks;
    };
    // An empty string stands for a tag that must read as "" rather than fail: pcm.aiff has a title
    // and a picture, but is expected to give no artist and no album.
    const Case cases[] = {
        {"First/aac.m4a", "Alpha", "Ann", "First", 1},  {"First/alac.m4a", "Bravo", "Ann", "First", 1},
        {"Bob/pcm.wav", "Charlie", "Bob", "Second", 0}, {"pcm.aiff", "Delta", "", "", 1},
        {"Third/song.mp3", "Echo", "Cat", "Third", 1},  {"Third/song.flac", "Foxtrot", "Cat", "Third", 1},
        {"song.ogg", "Golf", "Dan", "", 0},             {"song.opus", "Hotel", "Dan", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = lib.music + "/" + c.file;
        MDAudioFile f(fileURLForPath(path));
        // A failure here ends the whole test, so the remaining formats are not tried; the trace
        // names the file that stopped it.
        ASSERT_TRUE(f.fileInfoDict());
        EXPECT_EQ(f.title(), c.title);
        EXPECT_EQ(f.artist(), c.artist);
        EXPECT_EQ(f.album(), c.album);
        // Lossy codecs work in whole frames and may pad the ends, so the length is only near one
        // second.
        EXPECT_NEAR(f.duration(), 1.0, 0.1);
        auto art = MDAudioFile::artworksForFileAtPath(fileURLForPath(path));
        ASSERT_EQ(art.size(), c.artworks);
        if (!art.empty()) {
            EXPECT_EQ(art[0].size(), CGSizeMake(64, 48));
        }
    }
}

TEST(MDAudioFile, FindsEveryPictureIncludingOggAndSeveralPerFile) {
    auto& lib = SharedMusicLibrary::get();
    std::string dir = lib.base + "/pictures";
    fs::create_directories(dir);
    // Overwriting gives a repeated run fresh copies, without the pictures that an earlier run
    // added.
    fs::copy_file(lib.music + "/song.ogg", dir + "/song.ogg", fs::copy_options::overwrite_existing);
    fs::copy_file(lib.music + "/Third/song.mp3", dir + "/two.mp3", fs::copy_options::overwrite_existing);
    // 20x10 differs from the 64x48 of the library's covers, so the size alone tells which picture
    // was read.
    makeCover(dir + "/back.png", "green", 20, 10);
    // A Vorbis comment picture and a second ID3 picture, written by mutagen.
    runCommand("/usr/bin/python3 - " + shellQuote(dir) + R"( <<'PY'
import base64, sys
from mutagen.oggvorbis import OggVorbis
from mutagen.flac import Picture
from mutagen.id3 import ID3, APIC
d = sys.argv[1]
data = open(d + '/back.png', 'rb').read()
p = Picture(); p.type = 4; p.mime = 'image/png'; p.data = data
o = OggVorbis(d + '/song.ogg'); o['metadata_block_picture'] = [base64.b64encode(p.write()).decode()]; o.save()
t = ID3(d + '/two.mp3'); t.add(APIC(encoding=3, mime='image/png', type=4, desc='back', data=data)); t.save()
PY)");
    auto ogg = MDAudioFile::artworksForFileAtPath(dir + "/song.ogg");
    // song.ogg has no artwork in the library, so the one picture found must be the one just added.
    ASSERT_EQ(ogg.size(), 1u);
    EXPECT_EQ(ogg[0].size(), CGSizeMake(20, 10));
    auto mp3 = MDAudioFile::artworksForFileAtPath(dir + "/two.mp3");
    // One cover from the library plus the added one. The assertion also guards the indexing of
    // mp3[1] below.
    ASSERT_EQ(mp3.size(), 2u);
    // Comparing as a set leaves the order of the pictures open.
    std::set<std::pair<double, double>> sizes{{mp3[0].size().width, mp3[0].size().height},
                                              {mp3[1].size().width, mp3[1].size().height}};
    EXPECT_EQ(sizes, (std::set<std::pair<double, double>>{{64, 48}, {20, 10}}));
    // A picture that does not decode is skipped.
    runCommand("/usr/bin/python3 -c " + shellQuote("from mutagen.id3 import ID3, APIC; t = ID3('" + dir +
                                                   "/two.mp3'); t.add(APIC(encoding=3, mime='image/jpeg', type=5, "
                                                   "desc='bad', data=b'not an image')); t.save()"));
    // The file now has three picture frames, and the count stays at 2 because the bytes of the
    // third are no image.
    EXPECT_EQ(MDAudioFile::artworksForFileAtPath(dir + "/two.mp3").size(), 2u);
}

TEST(MDAudioFile, MissingTagsAndUnreadableFilesGiveFallbacks) {
    auto& lib = SharedMusicLibrary::get();
    std::string dir = lib.base + "/fallbacks";
    fs::create_directories(dir);
    fs::copy_file(lib.music + "/untitled.mp3", dir + "/my song.mp3", fs::copy_options::overwrite_existing);
    retag(dir + "/my song.mp3", {});
    MDAudioFile untagged(fileURLForPath(dir + "/my song.mp3"));
    ASSERT_TRUE(untagged.fileInfoDict());
    // With no title tag the name comes from the last part of the file URL, still percent-encoded:
    // "my song.mp3" gives "my%20song.mp3". Artist and album have no such substitute and stay
    // empty.
    EXPECT_EQ(untagged.title(), "my%20song.mp3");
    EXPECT_EQ(untagged.artist(), "");
    EXPECT_EQ(untagged.album(), "");
    EXPECT_GT(untagged.duration(), 0.5);

    writeFile(dir + "/broken.mp3", "no audio here");
    // Built from a plain path instead of a URL. The failed read leaves no dictionary, yet the
    // title still falls back to the file name and the duration to 0.
    MDAudioFile broken(dir + "/broken.mp3");
    EXPECT_FALSE(broken.fileInfoDict());
    EXPECT_EQ(broken.title(), "broken.mp3");
    EXPECT_EQ(broken.duration(), 0);
    EXPECT_TRUE(MDAudioFile::artworksForFileAtPath(dir + "/broken.mp3").empty());
    EXPECT_TRUE(MDAudioFile::artworksForFileAtPath(dir + "/absent.mp3").empty());

    // Setting the dictionary by hand tests the parsing of the duration text without needing audio:
    // the grouping comma is dropped, so "1,234.5" becomes 1234.5, and text that is no number gives
    // 0.
    broken.setFileInfoDict(MDAudioFile::InfoDictionary{{"approximate duration in seconds", "1,234.5"}});
    EXPECT_FLOAT_EQ(broken.duration(), 1234.5f);
    broken.setFileInfoDict(MDAudioFile::InfoDictionary{{"approximate duration in seconds", "n/a"}});
    EXPECT_EQ(broken.duration(), 0);
}

} // namespace
