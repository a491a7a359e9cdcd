// The renderer's player screen, headless, on the main loop's manual clock:
// the toolkit's player plays ffmpeg-made media on a fake sink; the media
// manager runs the built-in renderer on an engine that opens no socket, so
// the renderer's transport state is read straight from its service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cast/LVMediaManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/kit/PLT_DeviceHost.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "server/LVMediaPlayerController.h"
#include "shell/LVDataCenter.h"
#include "shell/SettingsKeys.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/platform/media/MediaProbe.h"
#include "tests/platform/net/TestOrigin.h"
#include "tests/server/RendererTestSupport.h"
#include "tests/server/ServerTestWorld.h"

namespace {

namespace fs = std::filesystem;
using lv::test::ffmpeg;
using lv::test::shellQuote;

// The home screen's part: the root of the stack that photos are handed to.
class RootScreen : public lv::UIViewController, public renderertest::RecordingDelegate {};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PlayerScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        servertest::World& world = servertest::World::get();
        dir_ = world.base + "/media";
        fs::create_directories(dir_);
        // A 2-minute clip for seeks (small and sparse so it encodes in a moment),
        // a 2 s clip that ends, and a song.
        ffmpeg("-f lavfi -i testsrc=s=160x120:r=5:d=120 -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p " +
               shellQuote(longClip()));
        ffmpeg("-f lavfi -i testsrc=s=160x120:r=10:d=2 -f lavfi -i sine=f=440:d=2 -c:v libx264 -preset ultrafast "
               "-pix_fmt yuv420p -c:a aac -shortest " + shellQuote(shortClip()));
        ffmpeg("-f lavfi -i sine=f=440:d=3:sample_rate=44100 -c:a libmp3lame -b:a 128k " + shellQuote(song()));
    }
    static std::string longClip() { return dir_ + "/long.mp4"; }
    static std::string shortClip() { return dir_ + "/short.mp4"; }
    static std::string song() { return dir_ + "/song.mp3"; }
    static std::string url(const std::string& path) { return "file://" + path; }
    // The same media as a controller on the network names it: from an HTTP origin.
    static std::string http(const std::string& path) {
        if (!origin_) origin_ = std::make_unique<nettest::TestOrigin>(dir_);
        return origin_->url("/file/" + fs::path(path).filename().string());
    }
    static void TearDownTestSuite() { origin_.reset(); }

    void SetUp() override {
        lv::RunLoop::main().setClock(&clock_);
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        lv::UIApplication::sharedApplication().setApplicationState(lv::UIApplicationState::Active);
        LVMediaManager::setParts({[this] { return std::make_unique<managertest::FakeEngine>(log_); },
                                  [this] { return std::make_unique<managertest::RecordingCtrlPoint>(log_); }});
        LVMediaManager& media = LVMediaManager::shareInstance();
        media.start();
        media.addRenderer();
        ASSERT_NE(media.getMediaRenderer(), nullptr);
        device_ = media.getMediaRenderer()->getDevice()->AsPointer();
        ASSERT_EQ(device_->SetupDevice(), NPT_SUCCESS);

        root_ = std::make_shared<RootScreen>();
        nav_ = std::make_shared<lv::UINavigationController>(root_);
        window().setRootViewController(nav_);
        window().makeKeyAndVisible();
    }
    void TearDown() override {
        // Bar animations and delayed steps end while their screens still exist.
        Advance(5);
        screen_.reset();
        nav_.reset();
        root_.reset();
        lv::RunLoop::main().dispatchPending();
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        LVMediaManager::removeInstance();
        LVMediaManager::setParts({});
        lv::RunLoop::main().dispatchPending();
        lv::RunLoop::main().setClock(nullptr);
    }
    lv::UIWindow& window() { return *lv::UIApplication::sharedApplication().keyWindow(); }

    // Pushes the player with a PlayerMediaInfo, as the pushing screens do.
    LVMediaPlayerController& Open(const std::string& mediaURL, const std::string& title = "Clip") {
        screen_ = std::make_shared<LVMediaPlayerController>();
        screen_->setDicMedia({{"media_url", lv::Value(mediaURL)}, {"title", lv::Value(title)}});
        nav_->pushViewController(screen_, false);
        return *screen_;
    }
    lv::PlayerManager& Manager() { return *screen_->player()->currentPlayerManager(); }
    std::string Variable(const char* name) {
        PLT_Service* s = nullptr;
        device_->FindServiceByName("AVTransport", s);
        NPT_String value;
        if (s) s->GetStateVariableValue(name, value);
        return value.std();
    }
    static lv::Dictionary Item(const std::string& title, const std::string& url) {
        return {{"title", lv::Value(title)}, {"url", lv::Value(url)}};
    }
    // Waits on the real clock for the pipeline, never for a timer.
    bool WaitFor(const std::function<bool()>& done, double s = 15) {
        return lv::RunLoop::main().runUntil(done, lv::seconds(s));
    }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }
    double PlayerSeconds() {
        const auto& player = Manager().player();
        return player ? lv::CMTimeGetSeconds(player->currentTime()) : -1;
    }
    bool Playing() {
        const auto& player = Manager().player();
        return player && player->timeControlStatus() == lv::AVPlayerTimeControlStatus::Playing;
    }

    lv::ManualClock clock_;
    managertest::Log log_ = std::make_shared<std::vector<std::string>>();
    PLT_DeviceHost* device_ = nullptr;
    std::shared_ptr<RootScreen> root_;
    std::shared_ptr<lv::UINavigationController> nav_;
    std::shared_ptr<LVMediaPlayerController> screen_;
    static inline std::string dir_;
    static inline std::unique_ptr<nettest::TestOrigin> origin_;
};

TEST_F(PlayerScreen, LoadsAsTheRenderersDelegateAndHidesTheBarsLater) {
    LVMediaPlayerController& screen = Open(url(shortClip()), "Short");
    EXPECT_EQ(LVMediaManager::shareInstance().getMediaRenderer()->delegate().get(),
              static_cast<LVMediaRendererDelegate*>(&screen));
    EXPECT_EQ(Manager().assetURL(), url(shortClip()));
    EXPECT_EQ(screen.title(), "Short");
    EXPECT_EQ(screen.controlView()->title(), "Short");
    EXPECT_EQ(screen.controlView()->fullScreenMode(), lv::PlayerFullScreenMode::Automatic);
    EXPECT_TRUE(screen.controlView()->fastViewAnimated);
    EXPECT_EQ(screen.controlView()->bottomProgressAlpha(), 0);
    // The placeholder ships with the application.
    EXPECT_TRUE(screen.controlView()->coverImage());
    EXPECT_FALSE(screen.player()->viewControllerDisappear());
    EXPECT_TRUE(nav_->navigationBar().translucent);

    EXPECT_FALSE(nav_->isNavigationBarHidden());
    Advance(1.9);
    EXPECT_FALSE(nav_->isNavigationBarHidden());
    Advance(0.2);
    EXPECT_TRUE(nav_->isNavigationBarHidden());
    EXPECT_TRUE(screen.prefersStatusBarHidden());
    // Touching the overlay shows the controls and, with them, the bar.
    int updates = screen.statusBarUpdates();
    screen.controlView()->hideControlView(false);
    screen.controlView()->showControlView(false);
    EXPECT_FALSE(nav_->isNavigationBarHidden());
    EXPECT_EQ(screen.statusBarUpdates(), updates + 2);

    // The screen goes: its bar is back and opaque, the renderer keeps no delegate.
    nav_->popViewControllerAnimated(false);
    EXPECT_FALSE(nav_->isNavigationBarHidden());
    EXPECT_FALSE(nav_->navigationBar().translucent);
    screen_.reset();
    EXPECT_EQ(LVMediaManager::shareInstance().getMediaRenderer()->delegate(), nullptr);
}

// A controller that stops and pushes the next item at once reaches the screen
// that had the role before (the home screen opens a new player for it), not
// this one on its way out.
TEST_F(PlayerScreen, LeavingHandsTheRendererBackToTheScreenThatHadIt) {
    auto& media = LVMediaManager::shareInstance();
    media.setRendererDelegate(std::weak_ptr<LVMediaRendererDelegate>(root_));
    LVMediaPlayerController& screen = Open(url(shortClip()));
    EXPECT_EQ(media.rendererDelegate().get(), static_cast<LVMediaRendererDelegate*>(&screen));
    screen.OnStop();  // pops the screen, animated
    EXPECT_EQ(media.rendererDelegate().get(), static_cast<LVMediaRendererDelegate*>(root_.get()))
        << "at once, while the screen is still on its way out";
    Advance(1.0);
    screen_.reset();
    EXPECT_EQ(media.rendererDelegate().get(), static_cast<LVMediaRendererDelegate*>(root_.get()));
}

TEST_F(PlayerScreen, PushedVideoAndSongReplaceTheAssetInLandscapeAndWaitForPlay) {
    LVMediaPlayerController& screen = Open(url(shortClip()));
    screen.OnOpenVideo(Item("Long", http(longClip())));
    screen.OnSetAVTransportURI(http(longClip()));
    EXPECT_EQ(Manager().assetURL(), http(longClip()));
    EXPECT_EQ(screen.dicMedia()["media_url"].asString(), http(longClip()));
    EXPECT_EQ(screen.controlView()->title(), "Long");
    EXPECT_EQ(screen.title(), "Long");
    EXPECT_EQ(screen.controlView()->fullScreenMode(), lv::PlayerFullScreenMode::Landscape);
    EXPECT_EQ(Variable("TransportState"), "STOPPED");
    EXPECT_EQ(Variable("CurrentTransportActions"), "Play,Seek");
    // It loads, tells its duration, and does not start before Play.
    ASSERT_TRUE(WaitFor([&] { return Manager().totalTime() > 100; }));
    Advance(0.3);
    EXPECT_EQ(Variable("CurrentMediaDuration"), "0:02:00");
    EXPECT_EQ(Variable("CurrentTrackDuration"), "0:02:00");
    EXPECT_FALSE(Playing());
    EXPECT_EQ(Variable("TransportState"), "STOPPED");

    // A cover on this machine is not read for a controller's push.
    lv::Dictionary songItem = Item("Song", http(song()));
    songItem.set("thumb_url", lv::Value("file:///dev/zero"));
    screen.OnOpenMusic(songItem);
    screen.OnSetAVTransportURI(http(song()));
    EXPECT_EQ(Manager().assetURL(), http(song()));
    EXPECT_EQ(screen.dicMedia()["thumb_url"].asString(), "file:///dev/zero");
    EXPECT_EQ(screen.controlView()->title(), "Song");
    EXPECT_TRUE(screen.controlView()->coverImage());
    EXPECT_EQ(Variable("TransportState"), "STOPPED");
    // A file pushed from the network is not opened.
    screen.OnOpenVideo(Item("Local", url(longClip())));
    EXPECT_EQ(Manager().assetURL(), std::nullopt);
    // The song plays on the fake sink once Play comes.
    screen.OnOpenMusic(Item("Song", http(song())));
    screen.OnPlay();
    EXPECT_EQ(Variable("TransportState"), "PLAYING");
    ASSERT_TRUE(WaitFor([&] { return Playing(); }));
}

TEST_F(PlayerScreen, PushesPlayWhileTheWindowIsUnfocusedButNotWhileMinimized) {
    LVMediaPlayerController& screen = Open(url(shortClip()), "Short");
    // No keyboard focus: still active for the player.
    lv::UIApplication::sharedApplication().setApplicationState(lv::UIApplicationState::Inactive);
    screen.OnOpenVideo(Item("Long", http(longClip())));
    screen.OnSetAVTransportURI(http(longClip()));
    EXPECT_EQ(Manager().assetURL(), http(longClip()));
    EXPECT_EQ(screen.controlView()->title(), "Long");
    screen.OnPlay();
    ASSERT_TRUE(WaitFor([&] { return Playing(); }));

    // Minimized: nothing shown changes.
    lv::UIApplication::sharedApplication().setApplicationState(lv::UIApplicationState::Background);
    screen.OnOpenVideo(Item("Short", http(shortClip())));
    screen.OnSetAVTransportURI(http(shortClip()));
    EXPECT_EQ(Manager().assetURL(), http(longClip()));
    EXPECT_EQ(screen.controlView()->title(), "Long");
    // The transport still hears of the push.
    EXPECT_EQ(Variable("TransportState"), "STOPPED");
}

TEST_F(PlayerScreen, OnlyHttpHttpsAndFileURLsAreOpened) {
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"http://192.0.2.11/a.mp4", true}, {"HTTPS://example.org/a.mp4", true}, {"file:///tmp/a.mp4", true},
        {"rtsp://192.0.2.11/live", false}, {"v4l2:///dev/video0", false},     {"dvb://1", false},
        {"/tmp/a.mp4", false},             {"http:", false},                  {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(lv::PlayerManager::canOpenURL(c.url), c.opens) << c.url;
    // From the network, files of this machine are not reached.
    EXPECT_FALSE(lv::PlayerManager::canOpenURL("file:///dev/zero", true));
    EXPECT_TRUE(lv::PlayerManager::canOpenURL("https://example.org/a.mp4", true));

    for (const char* refused : {"rtsp://192.0.2.11/live", "v4l2:///dev/video0"}) {
        LVMediaPlayerController& screen = Open(refused, "Camera");
        EXPECT_EQ(Manager().assetURL(), std::nullopt) << refused;
        EXPECT_EQ(Manager().player(), nullptr) << refused;
        EXPECT_EQ(screen.controlView()->title(), "Camera");
        EXPECT_TRUE(screen.controlView()->coverImage());
        screen.OnPlay();
        EXPECT_EQ(Manager().player(), nullptr);
        nav_->popViewControllerAnimated(false);
    }
}

TEST_F(PlayerScreen, PlayingPausingAndTheEndAreReported) {
    LVMediaPlayerController& screen = Open(url(shortClip()));
    screen.OnOpenVideo(Item("Short", http(shortClip())));
    screen.OnSetAVTransportURI(http(shortClip()));
    EXPECT_EQ(Variable("TransportState"), "STOPPED");
    EXPECT_EQ(Variable("CurrentTransportActions"), "Play,Seek");
    screen.OnPlay();
    EXPECT_EQ(Variable("TransportState"), "PLAYING");
    EXPECT_EQ(Variable("CurrentTransportActions"), "Pause,Stop,Seek");
    ASSERT_TRUE(WaitFor([&] { return PlayerSeconds() >= 1.0; }));
    Advance(1);
    EXPECT_EQ(Variable("RelativeTimePosition"), "0:00:01");
    EXPECT_EQ(Variable("AbsoluteTimePosition"), "0:00:01");
    EXPECT_EQ(Variable("CurrentTrackDuration"), "0:00:02");
    EXPECT_EQ(Variable("CurrentMediaDuration"), "0:00:02");

    screen.OnPause();
    EXPECT_EQ(Variable("TransportState"), "PAUSED_PLAYBACK");
    EXPECT_EQ(Variable("CurrentTransportActions"), "Play,Stop,Seek");
    EXPECT_EQ(Variable("RelativeTimePosition"), "0:00:01");

    // At the end the controller reads STOPPED, and it stays so: the player
    // waits at the start for the next Play.
    int ends = 0;
    lv::NotificationCenter::defaultCenter().addObserver(this, lv::AVPlayerItemDidPlayToEndTimeNotification,
                                                        [&](const lv::Notification&) { ++ends; });
    screen.OnPlay();
    ASSERT_TRUE(WaitFor([&] { return ends > 0; }));
    lv::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(Variable("TransportState"), "STOPPED");
    EXPECT_EQ(Variable("CurrentTransportActions"), "Play,Seek");
    WaitFor([] { return false; }, 0.5);
    EXPECT_FALSE(Playing());
    EXPECT_EQ(Variable("TransportState"), "STOPPED");
    screen.OnPlay();
    EXPECT_EQ(Variable("TransportState"), "PLAYING");
    ASSERT_TRUE(WaitFor([&] { return Playing() && PlayerSeconds() < 1.5; }));
    EXPECT_EQ(Manager().assetURL(), http(shortClip()));

    screen.OnStop();
    EXPECT_EQ(Variable("TransportState"), "STOPPED");
    EXPECT_EQ(Variable("RelativeTimePosition"), "0:00:00");
}

TEST_F(PlayerScreen, AFailedLoadReadsStoppedWithTheErrorAndPlayKeepsIt) {
    LVMediaPlayerController& screen = Open(url(shortClip()));
    std::string missing = http(dir_ + "/missing.mp4");
    screen.OnOpenVideo(Item("Missing", missing));
    screen.OnSetAVTransportURI(missing);
    ASSERT_TRUE(WaitFor([&] { return Manager().hasFailed(); }));
    EXPECT_EQ(Variable("TransportState"), "STOPPED");
    EXPECT_EQ(Variable("TransportStatus"), "ERROR_OCCURRED");
    EXPECT_EQ(Variable("CurrentTransportActions"), "Stop");
    screen.OnPlay();
    EXPECT_EQ(Variable("TransportState"), "STOPPED");
    EXPECT_FALSE(Playing());
    // The next push clears the error.
    screen.OnOpenVideo(Item("Short", http(shortClip())));
    EXPECT_EQ(Variable("TransportStatus"), "OK");
    // Loaded before the screen goes: GStreamer 1.22's HTTP source (on libsoup
    // 3) can crash or hang in its own session thread when its pipeline is
    // stopped while the first request is still under way, which on a busy
    // machine this test's tear-down did.
    EXPECT_TRUE(WaitFor([&] { return Manager().totalTime() > 0; }, 120));
}

TEST_F(PlayerScreen, LeavingWhilePausedReportsStoppedBeforeTheScreenGoes) {
    LVMediaPlayerController& screen = Open(url(shortClip()));
    screen.OnOpenVideo(Item("Short", http(shortClip())));
    screen.OnPlay();
    screen.OnPause();
    EXPECT_EQ(Variable("TransportState"), "PAUSED_PLAYBACK");
    nav_->popViewControllerAnimated(false);
    EXPECT_EQ(Variable("TransportState"), "STOPPED");
    EXPECT_EQ(Variable("CurrentTransportActions"), "Play");
}

TEST_F(PlayerScreen, SeekVolumeAndMuteReachThePlayer) {
    LVMediaPlayerController& screen = Open(url(longClip()));
    ASSERT_TRUE(WaitFor([&] { return Manager().totalTime() > 100; }));
    screen.OnSeek(90000);
    EXPECT_TRUE(screen.controlView()->isSeekPreviewShown());
    // The position read back from the pipeline once it plays from there.
    ASSERT_TRUE(WaitFor([&] { return Playing() && PlayerSeconds() > 90.2; }));
    EXPECT_LT(PlayerSeconds(), 96.0);
    Advance(1);
    EXPECT_EQ(Variable("RelativeTimePosition").substr(0, 6), "0:01:3");
    EXPECT_EQ(Variable("CurrentTrackDuration"), "0:02:00");
    Advance(1.5);
    EXPECT_FALSE(screen.controlView()->isSeekPreviewShown());

    screen.OnSetVolume(0.35f);
    EXPECT_FLOAT_EQ(Manager().volume(), 0.35f);
    EXPECT_FLOAT_EQ(Manager().player()->volume(), 0.35f);
    screen.OnSetVolume(4.0f);
    EXPECT_FLOAT_EQ(Manager().player()->volume(), 1.0f);
    screen.OnSetMute(true);
    EXPECT_TRUE(Manager().player()->isMuted());
    screen.OnSetMute(false);
    EXPECT_FALSE(Manager().player()->isMuted());
    // A new asset keeps volume and mute.
    screen.OnSetMute(true);
    screen.OnOpenVideo(Item("Short", http(shortClip())));
    ASSERT_TRUE(Manager().player());
    EXPECT_TRUE(Manager().player()->isMuted());
    EXPECT_FLOAT_EQ(Manager().player()->volume(), 1.0f);
}

TEST_F(PlayerScreen, StopAndPhotoPushesLeaveTheScreen) {
    Open(url(shortClip()));
    screen_->OnStop();
    EXPECT_EQ(Manager().assetURL(), std::nullopt);
    Advance(lv::UINavigationController::kDuration + 0.1);
    EXPECT_EQ(nav_->topViewController(), root_.get());

    LVMediaPlayerController& screen = Open(url(shortClip()));
    lv::Dictionary photo = Item("Beach", "http://192.0.2.11/beach.jpg");
    screen.OnOpenPhoto(photo);
    // Popped at once, without animation; the root hears of the photo 0.1 s later.
    EXPECT_EQ(nav_->topViewController(), root_.get());
    EXPECT_FALSE(nav_->isTransitioning());
    EXPECT_TRUE(root_->take().empty());
    Advance(0.05);
    EXPECT_TRUE(root_->take().empty());
    Advance(0.06);
    EXPECT_EQ(root_->take(),
              std::vector<std::string>{"OnOpenPhoto title=Beach url=http://192.0.2.11/beach.jpg"});
    // The other calls change nothing.
    screen.OnNext();
    screen.OnPrevious();
    screen.OnSetPlayMode();
    screen.OnSetVolumeDB();
    screen.OnGetVolumeDBRange();
    screen.OnGetCurrentConnectionInfo();
    EXPECT_EQ(nav_->topViewController(), root_.get());
}

TEST_F(PlayerScreen, BackButtonStopsAndPops) {
    LVMediaPlayerController& screen = Open(url(shortClip()));
    screen.controlView()->backButton().sendActionsForControlEvents(lv::UIControlEventTouchUpInside);
    EXPECT_EQ(Manager().assetURL(), std::nullopt);
    Advance(lv::UINavigationController::kDuration + 0.1);
    EXPECT_EQ(nav_->topViewController(), root_.get());
}

TEST_F(PlayerScreen, FullScreenTurnsThePlayerOverTheWindow) {
    LVMediaPlayerController& screen = Open(url(shortClip()));
    screen.OnOpenVideo(Item("Long", url(longClip())));
    int updates = screen.statusBarUpdates();
    screen.controlView()->fullScreenButton().sendActionsForControlEvents(lv::UIControlEventTouchUpInside);
    EXPECT_TRUE(screen.player()->isFullScreen());
    EXPECT_EQ(screen.statusBarUpdates(), updates + 1);
    EXPECT_EQ(screen.player()->playerView()->superview(), &window());
    lv::CGRect b = window().bounds();
    EXPECT_EQ(screen.player()->playerView()->bounds().size.width, b.size.height);
    EXPECT_FALSE(screen.player()->playerView()->transform().isIdentity());
    screen.controlView()->fullScreenButton().sendActionsForControlEvents(lv::UIControlEventTouchUpInside);
    EXPECT_FALSE(screen.player()->isFullScreen());
    EXPECT_EQ(screen.player()->playerView()->superview(), &screen.view());
    EXPECT_TRUE(screen.player()->playerView()->transform().isIdentity());
}

TEST_F(PlayerScreen, FullScreenEndsWithThePlayer) {
    // However the player goes: a controller's Stop, its back button, a photo push.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        LVMediaPlayerController& screen = Open(url(shortClip()));
        screen.controlView()->fullScreenButton().sendActionsForControlEvents(lv::UIControlEventTouchUpInside);
        ASSERT_TRUE(screen.player()->isFullScreen());
        ASSERT_EQ(lv::UIInspector::findAllByClass(window(), "AVPlayerView").size(), 1u);
        if (way == 0) screen.OnStop();
        if (way == 1) screen.controlView()->backButton().sendActionsForControlEvents(lv::UIControlEventTouchUpInside);
        if (way == 2) screen.OnOpenPhoto(Item("Beach", "http://192.0.2.11/beach.jpg"));
        Advance(lv::UINavigationController::kDuration + 0.2);
        EXPECT_EQ(nav_->topViewController(), root_.get());
        EXPECT_TRUE(lv::UIInspector::findAllByClass(window(), "AVPlayerView").empty());
        EXPECT_TRUE(lv::UIInspector::findAllByClass(window(), "PlayerControlView").empty());
        screen_.reset();
        EXPECT_TRUE(lv::UIInspector::findAllByClass(window(), "AVPlayerView").empty());
    }
}

TEST_F(PlayerScreen, SharedFilesOutsideTheCacheAreCopiedIntoIt) {
    std::string docs = lv::LVDataCenter::docPath();
    std::string cache = lv::LVDataCenter::ourCachePath();
    std::string file = docs + "/clip.mp4";
    std::ofstream(file) << "first";
    auto shared = LVMediaPlayerShare::fileToShare(file);
    ASSERT_TRUE(shared);
    EXPECT_EQ(*shared, cache + "/clip.mp4");
    EXPECT_EQ(Slurp(*shared), "first");
    // A later share takes a free name; the earlier copy stays as it was.
    std::ofstream(file) << "second";
    auto again = LVMediaPlayerShare::fileToShare(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, cache + "/clip-2.mp4");
    EXPECT_EQ(Slurp(*again), "second");
    EXPECT_EQ(Slurp(*shared), "first");

    // What names no file is refused, and the cache folder (and what holds it) stays.
    fs::create_directories(docs + "/folder");
    for (const std::string& odd : {docs + "/folder/", docs + "/folder/..", docs + "/folder/.", docs + "/folder",
                                   cache + "/../x/.."}) {
        SCOPED_TRACE(odd);
        std::string error;
        EXPECT_EQ(LVMediaPlayerShare::fileToShare(odd, &error), std::nullopt);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(Slurp(cache + "/clip.mp4"), "first");
    }
    // A name that only begins like the cache folder is outside it.
    std::string lookalike = cache + "-other/clip.mp4";
    fs::create_directories(cache + "-other");
    std::ofstream(lookalike) << "third";
    EXPECT_EQ(LVMediaPlayerShare::fileToShare(lookalike), cache + "/clip-3.mp4");

    // Files in the cache folder and in "Sharing" are shared as they are.
    std::string inCache = cache + "/other.mp4";
    std::ofstream(inCache) << "cached";
    EXPECT_EQ(LVMediaPlayerShare::fileToShare(inCache), inCache);
    fs::create_directories(docs + "/Sharing");
    std::string inSharing = docs + "/Sharing/shared.mp4";
    std::ofstream(inSharing) << "shared";
    EXPECT_EQ(LVMediaPlayerShare::fileToShare(inSharing), inSharing);
    EXPECT_FALSE(fs::exists(cache + "/shared.mp4"));

    // A file that is gone cannot be shared, and says why.
    std::string error;
    EXPECT_EQ(LVMediaPlayerShare::fileToShare(docs + "/gone.mp4", &error), std::nullopt);
    EXPECT_FALSE(error.empty());
}

TEST_F(PlayerScreen, TheActionButtonSharesWhatPlays) {
    auto tap = [&](const std::string& identifier) {
        lv::UIView* v = lv::UIInspector::findByIdentifier(window(), identifier);
        ASSERT_TRUE(v) << identifier << " not shown in\n" << lv::UIInspector::dump(window());
        lv::UIEventDriver(window()).tap(*v);
        Advance(0.6);
    };
    auto sheet = [&]() -> lv::UIActivityViewController* {
        for (lv::UIViewController* vc : {static_cast<lv::UIViewController*>(screen_.get()),
                                         static_cast<lv::UIViewController*>(nav_.get())})
            if (auto* s = dynamic_cast<lv::UIActivityViewController*>(vc->presentedViewController())) return s;
        return nullptr;
    };

    // A web URL goes to the share sheet; a finished copy ends in the HUD's done state.
    LVMediaPlayerController& web = Open("http://127.0.0.1:9/clip.mp4");
    Advance(0.5);
    web.onBtnAction();
    Advance(0.6);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->activityItems().at(0).text, "http://127.0.0.1:9/clip.mp4");
    tap("Copy");
    EXPECT_FALSE(sheet());
    EXPECT_EQ(lv::UIPasteboard::generalPasteboard().string(), "http://127.0.0.1:9/clip.mp4");
    EXPECT_NE(lv::UIInspector::dump(window()).find("Completed!"), std::string::npos) << "the outcome is shown";
    Advance(3);
    // A cancelled sheet leaves no HUD.
    web.onBtnAction();
    Advance(0.6);
    ASSERT_TRUE(sheet());
    tap("Cancel");
    EXPECT_FALSE(sheet());
    EXPECT_FALSE(web.HUD);
    nav_->popViewControllerAnimated(false);
    Advance(1);

    // A local file outside the cache goes, as its copy, to the document options menu.
    LVMediaPlayerController& file = Open(url(shortClip()));
    Advance(0.5);
    file.onBtnAction();
    // The copy is made behind the HUD; the menu opens once it is there.
    EXPECT_TRUE(file.HUD);
    ASSERT_TRUE(WaitFor([&] { return file.docController != nullptr; }));
    Advance(0.6);
    ASSERT_TRUE(file.docController);
    EXPECT_TRUE(fs::exists(lv::LVDataCenter::ourCachePath() + "/short.mp4"));
    file.docController->dismissMenuAnimated(false);
    Advance(0.6);
    EXPECT_FALSE(file.docController) << "closing the menu lets go of it";
}

TEST_F(PlayerScreen, TransportTimes) {
    EXPECT_EQ(LVMediaPlayerController::TransportTime(0), "0:00:00");
    EXPECT_EQ(LVMediaPlayerController::TransportTime(90.7), "0:01:30");
    EXPECT_EQ(LVMediaPlayerController::TransportTime(3725), "1:02:05");
    EXPECT_EQ(LVMediaPlayerController::TransportTime(-3), "0:00:00");
}

} // namespace
