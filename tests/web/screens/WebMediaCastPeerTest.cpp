// Casting detected media to gmediarender on the other host of the test LAN,
// with the origin there too: "Play" makes the renderer fetch the page's own
// address; "Download and Play" relays it through our media server, which
// fetches it in ranges with the page's user agent. The browser screen runs
// without a display on the real main loop and media manager.
#include <gtest/gtest.h>

#include <filesystem>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIWindow.h"
#include "server/LVProxyManager.h"
#include "shell/LVNavigationController.h"
#include "shell/SettingsKeys.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/cast/PeerRendererSupport.h"
#include "tests/server/ServerTestWorld.h"
#include "tests/web/screens/RuleOriginSupport.h"
#include "web/screens/LVWebMediaViewController.h"
#include "web/screens/WebBrowserSettings.h"

namespace lv::test {
namespace {

namespace fs = std::filesystem;

// The renderer is launched under this id and FindRenderer looks it up again by the same id, so
// both uses must share one value.
constexpr const char* kUuid = "3f6c1e2a-7b8d-4c5e-9f01-a2b3c4d5e6f7";
// Kept as text because it goes into the renderer's command line and into the control address that
// rendererAsk builds.
constexpr const char* kRendererPort = "49496";

struct Opener : UIViewController {};

// Waits by running the main loop, so work posted to it goes on meanwhile. With a predicate that
// stays false it is simply a timed run of the loop, which is how the pauses below are made.
bool waitFor(const std::function<bool()>& done, double s) { return RunLoop::main().runUntil(done, seconds(s)); }

// What gmediarender says it plays (GetMediaInfo's CurrentURI) and whether it plays.
std::string rendererAsk(const std::string& action) {
    // The service type appears twice, as the namespace in the body and as the first half of the
    // SOAPACTION header, and the two must agree for the action to be accepted.
    const std::string type = "urn:schemas-upnp-org:service:AVTransport:1";
    // The body goes through a file so that its double quotes need no escaping in the shell
    // command. The unnamed stream is closed at the end of its statement, so the text is on disk
    // before curl reads it. Each call overwrites the same file, so calls must not overlap.
    const std::string file = servertest::World::get().base + "/web-soap.xml";
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
                           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:"
                        << action << " xmlns:u=\"" << type << "\"><InstanceID>0</InstanceID></u:" << action
                        << "></s:Body></s:Envelope>";
    // The answer comes back as raw XML that the callers search as text. The five second limit
    // bounds how long a silent renderer can hold up the main thread.
    return kittest::run("curl -s --max-time 5 -H 'Content-Type: text/xml; charset=\"utf-8\"' -H 'SOAPACTION: \"" +
                        type + "#" + action + "\"' --data-binary @" + file + " http://" +
                        kittest::env("LUMIVO_LAN_PEER_ADDR", "192.0.2.11") + ":" + kRendererPort +
                        "/upnp/control/rendertransport1");
}

// Serves as the predicate of waitFor, so the loop runs nested: 0.3 s of loop time, then one
// blocking question. The brackets in ">PLAYING<" make the match cover the whole text of an
// element.
bool playing() {
    bool is = false;
    // curl blocks: the relay's callbacks run on this loop meanwhile.
    waitFor([] { return false; }, 0.3);
    is = rendererAsk("GetTransportInfo").find(">PLAYING<") != std::string::npos;
    return is;
}

TEST(WebMediaCastPeerTest, PlayAndDownloadAndPlayReachTheRenderer) {
    // An unset variable fails here too, since ASSERT_STREQ takes a null pointer as different from
    // "1".
    ASSERT_STREQ(std::getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
    auto& world = servertest::World::get();
    ScreenModel::apply(DeviceProfile::phone());
    UserDefaults::standard().setBool(false, SettingsKey::StopBeforePlay);
    // This user agent is the marker that later tells the relay's requests from the renderer's own
    // in the origin's log.
    UserDefaults::standard().setObject(Value("LumivoTest/1.0 (WebView)"), SettingsKey::WebViewUserAgent);
    WebBrowserSettings::shared().DefaultHomePage = "";
    WebBrowserSettings::shared().DefaultHomePageChina = "";

    const std::string dir = world.base + "/web-peer-origin";
    fs::create_directories(dir);
    // Both lavfi sources are endless, so "-t 20" sets the length. "+faststart" puts the index at
    // the front of the file, so a player can begin before it has the end.
    ASSERT_EQ(std::system(("ffmpeg -y -v error -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine -t 20 "
                           "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -movflags +faststart '" +
                           dir + "/clip.mp4'")
                              .c_str()),
              0);
    RuleOrigin origin;
    std::string error;
    // nsenter with "-n" changes only the network namespace. The origin listens at the peer's
    // address but still shares this file system, so its folder and request log can be used here by
    // path.
    ASSERT_TRUE(origin.start(dir, dir + "/requests.log", error, kittest::env("LUMIVO_LAN_PEER_ADDR", "192.0.2.11"),
                             {"/usr/bin/nsenter", "-t", kittest::env("LUMIVO_LAN_PEER_PID", ""), "-n"}))
        << error;
    kittest::Peer renderer(peertest::PeerRendererArgv("Web Peer", kUuid, kRendererPort), world.base + "/gmr-web.log");
    ASSERT_TRUE(renderer.started());
    ASSERT_TRUE(kittest::rendererReady(renderer, world.base + "/gmr-web.log"));

    LVMediaManager& m = LVMediaManager::shareInstance();
    m.start();
    ASSERT_TRUE(m.isStarted());
    m.addServer();
    UIStoryboard::removeAll();
    LVWebMediaViewController::registerScene();
    auto browser = std::dynamic_pointer_cast<LVWebMediaViewController>(
        UIStoryboardLumivo::miscStoryboard().instantiateViewControllerWithIdentifier("wkWebMediaView"));
    auto nav = LVNavigationController::sceneWithRoot(std::make_shared<Opener>());
    UIWindow& window = *UIApplication::sharedApplication().keyWindow();
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    nav->pushViewController(browser, false);
    ASSERT_TRUE(waitFor([&] { return browser->isViewLoaded(); }, 5));
    // FindRenderer gives an index into the manager's renderers, and a negative one means that the
    // renderer was not found.
    const int index = peertest::FindRenderer(m, kUuid);
    ASSERT_GE(index, 0);
    m.setMediaRenderer(index);
    // playMediaItem casts at once only when the browser has a renderer, so the flag is awaited
    // before the first cast.
    ASSERT_TRUE(waitFor([&] { return browser->hasMediaRenderer; }, 5));

    const std::string url = origin.origin() + "/clip.mp4";
    auto item = std::make_shared<WebMediaItem>();
    // Type 2 is a video; the sibling tests use 1 for a photo and 3 for audio.
    item->set("media_type", Value(2));
    item->set("media_url", Value(url));
    item->set("title", Value("Clip"));
    item->set("file_name", Value("clip.mp4"));
    item->set("file_type", Value("MP4"));
    browser->mediaItems = {item};

    // "Play": the renderer fetches the origin's address itself.
    ASSERT_TRUE(browser->playMediaItem(item));
    EXPECT_TRUE(waitFor([] { return playing(); }, 40)) << kittest::slurp(world.base + "/gmr-web.log");
    EXPECT_NE(rendererAsk("GetMediaInfo").find(url), std::string::npos);
    auto direct = RuleOrigin::requestsFor(dir + "/requests.log", "/clip.mp4");
    ASSERT_FALSE(direct.empty());
    // A different user agent shows that the renderer fetched the clip itself, with no relay in
    // between.
    EXPECT_NE(direct[0].dictionaryForKey("headers").stringForKey("User-Agent"), "LumivoTest/1.0 (WebView)");
    browser->controlPanel->stop();
    // The pause lets the stop take effect and the renderer's last requests reach the log. One that
    // came after the count below would be taken for the relay's and fail the user agent check.
    waitFor([] { return false; }, 1);
    const std::size_t before = RuleOrigin::requestsFor(dir + "/requests.log", "/clip.mp4").size();

    // "Download and Play": through the progressive relay of our server.
    item->set("local_proxy", Value(true));
    // The item is used a second time, so it is marked as not connected and the cast has to wait
    // for the relay to reach the origin.
    item->set("local_connected", Value(false));
    EXPECT_FALSE(browser->playMediaItem(item));  // casts once the origin answered
    EXPECT_TRUE(waitFor([] { return playing(); }, 40)) << kittest::slurp(world.base + "/gmr-web.log");
    const std::string info = rendererAsk("GetMediaInfo");
    // The renderer now holds a relay address, which has this path part, and no longer the origin's
    // plain "/clip.mp4".
    EXPECT_NE(info.find("/%25/url/"), std::string::npos) << info;
    auto relayed = RuleOrigin::requestsFor(dir + "/requests.log", "/clip.mp4");
    // Without at least one new request the loop below would check nothing and still pass.
    ASSERT_GT(relayed.size(), before);
    for (std::size_t i = before; i < relayed.size(); ++i) {
        const Dictionary& h = relayed[i].dictionaryForKey("headers");
        EXPECT_EQ(h.stringForKey("User-Agent"), "LumivoTest/1.0 (WebView)");
        EXPECT_FALSE(h.stringForKey("X-Playback-Session-Id").empty());
    }
    browser->controlPanel->stop();
    waitFor([] { return false; }, 0.5);
    // The screens go first, then the panel and the managers they use. The origin ends last, so it
    // is still there while the relays are taken down.
    UIApplication::sharedApplication().disconnectAllScenes();
    browser.reset();
    nav.reset();
    LVControlView::resetSharedInstance();
    LVProxyManager::removeInstance();
    LVMediaManager::removeInstance();
    origin.stop();
}

} // namespace
} // namespace lv::test
