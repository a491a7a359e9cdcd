// The home screen's service life in the test LAN: the stack started when
// the screen loads, the built-in server announced, gmediarender and minidlna
// arriving on the other host (notices, the device-count line, the automatic
// renderer choice), our link going down and up, the background and the
// foreground, the idle picture and the watch's restart request.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "cast/LVMediaManager.h"
#include "cast/LVWKHelper.h"
#include "cast/PLT_MediaCtrlPoint.h"
#include "cast/screens/LVControlView.h"
#include "library/LVAssetHelper.h"
#include "home/LVMainViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/media/AudioServices.h"
#include "platform/net/LocalNetworkMonitor.h"
#include "platform/ui/DrawnNoticeBannerPresenter.h"
#include "platform/ui/NoticeBanner.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImpactFeedbackGenerator.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVHelper.h"
#include "shell/NotificationNames.h"
#include "shell/SettingsKeys.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/platform/watch/CompanionProcess.h"
#include "platform/watch/WCSession.h"
#include "tests/server/ServerTestWorld.h"

using kittest::env;
using kittest::Peer;
using kittest::run;
using kittest::slurp;

namespace {

// Network events and timers are handled while the main loop runs, so waiting must go through it; a
// plain sleep would hold them back. The result tells whether the condition came true in time.
bool WaitFor(const std::function<bool()>& done, double seconds) {
    return lv::RunLoop::main().runUntil(done, lv::seconds(seconds));
}
void Pump(double seconds) { WaitFor([] { return false; }, seconds); }

// A test calls ShowHome first, then adds peers on the other host with Renderer and MediaServer and
// watches the line and the notices. Its observer counts service starts in starts_, which is how
// restarts are told apart.
class HomePeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        // The peer host is a network namespace, reached through the process with this pid. Without
        // it nsenter has no target, so the test stops here.
        peerPid_ = env("LUMIVO_LAN_PEER_PID", "");
        ASSERT_FALSE(peerPid_.empty()) << "needs the two-host LAN";
        iface_ = env("LUMIVO_LAN_PEER_IFACE", "veth1");
        // Set before the stack starts, so that it works on our end of the link.
        setenv("LUMIVO_INTERFACE", "veth0", 1);
        servertest::World::get();
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        lv::UserDefaults& d = lv::UserDefaults::standard();
        // Settings persist between tests, so each one this test relies on is set here.
        // AutoSetRenderer is what later makes the first renderer the selected one.
        d.setBool(true, lv::SettingsKey::WorkAsServer);
        d.setBool(false, lv::SettingsKey::WorkAsRenderer);
        d.setBool(true, lv::SettingsKey::AutoSetRenderer);
        d.setBool(false, lv::SettingsKey::StopOnQuit);
        lv::UIApplication::sharedApplication().setApplicationState(lv::UIApplicationState::Active);
        // Registered before the screen exists, so the start made while it loads is counted too.
        // The handler captures this, so TearDown has to remove it.
        lv::NotificationCenter::defaultCenter().addObserver(this, lv::NotificationName::ServiceStart,
                                                            [this](const lv::Notification&) { ++starts_; });
        lv::NoticeBanner::defaultPresenter().clear();
        lv::LVHelper::resetNotifyLimit();
    }
    void TearDown() override {
        lv::NotificationCenter::defaultCenter().removeObserver(this);
        // A test that failed while the link was down would otherwise leave it down for the next
        // one.
        std::system("ip link set veth0 up");
        lv::LocalNetworkMonitor::localWiFi().stopNotifier();
        LVMediaManager::removeInstance();
        // The peers end after our stack is gone, so their goodbyes no longer reach it.
        peers_.clear();
    }
    // Runs gmediarender inside the peer's network namespace: the nsenter words go in front of the
    // command and the fixed port at its end. The port also names the log. A failed ASSERT leaves
    // just this helper, not the calling test.
    void Renderer(const std::string& name, const std::string& uuid, const std::string& port) {
        std::string log = dir_.path() + "/" + port + ".log";
        std::vector<std::string> argv = kittest::gmediarender(name, uuid, iface_);
        argv.insert(argv.begin(), {"nsenter", "-t", peerPid_, "-n"});
        argv.insert(argv.end(), {"-p", port});
        peers_.push_back(std::make_unique<Peer>(argv, log));
        ASSERT_TRUE(kittest::rendererReady(*peers_.back(), log));
    }
    void MediaServer(const std::string& name, const std::string& port, const std::string& uuid) {
        const std::string base = dir_.path() + "/" + port;
        std::filesystem::create_directories(base + "/media");
        std::filesystem::create_directories(base + "/db");
        std::ofstream(base + "/media/note.txt") << "x";
        // The stream is a temporary, so the configuration is complete on disk before the daemon
        // starts below.
        std::ofstream(base + "/minidlna.conf") << "media_dir=" << base << "/media\n"
                                               << "db_dir=" << base << "/db\n"
                                               << "log_dir=" << base << "\n"
                                               << "port=" << port << "\n"
                                               << "network_interface=" << iface_ << "\n"
                                               << "friendly_name=" << name << "\n"
                                               << "uuid=" << uuid << "\n"
                                               << "inotify=no\n";
        // -d keeps minidlnad in the foreground, so the Peer holds the real process and can end it.
        // -R rebuilds the database, and separate pid files let two servers run side by side.
        // Readiness is not awaited here; LineReads does that.
        peers_.push_back(std::make_unique<Peer>(
            std::vector<std::string>{"nsenter", "-t", peerPid_, "-n", "minidlnad", "-f", base + "/minidlna.conf",
                                     "-d", "-R", "-P", base + "/minidlna.pid"},
            base + "/minidlna.log"));
    }
    // Waits for the device-count line, searching again now and then.
    bool LineReads(const std::string& text, double seconds = 40) {
        // Waits in slices of three seconds and searches again after each one that fails, since a
        // UDP announcement can be lost. With the default of 40 the slices start at 0, 3 and so on
        // up to 39, so 14 of them take up to 42 seconds.
        for (double waited = 0; waited < seconds; waited += 3) {
            if (WaitFor([&] { return home_->infoLabel() && home_->infoLabel()->text() == text; }, 3)) return true;
            // The manager is fetched anew each time, as the instance may have been replaced, and a
            // stopped stack is not asked to search.
            if (LVMediaManager::shareInstance().isStarted()) LVMediaManager::shareInstance().DiscoverOnce();
        }
        return false;
    }
    // Looks through all notices shown since the last clear, not just the newest, so an earlier one
    // with the same title and icon would also count.
    bool Noticed(const std::string& title, const std::string& icon) {
        return WaitFor([&] {
            for (const auto& b : lv::NoticeBanner::defaultPresenter().shown())
                if (b.title == title && b.iconName == icon) return true;
            return false;
        }, 5);
    }
    void ShowHome() {
        home_ = std::make_shared<LVMainViewController>();
        nav_ = std::make_shared<lv::UINavigationController>(home_);
        lv::UIWindow& window = *lv::UIApplication::sharedApplication().keyWindow();
        window.setRootViewController(nav_);
        window.makeKeyAndVisible();
        Pump(0.2);
        ASSERT_TRUE(home_->isViewLoaded());
    }

    kittest::TempDir dir_;
    std::string peerPid_, iface_;
    std::vector<std::unique_ptr<Peer>> peers_;
    std::shared_ptr<LVMainViewController> home_;
    std::shared_ptr<lv::UINavigationController> nav_;
    // Counts the ServiceStart notifications. The long test expects 1 after loading, 2 after the
    // link returns, 3 after StopOnQuit and 4 after an expired background task.
    int starts_ = 0;
};

// One long story in which each step builds on the state the one before left: peers, selected
// renderer, settings and the count of starts. Moving a step changes what the later ones may
// expect.
TEST_F(HomePeer, ServiceLifeWithPeersLinkAndBackground) {
    ShowHome();
    LVMediaManager* m = &LVMediaManager::shareInstance();
    // Started at load, wired on appearing: the server, no renderer, the panel as the control point's delegate.
    EXPECT_EQ(starts_, 1);
    ASSERT_TRUE(m->isStarted());
    EXPECT_TRUE(m->serverAdded());
    // WorkAsRenderer was switched off in SetUp, so just the server is there.
    EXPECT_FALSE(m->rendererAdded());
    EXPECT_EQ(m->getMediaCtrlPoint()->getDelegate(), home_->controlPanel);
    EXPECT_EQ(home_->controlPanel->viewController(), home_.get());
    EXPECT_TRUE(lv::UIApplication::sharedApplication().idleTimerDisabled);
    // Appearing with no clusters loaded the photo lists (nullptr until a load).
    EXPECT_TRUE(WaitFor([] { return lv::LVAssetHelper::sharedInstance().smartAlbumPhotos() != nullptr; }, 20));

    // The built-in server as others see it.
    const std::string ours = *m->ourServerName();
    // rfind from position 0 tries that one place, so a result of 0 means that the name begins with
    // the prefix.
    EXPECT_EQ(ours.rfind("Lumivo: ", 0), 0u) << ours;
    // Asked from the peer's namespace, so the answer has to cross the link. The outer timeout of 8
    // seconds ends the tool if its own 6 do not.
    std::string seen = run("nsenter -t " + peerPid_ + " -n timeout 8 gssdp-discover -i " + iface_ +
                           " -t urn:schemas-upnp-org:device:MediaServer:1 --timeout=6 2>&1");
    std::smatch at;
    // The group takes the description's address up to the next white space. The match keeps
    // iterators into seen, so that string must stay unchanged while the match is used.
    ASSERT_TRUE(std::regex_search(seen, at, std::regex("Location: (http://192\\.0\\.2\\.10:[0-9]+/[^\\s]*)"))) << seen;
    EXPECT_NE(run("curl -s --max-time 5 " + std::string(at[1])).find("<friendlyName>" + ours + "</friendlyName>"),
              std::string::npos);
    // Our own server: no notice, but the line.
    ASSERT_TRUE(LineReads("0 server found, 0 renderer found"));
    // Checked after the line has appeared. That line reads 0 servers although ours is running, so
    // our own is not counted.
    EXPECT_TRUE(lv::NoticeBanner::defaultPresenter().shown().empty());

    // A companion watch on the default session.
    LVWKHelper::sharedInstance().initWCSession();
    // The process connects to the session's socket, so the session is set up first.
    watchtest::CompanionProcess companion(lv::WCSession::defaultSession().socketPath());
    companion.hello();
    ASSERT_TRUE(WaitFor([] { return lv::WCSession::defaultSession().isReachable(); }, 10));
    // Takes the companion's next event with this text, waiting up to ten seconds, and tells
    // whether one came.
    auto told = [&](const std::string& msg) {
        return companion
            .next([&](const lv::Value& v) { return v["kind"].asString() == "event" && v["body"]["msg"].asString() == msg; },
                  10)
            .has_value();
    };

    // A renderer arrives: its notice, the vibration, the line, and it becomes the selected one.
    lv::SystemSounds::clearPlayed();
    Renderer("Home Player", "6c1d2e3f-4051-4263-9b74-8c9d0e1f2a01", "49494");
    ASSERT_TRUE(LineReads("0 server found, 1 renderer found"));
    EXPECT_TRUE(Noticed("Home Player found", "renderer"));
    EXPECT_TRUE(told("rendererAdded"));
    EXPECT_TRUE(told("serviceChanged"));
    // Nobody picks a renderer in this test; the automatic choice has to do it.
    ASSERT_TRUE(WaitFor([&] { return m->hasMediaRenderer(); }, 5));
    EXPECT_EQ(m->currentRenderer()->stringForKey("uuid"), "6c1d2e3f-4051-4263-9b74-8c9d0e1f2a01");
    bool vibrated = false;
    // Other sounds may have been played as well, so one vibration among them is enough.
    for (const auto& p : lv::SystemSounds::played()) vibrated |= p.sound == lv::kSystemSoundID_Vibrate;
    EXPECT_TRUE(vibrated);
    // A second renderer, with a long name: cut on a phone; the first stays selected.
    lv::LVHelper::resetNotifyLimit();
    // The limit was reset just before, as it could otherwise hold back a notice that follows
    // another so soon.
    Renderer("Living room television upstairs", "6c1d2e3f-4051-4263-9b74-8c9d0e1f2a02", "49495");
    ASSERT_TRUE(LineReads("0 server found, 2 renderers found"));
    // The name has 31 characters; the first 24 are kept and "..." is added.
    EXPECT_TRUE(Noticed("Living room television u... found", "renderer"));
    EXPECT_EQ(m->currentRenderer()->stringForKey("uuid"), "6c1d2e3f-4051-4263-9b74-8c9d0e1f2a01");
    // It leaves again (gmediarender says byebye as it ends).
    lv::LVHelper::resetNotifyLimit();
    // Destroys the last peer added, which is the second renderer, and so ends its process.
    peers_.pop_back();
    ASSERT_TRUE(LineReads("0 server found, 1 renderer found"));
    EXPECT_TRUE(Noticed("Living room television u... left", "info"));
    EXPECT_EQ(m->currentRenderer()->stringForKey("uuid"), "6c1d2e3f-4051-4263-9b74-8c9d0e1f2a01");
    // The same identity and port as before, so this is the old device coming back and not a third
    // one.
    Renderer("Living room television upstairs", "6c1d2e3f-4051-4263-9b74-8c9d0e1f2a02", "49495");
    ASSERT_TRUE(LineReads("0 server found, 2 renderers found"));
    // Two media servers.
    // Each has an identity of its own (minidlna would take the link's address for both).
    MediaServer("Home Media One", "8200", "7d2e3f40-5162-4374-8a85-9d0e1f2a3b01");
    MediaServer("Home Media Two", "8201", "7d2e3f40-5162-4374-8a85-9d0e1f2a3b02");
    ASSERT_TRUE(LineReads("2 servers found, 2 renderers found")) << home_->infoLabel()->text();

    // The link goes: the stack is discarded and the line says why.
    ASSERT_EQ(std::system("ip link set veth0 down"), 0);
    std::string noWifi = lv::NSLocalizedString("MSG_NO_WIFI");
    // Fills the message's %@ placeholder with the app's name, as the screen does. A text without
    // the placeholder would make replace throw.
    noWifi.replace(noWifi.find("%@"), 2, lv::Bundle::mainBundle().displayName());
    ASSERT_TRUE(WaitFor([&] { return home_->infoLabel()->text() == noWifi; }, 10)) << home_->infoLabel()->text();
    // The stack was discarded, so the old pointer must not be used any more.
    m = &LVMediaManager::shareInstance();
    EXPECT_FALSE(m->isStarted());
    // It comes back: started and wired again.
    ASSERT_EQ(std::system("ip link set veth0 up"), 0);
    ASSERT_TRUE(WaitFor([&] { return starts_ == 2; }, 10));
    m = &LVMediaManager::shareInstance();
    EXPECT_TRUE(m->serverAdded());
    EXPECT_EQ(m->getMediaCtrlPoint()->getDelegate(), home_->controlPanel);
    // The peers kept running while the link was down, but the new stack knows none of them and has
    // to find all four again.
    ASSERT_TRUE(LineReads("2 servers found, 2 renderers found")) << home_->infoLabel()->text();

    // Something plays on the selected renderer, as a screen casts it.
    ASSERT_TRUE(WaitFor([&] { return LVMediaManager::shareInstance().hasMediaRenderer(); }, 10));
    // With only errors printed, empty output means success. Sixty seconds of sound leave it
    // playing while the background checks below run.
    ASSERT_EQ(run("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=60 -c:a libmp3lame -b:a 64k '" +
                  lv::Sandbox::documentsPath() + "/long.mp3' 2>&1"),
              "");
    std::shared_ptr<LVControlView> panel = home_->controlPanel;
    // The panel is prepared in the order a casting screen uses: a new item, its details, the
    // coming play, and then the manager opens the file. The file just written to Documents is
    // named by its path on our server.
    panel->willSetMediaItem();
    panel->setTitle("long");
    panel->setMediaType(lv::MediaType::Music);
    panel->setMediaDuration(60);
    panel->willPlayMediaItem();
    LVMediaManager::shareInstance().OpenAndPlayMediaFile(
        lv::Dictionary{{"svrPath", lv::Value("$/Files/long.mp3")}, {"duration", lv::Value(60.0)}});
    // True once the renderer's state has come back over the network, hence the long wait.
    ASSERT_TRUE(WaitFor([&] { return panel->isPlaying(); }, 20));
    lv::UIApplication& app = lv::UIApplication::sharedApplication();
    // In the background without "StopOnQuit" the silent player keeps us running while the TV plays.
    app.setApplicationState(lv::UIApplicationState::Background);
    // An ASSERT, because the next line uses the player.
    ASSERT_TRUE(panel->silentAudioPlayer);
    EXPECT_TRUE(panel->silentAudioPlayer->isPlaying());
    EXPECT_TRUE(LVMediaManager::shareInstance().isStarted());
    app.setApplicationState(lv::UIApplicationState::Active);
    EXPECT_TRUE(LVMediaManager::shareInstance().isStarted());

    // Background with "StopOnQuit": the stack stops, a medium haptic; the foreground restarts it.
    lv::UserDefaults::standard().setBool(true, lv::SettingsKey::StopOnQuit);
    lv::UIImpactFeedbackGenerator::clearFiredImpacts();
    app.setApplicationState(lv::UIApplicationState::Background);
    // Checked without running the loop, so the stop has to happen within the state change itself.
    EXPECT_FALSE(LVMediaManager::shareInstance().isStarted());
    EXPECT_FALSE(panel->isPlaying());
    EXPECT_EQ(lv::UIImpactFeedbackGenerator::firedImpacts(),
              std::vector<lv::UIImpactFeedbackStyle>{lv::UIImpactFeedbackStyle::Medium});
    // With the stack stopped there is nothing to keep alive, so no background task may be left.
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
    app.setApplicationState(lv::UIApplicationState::Active);
    // The restart is not immediate: right after the return the stack is still down, and the start
    // comes when the loop runs.
    EXPECT_FALSE(LVMediaManager::shareInstance().isStarted());
    ASSERT_TRUE(WaitFor([&] { return starts_ == 3; }, 5));
    EXPECT_TRUE(LVMediaManager::shareInstance().serverAdded());

    // Without it: a background task that never expires by itself, ended on return.
    lv::UserDefaults::standard().setBool(false, lv::SettingsKey::StopOnQuit);
    app.setApplicationState(lv::UIApplicationState::Background);
    EXPECT_TRUE(LVMediaManager::shareInstance().isStarted());
    EXPECT_NE(home_->backgroundTaskID(), lv::UIBackgroundTaskInvalid);
    // Gives the loop time to run, so the count below shows a task that stays and not one that ends
    // at once.
    Pump(0.5);
    EXPECT_EQ(app.backgroundTaskCount(), 1u);
    app.setApplicationState(lv::UIApplicationState::Active);
    EXPECT_EQ(home_->backgroundTaskID(), lv::UIBackgroundTaskInvalid);
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
    // Its expiry stops the stack; the next foreground restarts it.
    app.setApplicationState(lv::UIApplicationState::Background);
    // Plays the system's part when background time runs out, which calls the task's expiry
    // handler.
    app.expireBackgroundTasks();
    EXPECT_FALSE(LVMediaManager::shareInstance().isStarted());
    app.setApplicationState(lv::UIApplicationState::Active);
    ASSERT_TRUE(WaitFor([&] { return starts_ == 4; }, 5));

    // "WorkAsRenderer" turned on: the next wiring adds the renderer once, with us as its delegate; off: removed.
    lv::UserDefaults::standard().setBool(true, lv::SettingsKey::WorkAsRenderer);
    // Called directly, so the changed setting takes effect without a restart.
    home_->serviceInit();
    LVMediaRenderer* renderer = LVMediaManager::shareInstance().getMediaRenderer();
    ASSERT_TRUE(renderer);
    home_->serviceInit();
    // The same pointer after a second call shows that wiring twice does not make a second
    // renderer.
    EXPECT_EQ(LVMediaManager::shareInstance().getMediaRenderer(), renderer);
    lv::UserDefaults::standard().setBool(false, lv::SettingsKey::WorkAsRenderer);
    home_->serviceInit();
    EXPECT_FALSE(LVMediaManager::shareInstance().rendererAdded());

    // The watch asks for a restart later: after half a second the stack starts again.
    Pump(1.5);
    const int base = starts_;
    lv::NotificationCenter::defaultCenter().postNotificationName(lv::NotificationName::tryEnterForeground,
                                                                 lv::Value("resetLater"));
    // The observer has already been called at this point, so an unchanged count shows that the
    // restart was put off.
    EXPECT_EQ(starts_, base);
    ASSERT_TRUE(WaitFor([&] { return starts_ == base + 1; }, 5));
    lv::NotificationCenter::defaultCenter().postNotificationName(lv::NotificationName::tryEnterForeground,
                                                                 lv::Value("other"));
    // Twice the half second of the delayed restart, so a start caused by "other" would have shown
    // by now.
    Pump(1.0);
    EXPECT_EQ(starts_, base + 1);

    // A device notice sliding over the refresh button lets a person's tap
    // through: the stack restarts.
    {
        // Lives just in this block while the shared banner uses it by pointer, so the presenter is
        // set back to null before the block ends.
        lv::DrawnNoticeBannerPresenter drawn;
        lv::NoticeBanner::setPresenter(&drawn);
        lv::LVHelper::resetNotifyLimit();
        lv::LVHelper::showNotify("Probe TV found", std::string("renderer"));
        ASSERT_TRUE(WaitFor([&] { return drawn.bannerView() != nullptr; }, 5));
        // Gives the notice time to slide in; the frame is measured after this.
        Pump(0.3);
        lv::UIWindow& w = *lv::UIApplication::sharedApplication().keyWindow();
        lv::UIView* refresh = lv::UIInspector::findByIdentifier(w, "RefreshButton");
        ASSERT_NE(refresh, nullptr);
        // A null target converts the button's rectangle to window coordinates, so that it can be
        // compared with the notice's frame.
        lv::CGRect r = refresh->convertRectToView(refresh->bounds(), nullptr), n = drawn.bannerView()->frame();
        // Two rectangles overlap when on both axes each begins before the other ends. Touching is
        // not enough: a notice that ends at y 60 does not cover a button that begins at 60.
        // Without an overlap the tap below would prove nothing.
        ASSERT_TRUE(r.minX() < n.maxX() && n.minX() < r.maxX() && r.minY() < n.maxY() && n.minY() < r.maxY())
            << "the notice does not pass over the button";
        const int before = starts_;
        lv::UIEventDriver(w).tap(*refresh);
        // The notice must still be there after the tap, or the button may have been free when it
        // was hit.
        EXPECT_NE(drawn.bannerView(), nullptr) << "the notice was gone before the tap";
        EXPECT_TRUE(WaitFor([&] { return starts_ == before + 1; }, 10));
        lv::NoticeBanner::setPresenter(nullptr);
    }

    // The idle time-out in portrait: the picture, gone with a tap.
    lv::NotificationCenter::defaultCenter().postNotificationName(lv::NotificationName::AppTimeOut);
    // Checked straight after posting, so the observer has to put the picture up within the call.
    ASSERT_TRUE(home_->fullScreenImageView());
    EXPECT_TRUE(home_->fullScreenImageView()->superview());
    EXPECT_TRUE(home_->fullScreenImageView()->image());  // the launch picture
    home_->onImageViewTapped();
    EXPECT_FALSE(home_->fullScreenImageView());
    // In landscape nothing.
    lv::UIWindow& window = *lv::UIApplication::sharedApplication().keyWindow();
    app.rotateInterface(window, lv::UIInterfaceOrientation::LandscapeLeft);
    // The turn needs time to finish before the time-out is posted, so that the screen is judged in
    // landscape.
    Pump(0.6);
    lv::NotificationCenter::defaultCenter().postNotificationName(lv::NotificationName::AppTimeOut);
    EXPECT_FALSE(home_->fullScreenImageView());
    // The application object outlives this test, so the orientation is put back.
    app.rotateInterface(window, lv::UIInterfaceOrientation::Portrait);
    Pump(0.6);
}

// These are static functions of the screen, so neither the fixture nor the LAN is needed.
TEST(HomeText, DisplayNamesAndTheDeviceLine) {
    EXPECT_EQ(LVMainViewController::DisplayName("Living room television upstairs", true),
              "Living room television u...");
    // With false the same 31 characters stay whole.
    EXPECT_EQ(LVMainViewController::DisplayName("Living room television upstairs", false),
              "Living room television upstairs");
    // Exactly 24 characters, the longest name that is left alone.
    EXPECT_EQ(LVMainViewController::DisplayName("Exactly twenty-four char", true), "Exactly twenty-four char");
    // Characters, not bytes.
    EXPECT_EQ(LVMainViewController::DisplayName("Télévision du salon, étage 2", true), "Télévision du salon, éta...");
    EXPECT_EQ(LVMainViewController::DevicesInfo(1, 1), "1 server found, 1 renderer found");
    // The plural starts at two; zero takes the singular, as the next check shows.
    EXPECT_EQ(LVMainViewController::DevicesInfo(2, 1), "2 servers found, 1 renderer found");
    // A count below zero reads as 0.
    EXPECT_EQ(LVMainViewController::DevicesInfo(-1, 3), "0 server found, 3 renderers found");
}

} // namespace
