// The last-played row's resume with a gmediarender on the other host of the
// test LAN: a local file is cast again as the media server's "$/Files" item
// of its stored path (and the renderer fetches and plays it), a web medium
// is given to the renderer by its own address.
#include <gtest/gtest.h>

#include <filesystem>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "home/LVMainViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/LocalNetworkMonitor.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/LVNavigationController.h"
#include "shell/LVTabBarController.h"
#include "shell/SettingsKeys.h"
#include "tests/cast/PeerRendererSupport.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/ServerTestWorld.h"

using kittest::env;
using kittest::Peer;
using kittest::run;

namespace {

// Runs the main run loop while it polls `done`, so timers and network answers keep being
// delivered, and tells whether the condition came true within the time. With a condition that is
// never true it serves as a plain pause.
bool WaitFor(const std::function<bool()>& done, double seconds) {
    return lv::RunLoop::main().runUntil(done, lv::seconds(seconds));
}

TEST(HomeResumePeer, ALocalFileAndAWebMediumAreCastAgain) {
    ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
    // The pid gives access to the other host's network namespace: the curl probe below enters it
    // with nsenter.
    const std::string peerPid = env("LUMIVO_LAN_PEER_PID", "");
    ASSERT_FALSE(peerPid.empty()) << "needs the two-host LAN";
    // Set before the server world and the media manager are first asked for, so that they already
    // find the interface name in the environment.
    setenv("LUMIVO_INTERFACE", "veth0", 1);
    servertest::World::get();
    lv::ScreenModel::apply(lv::DeviceProfile::phone());
    lv::UIApplication::sharedApplication().setApplicationState(lv::UIApplicationState::Active);
    lv::UserDefaults& d = lv::UserDefaults::standard();
    // Both of this app's own roles are off at the start. Of the settings made here,
    // AutoSetRenderer matters most, because the test never selects a renderer itself and later
    // expects one to be chosen.
    d.setBool(false, lv::SettingsKey::WorkAsServer);
    d.setBool(false, lv::SettingsKey::WorkAsRenderer);
    d.setBool(true, lv::SettingsKey::AutoSetRenderer);
    d.setBool(true, lv::SettingsKey::StopBeforePlay);

    kittest::TempDir dir;
    // The uuid finds the renderer in the manager's list, and the port builds the address at which
    // the test questions it directly.
    const std::string uuid = "5c0e1a2b-3d4e-4f50-8a61-7b8c9d0e1f21", port = "49531";
    std::vector<std::unique_ptr<Peer>> peers;
    peers.push_back(std::make_unique<Peer>(peertest::PeerRendererArgv("Resume TV", uuid, port), dir.path() + "/tv.log"));
    ASSERT_TRUE(kittest::rendererReady(*peers.back(), dir.path() + "/tv.log"));
    // A song in the documents folder, and a web origin (python3's http.server).
    std::filesystem::create_directories(dir.path() + "/origin");
    // The song lies under docPath(), and the part after it, /Music/tone.mp3, is exactly what the
    // second record stores as media_url. Its 20 seconds match that record's duration and leave
    // room to start at 4.
    const std::string tone = lv::LVDataCenter::docPath() + "/Music/tone.mp3";
    std::filesystem::create_directories(lv::LVDataCenter::docPath() + "/Music");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=20 -c:a libmp3lame '" + tone +
                           "'").c_str()),
              0);
    // The web copy gets another name, so the address the renderer reports shows which of the two
    // casts it belongs to.
    std::filesystem::copy_file(tone, dir.path() + "/origin/web.mp3");
    // The -u switch keeps Python from buffering its output, since the request log is searched
    // while the server is still running.
    peers.push_back(std::make_unique<Peer>(
        std::vector<std::string>{"/usr/bin/python3", "-u", "-m", "http.server", "8766", "--bind", "192.0.2.10",
                                 "--directory", dir.path() + "/origin"},
        dir.path() + "/origin.log"));
    // The origin answers before anything is given to the renderer.
    for (int i = 0; i < 100; ++i) {
        // The probe runs in the other host's network namespace, so a 200 shows that the renderer's
        // side can reach the origin. With -I curl sends a HEAD request, which leaves no "GET
        // /web.mp3" in the log for the later check to mistake for the renderer's fetch.
        if (run("nsenter -t " + peerPid + " -n curl -sfI --max-time 2 -o /dev/null -w '%{http_code}' "
                "http://192.0.2.10:8766/web.mp3") == "200")
            break;
        WaitFor([] { return false; }, 0.1);
    }

    auto home = std::make_shared<LVMainViewController>();
    auto nav = lv::LVNavigationController::sceneWithRoot(home);
    auto tabs = std::make_shared<lv::LVTabBarController>();
    tabs->setViewControllers({nav});
    lv::UIWindow& window = *lv::UIApplication::sharedApplication().keyWindow();
    window.setRootViewController(tabs);
    window.makeKeyAndVisible();
    LVMediaManager& m = LVMediaManager::shareInstance();
    // Nothing in this test starts the manager by hand, so it waits here until the manager reports
    // itself started.
    ASSERT_TRUE(WaitFor([&] { return m.isStarted(); }, 5));
    ASSERT_GE(peertest::FindRenderer(m, uuid), 0);
    ASSERT_TRUE(WaitFor([&] { return m.hasMediaRenderer(); }, 5)) << "the first renderer is chosen by itself";
    // The transport state is asked of the renderer itself at this address, not read from the app,
    // so the checks show what really arrived there.
    const std::string base = "http://192.0.2.11:" + port;
    std::string uri;

    // A web medium: the renderer is given the address itself.
    d.setObject(lv::Value(lv::Dictionary{{"media_type", lv::Value(3)},
                                         {"title", lv::Value("Web tone")},
                                         {"media_url", lv::Value("http://192.0.2.10:8766/web.mp3")}}),
                lv::SettingsKey::lastPlayedMedia);
    // The record must be stored before this call, which takes no argument and resumes whatever
    // lastPlayedMedia holds.
    home->playLastPlayedMedia();
    // The comparison is for the whole address, so one that led through the app's own media server
    // would not pass. `uri` lives outside the lambda to let a failure print the last answer.
    EXPECT_TRUE(WaitFor([&] {
        uri = kittest::askTransport(base, "GetMediaInfo", "CurrentURI");
        return uri == "http://192.0.2.10:8766/web.mp3";
    }, 15)) << uri;
    // A matching CurrentURI only shows that the address was handed over; the GET in the origin's
    // log shows that the medium was fetched too.
    EXPECT_TRUE(WaitFor([&] {
        return kittest::slurp(dir.path() + "/origin.log").find("GET /web.mp3") != std::string::npos;
    }, 15)) << "the renderer never fetched the web medium: " << kittest::slurp(dir.path() + "/origin.log")
        << kittest::slurp(dir.path() + "/tv.log");

    // A local file: the server's item of "$/Files" and the stored path, from its position.
    d.setObject(lv::Value(lv::Dictionary{{"media_type", lv::Value(3)},
                                         {"title", lv::Value("Tone")},
                                         {"media_url", lv::Value("/Music/tone.mp3")},
                                         {"duration", lv::Value(20)},
                                         {"position", lv::Value(4)}}),
                lv::SettingsKey::lastPlayedMedia);
    home->playLastPlayedMedia();
    // Read without running the loop in between, so the stored position of 4 has to reach the
    // control view before playLastPlayedMedia() returns.
    EXPECT_EQ(LVControlView::sharedInstance()->mediaInfo().get("start_pos").asDouble(), 4.0);
    // In the URL %25 stands for a percent sign, and the stored path follows /Files unchanged. The
    // previous cast left web.mp3 as the URI, so this cannot pass on the old value.
    EXPECT_TRUE(WaitFor([&] {
        uri = kittest::askTransport(base, "GetMediaInfo", "CurrentURI");
        return uri.find("/%25/Files/Music/tone.mp3") != std::string::npos;
    }, 15)) << uri;
    // Calling rfind with position 0 tests for a prefix: the host must be this machine, while the
    // port is left open.
    EXPECT_EQ(uri.rfind("http://192.0.2.10:", 0), 0u) << uri;
    std::string state;
    EXPECT_TRUE(WaitFor([&] {
        state = kittest::askTransport(base, "GetTransportInfo", "CurrentTransportState");
        return state == "PLAYING";
    }, 15)) << state;

    // Playback is stopped while the renderer still runs, and the pause lets the loop deal with
    // what follows. The scenes and the manager go next, and the peer processes last, so nothing
    // loses its partner while still in use.
    m.stopMedia();
    WaitFor([] { return false; }, 0.5);
    home.reset();
    lv::UIApplication::sharedApplication().disconnectAllScenes();
    lv::LocalNetworkMonitor::localWiFi().stopNotifier();
    LVMediaManager::removeInstance();
    peers.clear();
}

} // namespace
