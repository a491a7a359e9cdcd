/*
 * Checks the bytes the music helper hands out for a song: an MP3 as its bare frames, other formats
 * through an export file in the cache folder, and, with the MP3 switch on, through a converted
 * file. Served data is compared with what ffmpeg and ffprobe report for the songs and the exports.
 * Every test gets its own helper on a fresh cache folder but shares one song library, so the tests
 * that change or remove a song build a one-song library for it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/NoticeBanner.h"
#include "shell/LVHelper.h"
#include "tests/library/MusicTestLibrary.h"

using namespace lv;
using namespace lv::test;
namespace fs = std::filesystem;

namespace {

std::string writeTemp(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::string path = SharedMusicLibrary::get().base + "/" + name;
    writeFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

// Per-packet checksums and sizes of the audio stream, as ffmpeg reads it.
std::vector<std::string> audioFrames(const std::string& path) {
    // With "-c copy" the packets are hashed as stored, without decoding, so equal lists mean the
    // same encoded audio.
    std::string out = runCommand("ffmpeg -nostdin -hide_banner -loglevel error -i " + shellQuote(path) +
                                 " -map 0:a -c copy -f framemd5 - 2>/dev/null");
    std::vector<std::string> frames;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // stream, dts, pts, duration, size, hash[, side data]: keep size and hash.
        std::vector<std::string> fields;
        std::istringstream f(line);
        for (std::string field; std::getline(f, field, ',');) fields.push_back(field);
        // Timestamps are dropped, so moved but otherwise equal packets still match. A line "0, 0,
        // 0, 1152, 417, ab" gives " 417, ab", with the blank after the comma kept.
        if (fields.size() >= 6) frames.push_back(fields[4] + "," + fields[5]);
    }
    return frames;
}

// Returns ffprobe's "key=value" lines for the first audio stream or the container, without the
// last newline so that they can be compared whole.
std::string probe(const std::string& path, const std::string& entries) {
    std::string out = runCommand("ffprobe -v error -select_streams a:0 -show_entries " + entries +
                                 " -of default=noprint_wrappers=1 " + shellQuote(path));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Adds up the leading number of each entry; stoul stops at the comma, so " 417, ab" and " 418, cd"
// give 835.
std::size_t framesSize(const std::vector<std::string>& frames) {
    std::size_t total = 0;
    for (const auto& f : frames) total += std::stoul(f.substr(f.find_first_not_of(' ')));
    return total;
}

class MusicDataTest : public ::testing::Test {
protected:
    SharedMusicLibrary& lib = SharedMusicLibrary::get();
    std::string cache = freshCacheFolder();
    // Must stay declared after cache, which its constructor takes: members are initialized in
    // declaration order.
    LVMusicHelper helper{*lib.library, cache};

    std::vector<std::string> cacheFiles() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(cache)) out.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted to compare as a list.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(MusicDataTest, Mp3SongsAreServedAsTheirOwnFramesEvenWithTheMp3SwitchOn) {
    MPMediaItem echo = lib.song("Echo");
    std::vector<std::string> original = audioFrames(echo.assetPath());
    // Guards the comparisons below: if ffmpeg failed, two empty lists would count as equal.
    ASSERT_GT(original.size(), 10u);
    for (bool convert : {false, true}) {
        SCOPED_TRACE(convert);
        helper.setConvertMusicToMP3(convert);
        auto data = helper.getMusicData(echo);
        ASSERT_TRUE(data);
        // The sum of the packet sizes leaves no room for a tag or padding before, between or after
        // the frames.
        EXPECT_EQ(data->size(), framesSize(original));
        ASSERT_GE(data->size(), 2u);
        EXPECT_EQ((*data)[0], 0xFF);  // a frame sync, no ID3 tag in front
        EXPECT_EQ(audioFrames(writeTemp("served.mp3", *data)), original);
    }
    EXPECT_TRUE(cacheFiles().empty());
}

TEST_F(MusicDataTest, OtherSongsAreExportedOnceInTheirOwnContainerNamedById) {
    struct Case {
        const char* title;
        const char* ext;
        const char* format;
        const char* codec;
    };
    const Case cases[] = {
        {"Charlie", "wav", "wav", "pcm_s16le"},
        {"Alpha", "m4a", "mov,mp4,m4a,3gp,3g2,mj2", "aac"},
        {"Bravo", "m4a", "mov,mp4,m4a,3gp,3g2,mj2", "alac"},
        {"Delta", "aif", "aiff", "pcm_s16be"},
        {"Foxtrot", "flac", "flac", "flac"},
        {"Golf", "ogg", "ogg", "vorbis"},
        {"Hotel", "opus", "ogg", "opus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        MPMediaItem song = lib.song(c.title);
        auto data = helper.getMusicData(song);
        ASSERT_TRUE(data);
        std::string file = cache + "/" + std::to_string(song.persistentID()) + "." + c.ext;
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(readFile(file), std::string(data->begin(), data->end()));
        EXPECT_EQ(probe(file, "format=format_name"), std::string("format_name=") + c.format);
        // ffprobe prints fields in its own order, not the requested one, so sample_rate is
        // expected before channels. Opus is reported at 48000 Hz whatever the rate of its source.
        EXPECT_EQ(probe(file, "stream=codec_name,channels,sample_rate"),
                  std::string("codec_name=") + c.codec + "\nsample_rate=" +
                      (std::string(c.codec) == "opus" ? "48000" : "44100") + "\nchannels=2");
        // Skips the nine characters of "duration=", so "duration=1.000000" is read as 1.0.
        double seconds = std::stod(probe(file, "format=duration").substr(9));
        EXPECT_NEAR(seconds, 1.0, 0.1);
        // Song data is the same audio as the library file.
        EXPECT_EQ(audioFrames(file).size(), audioFrames(song.assetPath()).size());
    }
    // The export keeps the tags.
    std::string wav = cache + "/" + std::to_string(lib.song("Charlie").persistentID()) + ".wav";
    EXPECT_EQ(probe(wav, "format_tags=title"), "TAG:title=Charlie");

    // A second request reads the export again, without exporting.
    struct stat before {}, after {};
    ::stat(wav.c_str(), &before);
    auto again = helper.getMusicDataAsSourceFormat(lib.song("Charlie"));
    ASSERT_TRUE(again);
    ::stat(wav.c_str(), &after);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    // An export made anew and renamed over the old one would have another inode.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(cacheFiles().size(), std::size(cases));  // no temporary file left
}

TEST_F(MusicDataTest, AFailedExportLeavesNothingToServeOrReuse) {
    MPMediaItem charlie = lib.song("Charlie");
    std::string target = cache + "/" + std::to_string(charlie.persistentID()) + ".wav";
    // The final name is taken by a folder: the rename fails.
    fs::create_directories(target + "/blocker");
    EXPECT_FALSE(helper.getMusicData(charlie));
    // The blocking folder is the sole entry, so the failed export has also removed its temporary
    // file.
    EXPECT_EQ(cacheFiles(), (std::vector<std::string>{std::to_string(charlie.persistentID()) + ".wav"}));
    EXPECT_TRUE(fs::is_directory(target));
    fs::remove_all(target);
    // The same helper succeeds once the name is free: a failure is not remembered.
    EXPECT_TRUE(helper.getMusicData(charlie));
}

TEST_F(MusicDataTest, AnExportOlderThanItsSongIsMadeAgain) {
    OneSongLibrary local("stale", "Bob/pcm.wav");
    auto first = helper.getMusicData(local.song);
    ASSERT_TRUE(first);
    // The song is replaced by a longer one (same path, same id) after the export.
    makeSong(local.dir, kRecipes[2], "", 2.0, "Charlie");
    // Sets the song's time five seconds ahead, so it is newer than the export even if both were
    // written within one clock tick.
    fs::last_write_time(local.file, fs::file_time_type::clock::now() + std::chrono::seconds(5));
    local.library.scan();
    MPMediaItem changed = local.library.contents()->songs.at(0);
    // The same id means the same export name, so the old file really is in the way of the new one.
    ASSERT_EQ(changed.persistentID(), local.song.persistentID());
    auto second = helper.getMusicData(changed);
    ASSERT_TRUE(second);
    // Half as much again is required: after 1000 bytes the second must exceed 1500, which a mere
    // change of tags would not reach.
    EXPECT_GT(second->size(), first->size() * 3 / 2);
}

TEST_F(MusicDataTest, CloudOrUnreadableSongsHaveNoData) {
    OneSongLibrary local("cloud", "Third/song.mp3");
    MPMediaItem song = local.song;
    // Removed after the scan, so the item still has its id and path but no file behind it.
    fs::remove(local.file);
    RecordingNoticeBannerPresenter banners;
    NoticeBanner::setPresenter(&banners);
    LVHelper::resetNotifyLimit();
    EXPECT_FALSE(helper.getMusicData(song));
    // The notice arrives through the main run loop, so it has to be run before the banners are
    // counted.
    RunLoop::main().dispatchPending();
    // The presenter is a local object: it is unset before the ASSERT below, which may leave the
    // test early.
    NoticeBanner::setPresenter(nullptr);
    ASSERT_EQ(banners.shown().size(), 1u);
    EXPECT_EQ(banners.shown()[0].title, NSLocalizedString("ERR_MUSIC_DRM"));
    // A missing translation would return the key itself and still satisfy the line above.
    EXPECT_NE(banners.shown()[0].title, "ERR_MUSIC_DRM");
    EXPECT_EQ(banners.shown()[0].iconName, "error");
    EXPECT_EQ(helper.getMusicFileExt(song), "mpa");
    EXPECT_FALSE(helper.getMusicData(lib.song("noaudio")));
    EXPECT_FALSE(helper.getMusicDataAsSourceFormat(lib.song("noaudio")));
}

TEST_F(MusicDataTest, WithTheMp3SwitchOnOtherSongsAreServedFromTheirConvertedFileOnly) {
    helper.setConvertMusicToMP3(true);
    MPMediaItem alpha = lib.song("Alpha");
    EXPECT_FALSE(helper.isMusicConvertedInCache(alpha));
    EXPECT_FALSE(helper.getMusicData(alpha));  // conversion is the player's job
    EXPECT_TRUE(cacheFiles().empty());
    // A file under the converted name is enough to be served; its text is no MP3 and comes back
    // unchanged.
    writeFile(helper.convertedMP3Path(alpha), "converted");
    auto data = helper.getMusicData(alpha);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "converted");
    EXPECT_EQ(fs::path(helper.convertedMP3Path(alpha)).filename(), std::to_string(alpha.persistentID()) + ".mp3");
}

} // namespace
