/*
 * Runs video conversions on generated clips and checks the result with external probes. Settings
 * travel from the user defaults into the asset helper, which either re-encodes to computed sizes
 * and bit rates or exports through a named preset. The first tests check those choices as tables
 * without exporting; the later ones export real files and look at size, codec, rotation and
 * leftovers. Conversions report through callbacks, which an Outcome collects and waits for. Each
 * test writes to its own folder, so listing that folder shows stray files.
 */
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "library/LVAssetHelper.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/PhotoLibrary.h"
#include "tests/platform/media/MediaProbe.h"
#include "tests/platform/media/PhotoFixture.h"

namespace lv {
namespace {

using test::probeStreams;

// Collects a conversion's result handler and completion.
struct Outcome {
    std::mutex m;
    std::condition_variable cv;
    bool done = false, ok = false;
    int sessions = 0;
    // Counts the export sessions handed out, which lets a test tell a real export from a reused
    // file. The handler captures this, so the Outcome must outlive the conversion.
    LVAssetHelper::ExportResultHandler onResult(std::function<void(AVAssetExportSession&)> also = {}) {
        return [this, also](const std::shared_ptr<AVAssetExportSession>& s) {
            {
                std::lock_guard<std::mutex> lock(m);
                ++sessions;
            }
            // Runs after the lock is released: a hook may cancel the export, and if that led to
            // the completion handler on this same thread, holding m would deadlock.
            if (also) also(*s);
        };
    }
    // The result is stored before done is set, both under the lock, so a woken waiter sees the
    // final value. Notifying under the lock also keeps the waiter from returning and destroying
    // the Outcome before the notify has been made.
    LVAssetHelper::ExportCompletionHandler onDone() {
        return [this](bool result) {
            std::lock_guard<std::mutex> lock(m);
            ok = result;
            done = true;
            cv.notify_all();
        };
    }
    // The predicate covers a completion that arrived before the wait began, as well as spurious
    // wakeups. There is no time limit, so a conversion has to call its completion on failure too.
    bool wait() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return done; });
        return ok;
    }
};

// Directory iteration has no defined order, so the names are sorted to compare with a fixed list.
std::vector<std::string> folderEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Writes the two defaults that the conversions read; TearDown removes them so that no test
// inherits another's choice.
void setSizeSettings(std::int64_t videoSizeType, bool rotate) {
    UserDefaults::standard().setInteger(videoSizeType, "VideoSizeType");
    UserDefaults::standard().setBool(rotate, "RotatePortraitVideo");
}

class VideoConversionTest : public ::testing::Test {
protected:
    // The clips are also copied into the photo folder under camera-style names, so the same
    // footage can be reached by path and as a library asset. The environment is set before reload
    // so that the shared library picks up this folder.
    static void SetUpTestSuite() {
        dir_ = test::makeTempDir("video-conversion");
        std::string photos = dir_ + "/Pictures";
        std::filesystem::create_directories(photos);
        test::makeTestClips(dir_, 2);
        std::filesystem::copy_file(dir_ + "/land.mp4", photos + "/IMG_0001.MP4");
        std::filesystem::copy_file(dir_ + "/port.mov", photos + "/IMG_0002.MOV");
        // A tenth of a second, three frames, is enough because this clip is only used to compute
        // settings.
        test::ffmpeg("-f lavfi -i testsrc=s=3840x2160:r=30:d=0.1 -c:v libx264 -preset ultrafast " +
                     test::shellQuote(dir_ + "/uhd.mp4"));
        setenv("LUMIVO_PHOTOS_DIR", photos.c_str(), 1);
        setenv("LUMIVO_HOME", (dir_ + "/home").c_str(), 1);
        PHPhotoLibrary::sharedPhotoLibrary().reload();
    }
    // The clips and conversions take over a hundred megabytes.
    static void TearDownTestSuite() {
        // The error_code overload keeps a failed cleanup from throwing out of the teardown.
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    void SetUp() override {
        // The folder is named after the running test, which keeps the listing checks independent
        // of other tests.
        out_ = dir_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(out_);
    }
    void TearDown() override {
        UserDefaults::standard().removeObjectForKey("VideoSizeType");
        UserDefaults::standard().removeObjectForKey("RotatePortraitVideo");
    }
    // Finds an asset by its path relative to the photo folder. A miss records a failure and
    // returns an empty asset, so the calling test carries on to its own checks.
    static PHAsset byFile(const std::string& name) {
        for (const auto& [id, a] : PHPhotoLibrary::sharedPhotoLibrary().snapshot()->byId)
            if (a.record().relativePath == name) return a;
        ADD_FAILURE() << "no asset " << name;
        return {};
    }
    static inline std::string dir_;
    std::string out_;
};

// Checks the composition that turns a portrait clip upright. The size type sets the height, and
// the width follows from the 1080:1920 shape: for type 2, 720 * 1080 / 1920 = 405. Type 7 is not a
// known size and gives the same result as type 0.
TEST_F(VideoConversionTest, PortraitCompositionSizes) {
    AVAsset port = AVAsset::assetWithURL(dir_ + "/port.mov");  // 1920 x 1080 coded, 1080 x 1920 shown
    struct Case { std::int64_t type; CGSize render; } cases[] = {
        {0, {607.5, 1080}}, {1, {607.5, 1080}}, {2, {405, 720}}, {3, {270, 480}}, {4, {202.5, 360}}, {7, {607.5, 1080}},
    };
    for (const auto& c : cases) {
        auto composition = LVAssetHelper::rotateIfNeedForVideoAsset(port, c.type);
        ASSERT_TRUE(composition) << c.type;
        EXPECT_EQ(composition->renderSize, c.render) << c.type;
        EXPECT_EQ(composition->frameDuration, CMTimeMake(1, 30));
        ASSERT_EQ(composition->instructions.size(), 1u);
        const auto& ins = composition->instructions[0];
        EXPECT_EQ(ins.timeRange.duration, port.duration());
        ASSERT_EQ(ins.layerInstructions.size(), 1u);
        // The preferred transform, then the scale to the height.
        double s = c.render.height / 1920;
        // A quarter turn combined with the scale leaves a at zero and puts the factor in b and c.
        // For a height of 720 the factor is 720 / 1920 = 0.375.
        const CGAffineTransform& t = ins.layerInstructions[0].transform;
        EXPECT_NEAR(t.b, -s, 1e-9);
        EXPECT_NEAR(t.c, s, 1e-9);
        EXPECT_NEAR(t.a, 0, 1e-9);
        // Every corner of the frame lands inside the render size.
        for (CGPoint p : {CGPoint{0, 0}, CGPoint{1920, 0}, CGPoint{0, 1080}, CGPoint{1920, 1080}}) {
            // The corners also pin down the translation, which is not compared directly. At 0.375,
            // x = 1920 contributes -720 to y, so only a shift of 720 brings the frame back into 0
            // to 720.
            CGPoint q = t.apply(p);
            EXPECT_GE(q.x, -1e-6);
            EXPECT_LE(q.x, c.render.width + 1e-6);
            EXPECT_GE(q.y, -1e-6);
            EXPECT_LE(q.y, c.render.height + 1e-6);
        }
        EXPECT_EQ(evenDimension(composition->renderSize.width), evenDimension(c.render.width));
    }
    // Render sizes may be fractional, but encoded 4:2:0 video needs even dimensions.
    EXPECT_EQ(evenDimension(607.5), 608);
    // A landscape clip needs no turning and a missing file has nothing to turn; both give no
    // composition.
    EXPECT_FALSE(LVAssetHelper::rotateIfNeedForVideoAsset(AVAsset::assetWithURL(dir_ + "/land.mp4"), 2));
    EXPECT_FALSE(LVAssetHelper::rotateIfNeedForVideoAsset(AVAsset::assetWithURL(dir_ + "/missing.mov"), 2));
}

// Checks which preset each size type selects. With rotation on, a portrait asset gets the next
// smaller one: type 1 goes from 1920x1080 to 1280x720 and type 3 from 640x480 to medium quality,
// while type 4 is already the lowest and stays. Passthrough copies samples and cannot draw them
// turned, so it becomes 1280x720. The unknown type 9 behaves like type 0.
TEST_F(VideoConversionTest, PresetsFollowTheSizeSettingWithThePortraitStepDown) {
    PHAsset land = byFile("IMG_0001.MP4"), port = byFile("IMG_0002.MOV");
    // The asset must report its size as shown, not as coded, or the portrait rows below would test
    // a landscape asset.
    ASSERT_LT(port.pixelWidth(), port.pixelHeight());
    const char* P = AVAssetExportPresetPassthrough;
    const char* H = AVAssetExportPreset1920x1080;
    const char* M = AVAssetExportPreset1280x720;
    const char* L = AVAssetExportPreset640x480;
    const char* Q = AVAssetExportPresetMediumQuality;
    struct Case { std::int64_t type; const char *land, *portOff, *portOn; } cases[] = {
        {0, P, P, M}, {1, H, H, M}, {2, M, M, L}, {3, L, L, Q}, {4, Q, Q, Q}, {9, P, P, M},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LVAssetHelper::exportPresetForAsset(land, {1, c.type, true}), c.land) << c.type;
        EXPECT_EQ(LVAssetHelper::exportPresetForAsset(port, {1, c.type, false}), c.portOff) << c.type;
        EXPECT_EQ(LVAssetHelper::exportPresetForAsset(port, {1, c.type, true}), c.portOn) << c.type;
    }
}

TEST_F(VideoConversionTest, ReencodeSettingsTable) {
    AVAsset land = AVAsset::assetWithURL(dir_ + "/land.mp4"), port = AVAsset::assetWithURL(dir_ + "/port.mov"),
            uhd = AVAsset::assetWithURL(dir_ + "/uhd.mp4");
    // Widths keep the source shape and may be fractional here. The rate follows the output height:
    // 480 lines give 2621440, and portrait takes 75 % of that, 1966080. An unrotated portrait clip
    // at type 0 stays 1920 high and so starts from the same 15728640 as the 2160-line clip, giving
    // 11796480. With rotation the height is limited to 1080 and the rate drops to 6291456. Only
    // rotated portrait rows carry a composition.
    struct Case {
        const AVAsset* asset;
        std::int64_t type;
        bool rotate;
        double width, height;
        std::int64_t bitRate;
        bool composition;
    } cases[] = {
        {&land, 3, false, 1920.0 / 1080 * 480, 480, 2621440, false},
        {&land, 0, false, 1920, 1080, 8388608, false},
        {&land, 1, false, 1920, 1080, 8388608, false},
        {&land, 4, true, 640, 360, 1048576, false},
        {&uhd, 0, false, 3840, 2160, 15728640, false},
        {&uhd, 2, false, 1280, 720, 5242880, false},
        // portrait: 75 % of the rate
        {&port, 3, false, 270, 480, 1966080, false},
        {&port, 0, false, 1080, 1920, 11796480, false},
        {&port, 2, true, 405, 720, 3932160, true},
        {&port, 0, true, 607.5, 1080, 6291456, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asset->path() + " type " + std::to_string(c.type) + (c.rotate ? " rotate" : ""));
        auto s = LVAssetHelper::reencodeSettingsForAsset(*c.asset, {1, c.type, c.rotate});
        EXPECT_NEAR(s.video.width, c.width, 1e-6);
        EXPECT_NEAR(s.video.height, c.height, 1e-6);
        EXPECT_EQ(s.video.averageBitRate, c.bitRate);
        EXPECT_EQ(s.video.profileLevel, AVVideoProfileLevelH264HighAutoLevel);
        EXPECT_EQ(bool(s.composition), c.composition);
        EXPECT_EQ(s.audio.numberOfChannels, 2);
        EXPECT_EQ(s.audio.sampleRate, 44100);
        EXPECT_EQ(s.audio.bitRate, 128000);
    }
}

// Exports through the re-encoding route and probes the real output. The computed widths come out
// even: 853.33 becomes 854 and 405 becomes 406.
TEST_F(VideoConversionTest, ReencodingRouteWritesTheAskedSize) {
    struct Case {
        std::string source;
        std::int64_t type;
        bool rotate;
        int width, height;
        double bitRate;
    } cases[] = {
        {"land.mp4", 3, false, 854, 480, 2621440},
        {"port.mov", 2, true, 406, 720, 3932160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        setSizeSettings(c.type, c.rotate);
        std::string out = out_ + "/" + c.source + ".mp4";
        test::runCommand("printf 'old' > " + test::shellQuote(out));  // exported over
        Outcome o;
        LVAssetHelper::convertAVURLAsset(AVAsset::assetWithURL(dir_ + "/" + c.source), out, o.onResult(), o.onDone());
        ASSERT_TRUE(o.wait());
        EXPECT_EQ(o.sessions, 1);
        auto s = probeStreams(out);
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0]["codec_name"], "h264");
        EXPECT_EQ(s[0]["profile"], "High");
        EXPECT_EQ(std::stoi(s[0]["width"]), c.width);
        EXPECT_EQ(std::stoi(s[0]["height"]), c.height);
        // The turn is drawn into the pixels, so no rotation tag may remain; a player would
        // otherwise turn the picture a second time.
        EXPECT_EQ(s[0]["rotation"], "");
        // Rate control only approaches the average it was asked for, hence the 10 % margin.
        EXPECT_NEAR(std::stod(s[0]["bit_rate"]), c.bitRate, c.bitRate * 0.1);
        EXPECT_EQ(s[1]["codec_name"], "aac");
        EXPECT_EQ(s[1]["sample_rate"], "44100");
        EXPECT_EQ(s[1]["channels"], "2");
        // With the index ahead of the media data, playback can begin before the whole file has
        // arrived.
        EXPECT_TRUE(test::moovBeforeMdat(out));
    }
    // Exactly the two results may be left, so a temporary file forgotten by the export would fail
    // here.
    EXPECT_EQ(folderEntries(out_), (std::vector<std::string>{"land.mp4.mp4", "port.mov.mp4"}));

    // From the photo library, and a still that gives no video.
    setSizeSettings(4, false);
    Outcome viaLibrary;
    LVAssetHelper::convertVideo(byFile("IMG_0001.MP4"), out_ + "/lib.mp4", true, {}, viaLibrary.onDone());
    EXPECT_TRUE(viaLibrary.wait());
    // Type 4 means 360 lines on this route, whereas the medium quality preset used by the preset
    // route gives 270 for the same clip.
    EXPECT_EQ(probeStreams(out_ + "/lib.mp4").at(0)["height"], "360");
    Outcome none;
    LVAssetHelper::convertVideo(PHAsset(), out_ + "/none.mp4", true, {}, none.onDone());
    EXPECT_FALSE(none.wait());
    EXPECT_FALSE(std::filesystem::exists(out_ + "/none.mp4"));
}

// Cancels from inside the result handler, as early as a caller can get hold of the session. The
// completion must still arrive, with false, and no partial file may remain.
TEST_F(VideoConversionTest, CancelledReencodingLeavesNoFile) {
    setSizeSettings(1, false);
    Outcome o;
    std::shared_ptr<AVAssetExportSession> session;
    LVAssetHelper::convertAVAsset(AVAsset::assetWithURL(dir_ + "/land.mp4"), out_ + "/c.mp4",
                                  o.onResult([](AVAssetExportSession& s) { s.cancelExport(); }), o.onDone());
    EXPECT_FALSE(o.wait());
    EXPECT_TRUE(folderEntries(out_).empty());
}

// Goes through the preset route twice with the same destination. The first call exports and the
// second must recognise the finished file.
TEST_F(VideoConversionTest, PresetRouteDrawsPortraitUprightAndReusesTheFile) {
    setSizeSettings(2, true);
    PHAsset port = byFile("IMG_0002.MOV");
    std::string out = out_ + "/" + LVAssetHelper::convertedVideoFileName(port);
    EXPECT_TRUE(out.ends_with("_720_V.mp4"));
    Outcome o;
    std::string preset;
    LVAssetHelper::convertVideoAsset(port, out, false,
                                     o.onResult([&](AVAssetExportSession& s) { preset = s.presetName(); }), o.onDone());
    ASSERT_TRUE(o.wait());
    // Type 2 alone would select 1280x720; portrait with rotation on steps it down to 640x480.
    EXPECT_EQ(preset, AVAssetExportPreset640x480);
    auto s = probeStreams(out);
    ASSERT_EQ(s.size(), 2u);
    // 405 x 720 drawn upright, fitted inside 480 x 640.
    EXPECT_EQ(s[0]["width"], "360");
    // The tighter of 480 / 405 and 640 / 720 is 0.889, which takes 405 x 720 to 360 x 640.
    EXPECT_EQ(s[0]["height"], "640");
    EXPECT_EQ(s[0]["rotation"], "");
    EXPECT_TRUE(test::moovBeforeMdat(out));

    // The file is there: YES at once, no session, the file untouched.
    struct stat before {};
    // The modification time is taken before the second call, since a rewrite with equal content
    // would not show in the size or the probes.
    ASSERT_EQ(::stat(out.c_str(), &before), 0);
    Outcome again;
    LVAssetHelper::convertVideoAsset(port, out, false, again.onResult(), again.onDone());
    EXPECT_TRUE(again.wait());
    EXPECT_EQ(again.sessions, 0);
    struct stat after {};
    ASSERT_EQ(::stat(out.c_str(), &after), 0);
    // Nanoseconds are compared as well as seconds, because a quick rewrite could fall within the
    // same second.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(folderEntries(out_).size(), 1u);

    // The slot was given back on both paths.
    EXPECT_TRUE(LVAssetHelper::sharedInstance().video_cnv_semaphore().try_acquire());
    // The check above took a slot itself; without this release, later conversions in the process
    // would have one fewer.
    LVAssetHelper::sharedInstance().video_cnv_semaphore().release();
}

// Type 0 on a landscape asset selects passthrough, so the streams are copied instead of encoded
// again.
TEST_F(VideoConversionTest, PassthroughPresetKeepsTheCodecs) {
    setSizeSettings(0, false);
    PHAsset land = byFile("IMG_0001.MP4");
    std::string out = out_ + "/" + LVAssetHelper::convertedVideoFileName(land);
    Outcome o;
    LVAssetHelper::convertVideoAsset(land, out, false, o.onResult(), o.onDone());
    ASSERT_TRUE(o.wait());
    auto in = probeStreams(dir_ + "/land.mp4"), s = probeStreams(out);
    ASSERT_EQ(s.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(s[i]["codec_name"], in[i]["codec_name"]);
        EXPECT_EQ(s[i]["profile"], in[i]["profile"]);
        // Equal frame counts show that nothing was dropped or repeated while the container was
        // rewritten.
        EXPECT_EQ(s[i]["nb_frames"], in[i]["nb_frames"]);
    }
    EXPECT_TRUE(test::moovBeforeMdat(out));
}

// Starts two conversions to one destination at the same time. Both callers must be told of
// success, but only one may export; the other waits its turn and then finds the file.
TEST_F(VideoConversionTest, TwoCallersForOneDestinationBothGetACompleteFile) {
    setSizeSettings(4, false);
    PHAsset land = byFile("IMG_0001.MP4");
    std::string out = out_ + "/" + LVAssetHelper::convertedVideoFileName(land);
    Outcome a, b;
    std::thread first([&] { LVAssetHelper::convertVideoAsset(land, out, false, a.onResult(), a.onDone()); });
    std::thread second([&] { LVAssetHelper::convertVideoAsset(land, out, false, b.onResult(), b.onDone()); });
    // The joins only show that the calls returned. The waits below are what establish that both
    // completions have run.
    first.join();
    second.join();
    EXPECT_TRUE(a.wait());
    EXPECT_TRUE(b.wait());
    // One exported, the other found the finished file.
    EXPECT_EQ(a.sessions + b.sessions, 1);
    auto s = probeStreams(out);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0]["height"], "270");
    // The full 2 s length shows that the file is complete and not cut off by the second caller.
    EXPECT_NEAR(test::probeFormatDuration(out), 2.0, 0.15);
    EXPECT_EQ(folderEntries(out_).size(), 1u);
    // Failure: a still has no export session, and nothing is written.
    Outcome still;
    LVAssetHelper::convertVideoAsset(PHAsset(), out_ + "/x.mp4", false, still.onResult(), still.onDone());
    EXPECT_FALSE(still.wait());
    // Still the single file from the exports above, so the failed call added neither its target
    // nor a temporary file.
    EXPECT_EQ(folderEntries(out_).size(), 1u);
}

} // namespace
} // namespace lv
