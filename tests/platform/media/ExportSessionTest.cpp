/*
 * Exports short generated clips with AVAssetExportSession and checks the files it writes with
 * independent tools. The usual path is to open a clip as an AVAsset, make a session from a preset
 * or from explicit settings, set its output, run exportAndWait, and compare what probeStreams
 * reports with the expected values. One test also compares decoded pixels, since stream data alone
 * cannot show which way up a picture was drawn. The clips are made once for the whole suite in a
 * shared folder, so each export writes to a file name of its own.
 */
#include "platform/media/AVAssetExportSession.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/platform/media/MediaProbe.h"
#include "tests/platform/media/PhotoFixture.h"

namespace lv {
namespace {

using test::probeStreams;

// Exports and waits for the completion handler.
AVAssetExportSessionStatus exportAndWait(const std::shared_ptr<AVAssetExportSession>& session) {
    // The handler refers to these locals, so this function must not return before the handler has
    // run. The lock is taken only after the export is started: a handler that runs at once inside
    // that call does not deadlock, and the wait then finds done already set.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    session->exportAsynchronouslyWithCompletionHandler([&] {
        std::lock_guard<std::mutex> lock(m);
        done = true;
        // Notifying under the lock keeps the waiter from returning and destroying cv while this
        // call still uses it.
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
    return session->status();
}

class ExportSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = test::makeTempDir("export");
        test::makeTestClips(dir_);
    }
    static inline std::string dir_;
};

TEST_F(ExportSessionTest, AssetReadsTracksSizesTransformsAndRates) {
    AVAsset land = AVAsset::assetWithURL(dir_ + "/land.mp4");
    ASSERT_TRUE(land.isReadable());
    EXPECT_NEAR(land.duration().seconds(), 3.0, 0.1);
    auto video = land.tracksWithMediaType(AVMediaTypeVideo);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].naturalSize, (CGSize{1920, 1080}));
    EXPECT_TRUE(video[0].preferredTransform.isIdentity());
    EXPECT_NEAR(video[0].nominalFrameRate, 30, 0.01);
    EXPECT_EQ(land.tracksWithMediaType(AVMediaTypeAudio).size(), 1u);

    AVAsset port = AVAsset::assetWithURL(dir_ + "/port.mov");
    auto turned = port.tracksWithMediaType(AVMediaTypeVideo);
    ASSERT_EQ(turned.size(), 1u);
    // The natural size is that of the coded frames; the turn is found only in the preferred
    // transform.
    EXPECT_EQ(turned[0].naturalSize, (CGSize{1920, 1080}));
    const CGAffineTransform& t = turned[0].preferredTransform;
    // With x' = ax + cy and y' = bx + dy this maps (x, y) to (y, -x), a quarter turn. The
    // translation is not compared.
    EXPECT_EQ((std::array<double, 4>{t.a, t.b, t.c, t.d}), (std::array<double, 4>{0, -1, 1, 0}));
    EXPECT_FALSE(AVAsset::assetWithURL(dir_ + "/missing.mp4").isReadable());
    EXPECT_EQ(AVAssetExportSession::exportSessionWithAsset(land, "NoSuchPreset"), nullptr);
}

TEST_F(ExportSessionTest, EvenSizesForTheEncoder) {
    // The expected values fit halving, rounding to the nearest integer, doubling, and a minimum of
    // 2: 202.5 gives 101.25, then 101, then 202, while 405 gives 202.5, then 203, then 406.
    struct Case { double in; int out; } cases[] = {{607.5, 608}, {1080, 1080}, {405, 406}, {202.5, 202},
                                                   {853.33, 854}, {1, 2}, {0, 2}, {-5, 2}};
    for (auto c : cases) EXPECT_EQ(evenDimension(c.in), c.out) << c.in;
}

TEST_F(ExportSessionTest, SizePresetsFitTheBoxInH264HighAndAac) {
    AVAsset land = AVAsset::assetWithURL(dir_ + "/land.mp4");
    AVAsset port = AVAsset::assetWithURL(dir_ + "/port.mov");
    // Frames are fitted into the preset's box with their shape kept: 1920 x 1080 in 640 x 480 is
    // limited by the width, a factor of 1/3, which gives 640 x 360. Bit rates are in bits per
    // second.
    struct Case {
        const char* preset;
        const AVAsset* asset;
        int width, height;
        long bitRate;
    } cases[] = {
        {AVAssetExportPreset1920x1080, &land, 1920, 1080, 8388608},
        {AVAssetExportPreset1280x720, &land, 1280, 720, 5242880},
        {AVAssetExportPreset640x480, &land, 640, 360, 2621440},
        {AVAssetExportPresetMediumQuality, &land, 480, 270, 1048576},
        // Without a composition the coded frames are scaled and the display
        // matrix stays: 640 x 360 coded, shown upright as 360 x 640.
        {AVAssetExportPreset640x480, &port, 640, 360, 2621440},
    };
    // Numbers the output files, because one preset occurs twice in the table.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        auto session = AVAssetExportSession::exportSessionWithAsset(*c.asset, c.preset);
        ASSERT_TRUE(session);
        std::string out = dir_ + "/preset" + std::to_string(n++) + ".mp4";
        session->setOutputURL(out);
        session->setOutputFileType(AVFileTypeMPEG4);
        session->setShouldOptimizeForNetworkUse(true);
        ASSERT_EQ(exportAndWait(session), AVAssetExportSessionStatus::Completed);
        EXPECT_FLOAT_EQ(session->progress(), 1.0f);
        auto s = probeStreams(out);
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0]["codec_name"], "h264");
        EXPECT_EQ(s[0]["profile"], "High");
        EXPECT_EQ(std::stoi(s[0]["width"]), c.width);
        EXPECT_EQ(std::stoi(s[0]["height"]), c.height);
        EXPECT_NEAR(std::stod(s[0]["bit_rate"]), c.bitRate, c.bitRate * 0.1);
        EXPECT_EQ(s[1]["codec_name"], "aac");
        EXPECT_EQ(s[1]["sample_rate"], "44100");
        EXPECT_EQ(s[1]["channels"], "2");
        EXPECT_EQ(s[0]["rotation"], c.asset == &port ? "90" : "");
        // With the index ahead of the media data a player can start before the whole file has
        // arrived, which is what the network option asks for.
        EXPECT_TRUE(test::moovBeforeMdat(out));
    }
}

TEST_F(ExportSessionTest, PassthroughCopiesTheStreams) {
    AVAsset port = AVAsset::assetWithURL(dir_ + "/port.mov");
    auto session = AVAssetExportSession::exportSessionWithAsset(port, AVAssetExportPresetPassthrough);
    std::string out = dir_ + "/pass.mov";
    session->setOutputURL(out);
    session->setOutputFileType(AVFileTypeQuickTimeMovie);
    session->setShouldOptimizeForNetworkUse(true);
    ASSERT_EQ(exportAndWait(session), AVAssetExportSessionStatus::Completed);
    auto in = probeStreams(dir_ + "/port.mov"), s = probeStreams(out);
    ASSERT_EQ(s.size(), 2u);
    // Equal codecs and frame counts show that no frame was dropped or added on the way.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(s[i]["codec_name"], in[i]["codec_name"]);
        EXPECT_EQ(s[i]["width"], in[i]["width"]);
        EXPECT_EQ(s[i]["sample_rate"], in[i]["sample_rate"]);
        EXPECT_EQ(s[i]["nb_frames"], in[i]["nb_frames"]);
    }
    EXPECT_EQ(s[0]["rotation"], in[0]["rotation"]);
    EXPECT_TRUE(test::moovBeforeMdat(out));
}

TEST_F(ExportSessionTest, ExplicitSettingsAndAComposition) {
    AVAsset port = AVAsset::assetWithURL(dir_ + "/port.mov");
    auto session = AVAssetExportSession::encodeSessionWithAsset(port);
    // The composition draws the turned frames upright at 406 x 720.
    AVVideoComposition composition;
    // The odd width of 405 is deliberate: the encoder needs even sizes, so the file is expected to
    // be 406 wide.
    composition.renderSize = {405, 720};
    composition.frameDuration = CMTimeMake(1, 25);
    AVVideoCompositionInstruction instruction;
    instruction.timeRange = {kCMTimeZero, port.duration()};
    // The long side of 1920 becomes the height of 720, a factor of 0.375. The transform below
    // sends (0, 0) to (0, 720), (1920, 0) to (0, 0) and (0, 1080) to (405, 720), so the turned
    // frame exactly fills the render size.
    double s = 720.0 / 1920.0;
    instruction.layerInstructions.push_back({1, CGAffineTransform{0, -s, s, 0, 0, 720}, port.duration()});
    composition.instructions.push_back(instruction);
    session->setVideoComposition(composition);
    session->setVideoSettings({AVVideoCodecTypeH264, 405, 720, 3932160, AVVideoProfileLevelH264HighAutoLevel});
    session->setAudioSettings({});
    session->setOutputFileType(AVFileTypeMPEG4);
    session->setShouldOptimizeForNetworkUse(true);
    std::string out = dir_ + "/settings.mp4";
    session->setOutputURL(out);
    ASSERT_EQ(exportAndWait(session), AVAssetExportSessionStatus::Completed);
    auto st = probeStreams(out);
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0]["width"], "406");
    EXPECT_EQ(st[0]["height"], "720");
    EXPECT_EQ(st[0]["profile"], "High");
    EXPECT_EQ(st[0]["rotation"], "");  // drawn upright, nothing left to turn
    EXPECT_EQ(st[0]["avg_frame_rate"], "25/1");
    EXPECT_NEAR(std::stod(st[0]["bit_rate"]), 3932160, 393216);
    EXPECT_EQ(st[1]["bit_rate"].substr(0, 2), "12");  // about 128 kbit/s
    EXPECT_TRUE(test::moovBeforeMdat(out));
    // The picture is turned as ffmpeg itself shows the source, not the other way round.
    auto firstFrame = [](const std::string& path, const std::string& filter) {
        std::string gray = path + ".gray";
        test::ffmpeg("-i " + test::shellQuote(path) + " -frames:v 1 -vf " + filter +
                     "scale=45:80 -f rawvideo -pix_fmt gray " + test::shellQuote(gray));
        std::ifstream in(gray, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string ours = firstFrame(out, ""), upright = firstFrame(dir_ + "/port.mov", ""),
                turned = firstFrame(dir_ + "/port.mov", "hflip,vflip,");
    ASSERT_EQ(ours.size(), 45u * 80u);
    // Mean difference per pixel on a scale of 0 to 255. The cast to uint8_t comes first because
    // char may be signed, and bright pixels would then count as negative.
    auto distance = [&](const std::string& other) {
        double sum = 0;
        for (size_t i = 0; i < ours.size(); ++i) sum += std::abs(int(std::uint8_t(ours[i])) - int(std::uint8_t(other[i])));
        return sum / double(ours.size());
    };
    EXPECT_LT(distance(upright), 12) << distance(turned);
    // Flipping both ways is a half turn, so a picture drawn upside down would be close to this one
    // and fail here.
    EXPECT_GT(distance(turned), 2 * distance(upright));
}

TEST_F(ExportSessionTest, CancelAndFailureLeaveNoFile) {
    AVAsset land = AVAsset::assetWithURL(dir_ + "/land.mp4");
    auto session = AVAssetExportSession::exportSessionWithAsset(land, AVAssetExportPreset1920x1080);
    std::string out = dir_ + "/cancelled.mp4";
    session->setOutputURL(out);
    // Cancelled before the export starts: the later start must still call its handler, or
    // exportAndWait would never return.
    session->cancelExport();
    EXPECT_EQ(exportAndWait(session), AVAssetExportSessionStatus::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(out));

    // A missing source still yields a session; the failure shows only when the export runs, unlike
    // an unknown preset, which gives no session at all.
    auto failing = AVAssetExportSession::exportSessionWithAsset(AVAsset::assetWithURL(dir_ + "/missing.mp4"),
                                                                AVAssetExportPreset640x480);
    failing->setOutputURL(dir_ + "/failed.mp4");
    EXPECT_EQ(exportAndWait(failing), AVAssetExportSessionStatus::Failed);
    ASSERT_TRUE(failing->error());
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/failed.mp4"));
}

} // namespace
} // namespace lv
