// The player screen as the built-in renderer's delegate on the test LAN,
// with the toolkit's player on a fake sink and the media from a local
// origin. Raw SOAP (python3) reads the transport state while a clip plays,
// pauses, ends and stops; our own control point on the other host pushes
// an MP4 and drives the player.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cast/LVMediaManager.h"
#include "cast/PLT_MediaCtrlPoint.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_MediaItem.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "server/LVMediaPlayerController.h"
#include "tests/cast/CastTestSupport.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/platform/media/MediaProbe.h"
#include "tests/platform/net/TestOrigin.h"
#include "tests/server/RendererDriverSupport.h"
#include "tests/server/ServerTestWorld.h"

namespace {

// Drives the built-in renderer from separate controller processes while the real player screen
// plays what they push. Each fixture test runs its controller on a helper thread and keeps the
// main loop turning on the test thread, where the player is sampled. For the two-host test this
// same binary is started again in the peer's network with these two variables set; they are what
// lets PlayerDriver run instead of skipping.
const char* const kDriveUuid = "LUMIVO_DRIVE_RENDERER_UUID";
const char* const kDriveClip = "LUMIVO_DRIVE_CLIP_URL";

class Home : public lv::UIViewController {};

class PlayerLan : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        servertest::World& world = servertest::World::get();
        dir_ = world.base + "/origin";
        std::filesystem::create_directories(dir_);
        lv::test::ffmpeg("-f lavfi -i testsrc=s=160x120:r=10:d=4 -f lavfi -i sine=f=440:d=4 -c:v libx264 "
                         "-preset ultrafast -pix_fmt yuv420p -c:a aac -shortest " +
                         lv::test::shellQuote(dir_ + "/short.mp4"));
        // Two minutes leave room to play on after the driver's seek to 1:30. At 5 frames a second,
        // -g 25 puts a keyframe at least every 5 s, which keeps seeks cheap.
        lv::test::ffmpeg("-f lavfi -i testsrc=s=160x120:r=5:d=120 -c:v libx264 -preset ultrafast -g 25 "
                         "-pix_fmt yuv420p " + lv::test::shellQuote(dir_ + "/long.mp4"));
        // What the phone-like controller serves itself: a 3 s clip and a song.
        events_ = world.base + "/events";
        std::filesystem::create_directories(events_);
        lv::test::ffmpeg("-f lavfi -i testsrc=s=160x120:r=10:d=3 -f lavfi -i sine=f=440:d=3 -c:v libx264 "
                         "-preset ultrafast -pix_fmt yuv420p -c:a aac -shortest " +
                         lv::test::shellQuote(events_ + "/short.mp4"));
        lv::test::ffmpeg("-f lavfi -i sine=f=440:d=3:sample_rate=44100 -c:a libmp3lame -b:a 128k " +
                         lv::test::shellQuote(events_ + "/song.mp3"));
    }

    void SetUp() override {
        // GoogleTest calls TearDown even after a skip or a failed assertion here, so TearDown has
        // to work with the pointers still empty.
        if (std::getenv(kDriveUuid)) GTEST_SKIP() << "the other host runs the driver only";
        ASSERT_STREQ(std::getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        origin_ = std::make_unique<nettest::TestOrigin>(dir_);
        ASSERT_GT(origin_->port(), 0);
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        lv::UIApplication::sharedApplication().setApplicationState(lv::UIApplicationState::Active);
        LVMediaManager& media = LVMediaManager::shareInstance();
        media.start();
        media.addRenderer();
        // descriptionURL and the tests use this pointer without checking it again.
        ASSERT_NE(media.getMediaRenderer(), nullptr);

        // The player is open on nothing; controllers push into it.
        nav_ = std::make_shared<lv::UINavigationController>(std::make_shared<Home>());
        lv::UIApplication::sharedApplication().keyWindow()->setRootViewController(nav_);
        lv::UIApplication::sharedApplication().keyWindow()->makeKeyAndVisible();
        screen_ = std::make_shared<LVMediaPlayerController>();
        screen_->setDicMedia({{"media_url", lv::Value("")}, {"title", lv::Value("Waiting")}});
        nav_->pushViewController(screen_, false);
    }
    void TearDown() override {
        // Bar animations end while their screens still exist.
        lv::RunLoop::main().runUntil([] { return false; }, lv::seconds(1));
        // Screen and stack go first, and work they queued runs before the manager is removed. The
        // origin goes last because the player may read from it until then.
        screen_.reset();
        nav_.reset();
        lv::RunLoop::main().dispatchPending();
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        LVMediaManager::removeInstance();
        origin_.reset();
    }
    std::string clip(const std::string& name) {
        // Loopback is enough even for a controller on the other host: it only passes the address
        // on, and the player that opens it runs in this process beside the origin.
        return "http://127.0.0.1:" + std::to_string(origin_->port()) + "/file/" + name;
    }
    std::string descriptionURL() {
        LVMediaRenderer* renderer = LVMediaManager::shareInstance().getMediaRenderer();
        return std::string("http://") + std::getenv("LUMIVO_LAN_ADDR") + ":" +
               std::to_string((*renderer->getDevice())->GetPort()) + "/DeviceDescription.xml";
    }
    // Runs `command` on a thread while the main loop turns; its exit code.
    int RunWhileLooping(const std::string& command, std::string& out, double limit) {
        // Set after rc and out are written. The caller's thread reads those two only after the
        // join.
        std::atomic<bool> done{false};
        int rc = -1;
        std::thread client([&] {
            rc = kittest::run(command + " 2>&1", out);
            done = true;
        });
        // Reaching the limit stops the loop but not the command, and the join below would go on
        // waiting. The callers therefore wrap the command in a timeout 10 s shorter than the
        // limit, such as 90 against 100.
        lv::RunLoop::main().runUntil([&] {
            Watch();
            return done.load();
        }, lv::seconds(limit));
        client.join();
        return rc;
    }
    // What the player did, sampled while the loop turns.
    void Watch() {
        // A missing screen, player or inner player just skips this sample, since pushes and Stop
        // can change them between turns.
        if (!screen_ || !screen_->player()) return;
        const auto& player = screen_->player()->currentPlayerManager()->player();
        if (!player) return;
        double t = lv::CMTimeGetSeconds(player->currentTime());
        if (player->timeControlStatus() == lv::AVPlayerTimeControlStatus::Playing) {
            played_ = true;
            // The driver seeks to 1:30, which is 90 s. It plays only a few seconds before that, so
            // a playing position past 89 can only come from the seek; the second of slack allows
            // for landing slightly early.
            if (t > 89) playedAfterSeek_ = true;
        }
        // A player that has not started also has rate 0, so a pause counts only once playing was
        // seen.
        if (player->rate() == 0 && played_) pausedSeen_ = true;
    }

    static inline std::string dir_;
    static inline std::string events_;
    std::unique_ptr<nettest::TestOrigin> origin_;
    std::shared_ptr<lv::UINavigationController> nav_;
    std::shared_ptr<LVMediaPlayerController> screen_;
    // These flags are set and not cleared, so a state seen in one sample is kept to the end. Each
    // test starts with a new fixture and all three false.
    bool played_ = false, playedAfterSeek_ = false, pausedSeen_ = false;
};

TEST_F(PlayerLan, RawSoapReadsWhatThePlayerDoes) {
    std::string out;
    // The closing 4 equals the length in seconds of short.mp4 as made in SetUpTestSuite.
    int rc = RunWhileLooping("timeout 90 /usr/bin/python3 " LUMIVO_SOURCE_DIR "/tests/server/player_soap.py " +
                                 descriptionURL() + " " + clip("short.mp4") + " 4",
                             out, 100);
    std::printf("%s", out.c_str());
    EXPECT_EQ(rc, 0) << out;
    EXPECT_TRUE(played_);
    // Stop took the screen away.
    lv::RunLoop::main().runUntil([&] { return nav_->topViewController() != screen_.get(); }, lv::seconds(3));
    EXPECT_NE(nav_->topViewController(), screen_.get());
}

TEST_F(PlayerLan, OurControlPointOnTheOtherHostDrivesThePlayer) {
    const char* peer = std::getenv("LUMIVO_LAN_PEER_PID");
    if (!peer) GTEST_SKIP() << "needs the two-host LAN";
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    char self[4096] = {0};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The origin runs beside the renderer, on this host's loopback.
    std::string url = clip("long.mp4");
    std::string out;
    // With -n alone, nsenter changes only the network namespace, so the path of this binary stays
    // valid there. The filter keeps the second process to the driver test.
    int rc = RunWhileLooping("timeout 100 nsenter -t " + std::string(peer) + " -n env " + kDriveUuid + "=" +
                                 LVMediaManager::shareInstance().getMediaRenderer()->serverUUID() + " " + kDriveClip +
                                 "=" + url + " " + self + " --gtest_filter=PlayerDriver.*",
                             out, 110);
    std::string tail = out.size() > 6000 ? out.substr(out.size() - 6000) : out;
    EXPECT_EQ(rc, 0) << tail;
    EXPECT_TRUE(played_);
    EXPECT_TRUE(pausedSeen_);
    EXPECT_TRUE(playedAfterSeek_);
    lv::RunLoop::main().runUntil([&] { return nav_->topViewController() != screen_.get(); }, lv::seconds(3));
    EXPECT_NE(nav_->topViewController(), screen_.get());
}

// The peak resident size of this process, in KiB.
long PeakKiB() {
    // VmHWM is a high-water mark and does not fall when memory is freed, so the difference of two
    // readings shows how far the peak rose between them.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    // Zero stands for a missing entry; the covers test then fails on its check of peakBefore.
    return 0;
}

TEST_F(PlayerLan, APhoneLikeControllerWithEventsReadsTheTruthAndNeverFreezesUs) {
    // The window has no keyboard focus all along: a person steers from the phone.
    lv::UIApplication::sharedApplication().setApplicationState(lv::UIApplicationState::Inactive);
    std::string markers = events_ + "/markers";
    // Markers left by an earlier run would open or close the watched window at the wrong time.
    std::filesystem::remove_all(markers);
    std::filesystem::create_directories(markers);
    // While the hostile covers are pushed, how long the main loop went without a turn.
    double worstGap = 0;
    long peakBefore = 0, peakAfter = 0;
    auto last = std::chrono::steady_clock::now();
    std::string out;
    std::atomic<bool> done{false};
    int rc = -1;
    std::thread client([&] {
        rc = kittest::run("timeout 200 /usr/bin/python3 " LUMIVO_SOURCE_DIR "/tests/server/player_events.py " +
                              descriptionURL() + " " + events_ + " " + std::getenv("LUMIVO_LAN_ADDR") + " " +
                              markers + " 2>&1",
                          out);
        done = true;
    });
    lv::RunLoop::main().runUntil([&] {
        auto now = std::chrono::steady_clock::now();
        // The script and this loop share no memory; the window is open while the first marker file
        // exists and the second does not.
        bool covers = std::filesystem::exists(markers + "/covers-start") &&
                      !std::filesystem::exists(markers + "/covers-end");
        if (covers) {
            // Only the first reading in the window is kept as the base, while peakAfter is renewed
            // on each turn.
            if (!peakBefore) peakBefore = PeakKiB();
            worstGap = std::max(worstGap, std::chrono::duration<double>(now - last).count());
            peakAfter = PeakKiB();
        }
        // Updated outside the window too, so the first gap measured inside it covers one turn and
        // not the whole time before.
        last = now;
        return done.load();
    }, lv::seconds(210));
    client.join();
    std::printf("%s", out.c_str());
    EXPECT_EQ(rc, 0) << out;
    // If the window was never seen, both values below stay 0 and their checks would pass without
    // testing anything.
    EXPECT_GT(peakBefore, 0) << "the cover pushes were watched";
    EXPECT_LT(worstGap, 0.1) << "the main loop stalled while covers were pushed";
    // 64 * 1024 KiB is 64 MiB.
    EXPECT_LT(peakAfter - peakBefore, 64 * 1024) << "KiB more at the peak while covers were pushed";
    lv::UIApplication::sharedApplication().setApplicationState(lv::UIApplicationState::Active);
}

// The other host's half of the test above: runs only when started by it.
TEST(PlayerDriver, PushesPlaysPausesSeeksAndStops) {
    const char* uuid = std::getenv(kDriveUuid);
    const char* clipURL = std::getenv(kDriveClip);
    if (!uuid || !clipURL) GTEST_SKIP() << "started by OurControlPointOnTheOtherHostDrivesThePlayer only";
    // With a condition that is never true this is a plain pause, but one in which the loop turns
    // and events still arrive.
    auto wait = [](const std::function<bool()>& done, double seconds) {
        return lv::RunLoop::main().runUntil(done, lv::seconds(seconds));
    };
    PLT_UPnPObject upnp;
    PLT_MediaCtrlPoint cp;
    auto recorder = std::make_shared<casttest::RecordingDelegate>();
    cp.setDelegate(recorder);
    ASSERT_EQ(upnp.AddCtrlPoint(&cp), NPT_SUCCESS);
    ASSERT_EQ(upnp.start(), NPT_SUCCESS);
    ASSERT_TRUE(rendererdriver::SelectRenderer(cp, uuid));
    PLT_MediaItem item = rendererdriver::MovieItem("Long", clipURL);
    EXPECT_STREQ(cp.HandleCmd_open(&item), "OK");
    ASSERT_TRUE(wait([&] { return recorder->has("seturi 0"); }, 10));
    // The renderer's events tell the controller what the player does.
    auto state = [&](int code) { return "state " + std::to_string(code); };
    // Late events of the open get a second to arrive and are then taken out, so the states awaited
    // below belong to the commands that follow.
    wait([] { return false; }, 1);
    recorder->take();
    cp.HandleCmd_play();
    ASSERT_TRUE(wait([&] { return recorder->has("play 0"); }, 10));
    EXPECT_TRUE(wait([&] { return recorder->has(state(3)); }, 10)) << "PLAYING";
    wait([] { return false; }, 2);
    cp.HandleCmd_pause();
    EXPECT_TRUE(wait([&] { return recorder->has(state(4)); }, 10)) << "PAUSED_PLAYBACK";
    wait([] { return false; }, 1);
    cp.HandleCmd_seek("seek 00:01:30");
    wait([] { return false; }, 1);
    // The clip was paused before the seek, so it is played again; the three seconds after this
    // give Watch on the other side time to sample a position past 89.
    cp.HandleCmd_play();
    wait([] { return false; }, 3);
    // Emptied again so that a STOPPED recorded earlier cannot satisfy the check after Stop.
    recorder->take();
    cp.HandleCmd_stop();
    EXPECT_TRUE(wait([&] { return recorder->has(state(2)); }, 10)) << "STOPPED";
    wait([] { return false; }, 1);
    cp.close();
    upnp.removeCtrlPoint(&cp);
    upnp.stop();
}

} // namespace
