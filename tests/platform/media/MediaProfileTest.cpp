/*
 * Checks which DLNA profile name MediaProfile gives an MP4 file or a JPEG size, an empty string
 * being the answer for whatever fits none. The fixture gives each test a temporary directory, in
 * which make() has ffmpeg encode a one-second clip and returns its path for dlnaProfileOfMP4. The
 * JPEG test needs no files and only walks a table of sizes.
 */
#include "platform/media/MediaProfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "MediaProbe.h"

namespace fs = std::filesystem;
using lv::MediaProfile;

namespace {

class MediaProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side apart. Tests within one
        // process reuse the same path, so TearDown has to empty it for the next one.
        dir_ = fs::temp_directory_path() / ("lv-profile-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A one-second clip of `size` with the given video and audio encoder options.
    std::string make(const std::string& name, const std::string& size, const std::string& video,
                     const std::string& audio = "-c:a aac -ac 2") {
        std::string file = (dir_ / name).string();
        std::string input = "-f lavfi -i testsrc=size=" + size + ":rate=25:duration=1";
        // With no audio options there is no second input either, so the clip holds a video stream
        // only, as silent.mp4 needs.
        if (!audio.empty()) input += " -f lavfi -i sine=duration=1";
        // The option strings go in unquoted so that the shell splits them into arguments; only the
        // path is quoted. A failing ffmpeg, for example one without libx265, throws here instead
        // of showing up later as a wrong profile.
        lv::test::ffmpeg(input + " " + video + " " + audio + " -shortest " + lv::test::shellQuote(file));
        return file;
    }

    fs::path dir_;
};

TEST_F(MediaProfileTest, NamesTheProfileTheStreamsFit) {
    struct Case {
        const char* name;
        const char* size;
        const char* video;
        const char* audio;
        const char* profile;
    } cases[] = {
        {"main-sd.mp4", "640x360", "-c:v libx264 -profile:v main -pix_fmt yuv420p", "-c:a aac -ac 2",
         "AVC_MP4_MP_SD_AAC_MULT5"},
        {"high-hd.mp4", "1280x720", "-c:v libx264 -profile:v high -pix_fmt yuv420p", "-c:a aac -ac 2",
         "AVC_MP4_HP_HD_AAC"},
        {"main-720p.mp4", "1280x720", "-c:v libx264 -profile:v main -pix_fmt yuv420p", "-c:a aac -ac 2",
         "AVC_MP4_MP_HD_720p_AAC"},
        {"silent.mp4", "640x360", "-c:v libx264 -profile:v baseline -pix_fmt yuv420p", "",
         "AVC_MP4_MP_SD_AAC_MULT5"},
        {"part2-cif.mp4", "352x288", "-c:v mpeg4", "-c:a aac -ac 2", "MPEG4_P2_MP4_SP_AAC"},
        {"part2-vga.mp4", "640x480", "-c:v mpeg4", "-c:a aac -ac 2", "MPEG4_P2_MP4_SP_L6_AAC"},
        // What no named profile covers: none is named.
        {"hevc.mp4", "640x360", "-c:v libx265 -x265-params log-level=none -tag:v hvc1", "-c:a aac -ac 2", ""},
        {"mp3-audio.mp4", "640x360", "-c:v libx264 -profile:v main -pix_fmt yuv420p", "-c:a libmp3lame", ""},
        {"high-4k.mp4", "3840x2160", "-c:v libx264 -profile:v high -preset ultrafast -pix_fmt yuv420p",
         "-c:a aac -ac 2", ""},
        {"high10.mp4", "640x360", "-c:v libx264 -profile:v high10 -pix_fmt yuv420p10le", "-c:a aac -ac 2", ""},
    };
    for (const auto& c : cases) {
        std::string file = make(c.name, c.size, c.video, c.audio);
        EXPECT_EQ(MediaProfile::dlnaProfileOfMP4(file), c.profile) << c.name;
    }
    // Not an MP4, or not a media file at all.
    EXPECT_EQ(MediaProfile::dlnaProfileOfMP4(make("clip.mkv", "640x360", "-c:v libx264 -pix_fmt yuv420p")), "");
    std::string junk = (dir_ / "junk.mp4").string();
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // the next line reads it.
    std::ofstream(junk) << "not a movie";
    EXPECT_EQ(MediaProfile::dlnaProfileOfMP4(junk), "");
    EXPECT_EQ(MediaProfile::dlnaProfileOfMP4((dir_ / "missing.mp4").string()), "");
}

TEST_F(MediaProfileTest, AFileReplacedUnderItsNameIsReadAgain) {
    std::string file = make("clip.mp4", "352x288", "-c:v mpeg4");
    ASSERT_EQ(MediaProfile::dlnaProfileOfMP4(file), "MPEG4_P2_MP4_SP_AAC");
    // The second clip differs in codec and picture size, so an answer remembered from the first
    // read would show as the MPEG-4 Part 2 name.
    std::string other = make("other.mp4", "640x360", "-c:v libx264 -profile:v main -pix_fmt yuv420p");
    fs::rename(other, file);  // another size and modification time
    EXPECT_EQ(MediaProfile::dlnaProfileOfMP4(file), "AVC_MP4_MP_SD_AAC_MULT5");
}

// The table sits on both sides of each limit: 640x480 is still JPEG_SM and 641x480 is JPEG_MED,
// 1024x768 is JPEG_MED and 1025x768 is JPEG_LRG. The sides count, not the area: 4097x100 has fewer
// pixels than 1024x768 and still gets no name.
TEST(MediaProfileJpeg, TheProfileFollowsThePixelSizeEitherWayRound) {
    struct Case {
        int width, height;
        const char* profile;
    } cases[] = {
        {320, 240, "JPEG_SM"},   {640, 480, "JPEG_SM"},    {480, 640, "JPEG_SM"},   {641, 480, "JPEG_MED"},
        {800, 600, "JPEG_MED"},  {1024, 768, "JPEG_MED"},  {768, 1024, "JPEG_MED"}, {1025, 768, "JPEG_LRG"},
        {3840, 2160, "JPEG_LRG"}, {4096, 4096, "JPEG_LRG"}, {4097, 100, ""},         {0, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaProfile::dlnaProfileOfJPEG(c.width, c.height), c.profile) << c.width << "x" << c.height;
}

} // namespace
