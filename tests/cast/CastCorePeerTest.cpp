// The cast mixin on a test screen against two gmediarender instances and
// minidlna on the other host of the test LAN: the renderer menu lists both
// and this device, a choice reaches the panel and then the screen, choosing
// this device stops the renderer that played, and the server menu shows
// minidlna's own icon once the first opening has fetched it.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "cast/LVMediaManager.h"
#include "cast/screens/CastCore.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ImageCache.h"
#include "platform/net/ImageDownloader.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "shell/NotificationNames.h"
#include "shell/SettingsKeys.h"
#include "shell/UIViewControllerLV.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/ServerTestWorld.h"

using kittest::env;
using kittest::Peer;
using kittest::run;
using kittest::slurp;

namespace {

// Stands in for a real screen: it is its own cast delegate and, when a test asks for it, the
// panel's delegate. The mixin has no hooks into the controller's life cycle, so each view method
// forwards to its cast_ counterpart by hand. The two delegate callbacks only append their names to
// calls, which lets a test check both that they came and in which order.
class CastScreen : public lv::UIViewController, public lv::UIViewControllerLV, public CastCore,
                   public CastCoreViewDelegate, public LVControlViewDelegate {
public:
    void viewDidLoad() override {
        setTitle("Peer");
        cast_viewDidLoad(lv::MediaType::Files);
        AddCastButton();
    }
    void viewWillAppear(bool animated) override { cast_viewWillAppear(animated); }
    void viewWillDisappear(bool animated) override { cast_viewWillDisappear(animated); }
    // The two overloads are told apart by their Selector type. This one accepts the optional cast
    // callbacks, so both recording methods below can be reached; the next one declines those of
    // the panel.
    bool respondsToSelector(CastCoreViewDelegate::Selector) const override { return true; }
    bool respondsToSelector(LVControlViewDelegate::Selector) const override { return false; }
    void newRendererSelected() override { calls.push_back("newRendererSelected"); }
    void playCurrentMedia() override { calls.push_back("playCurrentMedia"); }
    std::vector<std::string> calls;
};

lv::RunLoop& Main() { return lv::RunLoop::main(); }
// Runs the main loop until done holds or the time is up, and returns whether it held. The
// predicate runs between loop events, so it may read state that the main loop changes.
bool WaitFor(const std::function<bool()>& done, double seconds) { return Main().runUntil(done, lv::seconds(seconds)); }
// The predicate is never true, so the loop runs for the whole time. It serves where there is no
// condition to wait for: animations, or proof that nothing happens.
void Pump(double seconds) { Main().runUntil([] { return false; }, lv::seconds(seconds)); }

// Compares pixels, not handles. If either image has no bitmap, they are the same only when both
// have none; sizes are compared before the bytes.
bool SameImage(const lv::UIImage& a, const lv::UIImage& b) {
    const lv::Bitmap* x = a.CGImage();
    const lv::Bitmap* y = b.CGImage();
    if (!x || !y) return x == y;
    return x->width() == y->width() && x->height() == y->height() &&
           std::equal(x->data(), x->data() + x->stride() * x->height(), y->data());
}

TEST(CastCorePeer, MenusAgainstTwoRenderersAndMinidlna) {
    ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
    std::string peerPid = env("LUMIVO_LAN_PEER_PID", "");
    ASSERT_FALSE(peerPid.empty()) << "needs the two-host LAN";
    const std::string peerIface = env("LUMIVO_LAN_PEER_IFACE", "veth1");
    const std::string peerAddr = env("LUMIVO_LAN_PEER_ADDR", "192.0.2.11");
    servertest::World::get();
    lv::ScreenModel::apply(lv::DeviceProfile::phone());
    lv::UserDefaults::standard().setBool(false, lv::SettingsKey::StopOnQuit);
    // Declared before the peer processes and therefore destroyed after them, since their logs,
    // configuration and database lie in it.
    kittest::TempDir dir;
    const std::string files = lv::Sandbox::documentsPath();
    // Makes a 30 second tone, the length given to the panel and the item further down. With errors
    // as the only log level and stderr joined to stdout, empty output means ffmpeg had nothing to
    // complain about.
    ASSERT_EQ(run("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=30 -c:a libmp3lame -b:a 64k '" +
                  files + "/long.mp3' 2>&1"),
              "");

    // The peers: two renderers and a media server on the other host.
    struct RendererPeer {
        // The port also names the log file and forms the address at which the test asks the
        // renderer for its state. Both peers share one host, so the ports must differ.
        std::string name, uuid, port;
    };
    const RendererPeer peers[] = {{"Peer Kitchen", "5b0c1d2e-3f40-4152-8a63-7b8c9d0e1f01", "49494"},
                                  {"Peer Bedroom", "5b0c1d2e-3f40-4152-8a63-7b8c9d0e1f02", "49495"}};
    std::vector<std::unique_ptr<Peer>> renderers;
    for (const auto& p : peers) {
        std::string log = dir.path() + "/" + p.port + ".log";
        std::vector<std::string> argv = kittest::gmediarender(p.name, p.uuid, peerIface);
        // Only the network namespace of the other host is entered. The file system stays shared,
        // which is why the peers can use paths in the local temporary directory.
        argv.insert(argv.begin(), {"nsenter", "-t", peerPid, "-n"});
        argv.insert(argv.end(), {"-p", p.port});
        renderers.push_back(std::make_unique<Peer>(argv, log));
        ASSERT_TRUE(kittest::rendererReady(*renderers.back(), log));
    }
    const std::string media = dir.path() + "/media";
    std::filesystem::create_directories(media);
    std::filesystem::create_directories(dir.path() + "/db");
    std::filesystem::copy_file(files + "/long.mp3", media + "/tone.mp3");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before minidlnad reads it.
    std::ofstream(dir.path() + "/minidlna.conf") << "media_dir=" << media << "\n"
                                                 << "db_dir=" << dir.path() << "/db\n"
                                                 << "log_dir=" << dir.path() << "\n"
                                                 << "port=8200\n"
                                                 << "network_interface=" << peerIface << "\n"
                                                 << "friendly_name=Peer Media\n"
                                                 << "inotify=no\n";
    // With -d the daemon stays in the foreground, so the process started here is the server itself
    // and its output goes to the log.
    Peer server({"nsenter", "-t", peerPid, "-n", "minidlnad", "-f", dir.path() + "/minidlna.conf", "-d", "-R", "-P",
                 dir.path() + "/minidlna.pid"},
                dir.path() + "/minidlna.log");

    LVMediaManager& m = LVMediaManager::shareInstance();
    m.start();
    ASSERT_TRUE(m.isStarted());
    m.addServer();
    auto screen = std::make_shared<CastScreen>();
    auto nav = std::make_shared<lv::UINavigationController>(screen);
    lv::UIWindow& window = *lv::UIApplication::sharedApplication().keyWindow();
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    Pump(0.1);
    ASSERT_TRUE(screen->isViewLoaded());
    auto panel = screen->controlPanel;
    ASSERT_TRUE(panel);
    panel->setDelegate(screen.get());
    panel->attachToViewController(screen.get());

    // Looks the position up afresh on each call, because it depends on the order of discovery and
    // can change while devices are still arriving. Returns -1 until the renderer is known.
    auto index = [&](const std::string& uuid) {
        lv::Array list = m.getMediaRenderList();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]["uuid"].asString() == uuid) return static_cast<int>(i);
        return -1;
    };
    auto serverIndex = [&] {
        lv::Array list = m.getMediaServerList();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]["name"].asString() == "Peer Media") return static_cast<int>(i);
        return -1;
    };
    bool found = false;
    // Allows up to ten waits of 3 seconds, with another search after each one that runs out, so a
    // lost discovery packet does not fail the test.
    for (int i = 0; i < 10 && !found; ++i) {
        found = WaitFor([&] { return index(peers[0].uuid) >= 0 && index(peers[1].uuid) >= 0 && serverIndex() >= 0; }, 3);
        if (!found) m.DiscoverOnce();
    }
    ASSERT_TRUE(found) << slurp(dir.path() + "/minidlna.log");
    // Exactly two, because the menu checks below count on rows 0 and 1 being these peers and row 2
    // being this device.
    ASSERT_EQ(m.getMediaRenderList().size(), 2u);

    // The renderer menu: both renderers by position, "name - host", and this device.
    int changes = 0;
    // The address of changes is the observer's identity for the removal at the end. The block
    // holds changes by reference, so it must be removed before the test returns.
    lv::NotificationCenter::defaultCenter().addObserver(&changes, lv::NotificationName::RendererChanged,
                                                        [&](const lv::Notification&) { ++changes; });
    screen->onSelectRenderer(nullptr);
    Pump(0.8);
    ASSERT_TRUE(screen->castMenu && screen->castMenu->isOpen());
    std::shared_ptr<DropDownMenu> menu = screen->castMenu;
    ASSERT_EQ(menu->items.size(), 3u);
    // Either peer may have been found first, so this is 0 or 1. The rows follow the manager's
    // list, so it also serves as the row to choose.
    const int kitchen = index(peers[0].uuid);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(menu->items[i]->tag, i);
        const std::string name = m.getMediaRenderList()[i]["name"].asString();
        EXPECT_EQ(menu->items[i]->title, name + " - " + peerAddr);
    }
    // The tag is the renderer index that the row stands for; -1 is also what
    // currentRendererIndex() gives once this device is chosen.
    EXPECT_EQ(menu->items[2]->tag, -1);
    EXPECT_EQ(menu->items[2]->title, lv::UIDevice::currentDevice().name());

    // Cleared so that the tag awaited below can only come from this choice.
    panel->setTag(0);
    ASSERT_TRUE(menu->selectItemAtIndex(static_cast<std::size_t>(kitchen)));
    ASSERT_TRUE(WaitFor([&] { return changes == 1; }, 5));
    ASSERT_TRUE(WaitFor([&] { return panel->tag() == PanelAutoHiddenTag; }, 2));  // onRendererSelected
    // The panel is told first; the screen's callbacks come later, so none may have arrived yet.
    EXPECT_TRUE(screen->calls.empty());
    ASSERT_TRUE(WaitFor([&] { return screen->calls.size() == 2; }, 5));
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"newRendererSelected", "playCurrentMedia"}));
    EXPECT_EQ(m.currentRenderer()->stringForKey("uuid"), peers[0].uuid);

    // Something plays there, as a screen casts it.
    lv::Dictionary item{{"svrPath", lv::Value("$/Files/long.mp3")}, {"duration", lv::Value(30.0)}};
    panel->willSetMediaItem();
    panel->setTitle("long");
    panel->setMediaType(lv::MediaType::Music);
    panel->setMediaDuration(30);
    panel->willPlayMediaItem();
    m.OpenAndPlayMediaFile(item);
    const std::string kitchenBase = "http://" + peerAddr + ":" + peers[0].port;
    // The state is asked of the renderer itself over the network, so this proves that it plays and
    // not merely that the manager believes so.
    ASSERT_TRUE(WaitFor([&] { return kittest::askTransport(kitchenBase, "GetTransportInfo", "CurrentTransportState") == "PLAYING"; }, 20)) << kittest::askTransport(kitchenBase, "GetTransportInfo", "CurrentTransportState");

    // This device: the renderer that played is stopped and the phone is highlighted next time.
    screen->calls.clear();
    screen->onSelectRenderer(nullptr);
    Pump(0.8);
    menu = screen->castMenu;
    ASSERT_TRUE(menu && menu->isOpen());
    ASSERT_TRUE(menu->items[static_cast<std::size_t>(kitchen)]->textColor);  // the selected renderer
    EXPECT_FALSE(menu->items[2]->textColor);
    ASSERT_TRUE(menu->selectItemAtIndex(2));
    ASSERT_TRUE(WaitFor([&] { return changes == 2; }, 5));
    EXPECT_TRUE(WaitFor([&] { return kittest::askTransport(kitchenBase, "GetTransportInfo", "CurrentTransportState") == "STOPPED"; }, 10)) << kittest::askTransport(kitchenBase, "GetTransportInfo", "CurrentTransportState");
    EXPECT_EQ(m.currentRendererIndex(), -1);
    EXPECT_FALSE(m.hasMediaRenderer());
    // Longer than the screen's callbacks take after a choice, so an empty list means that they are
    // not coming.
    Pump(1.5);
    EXPECT_TRUE(screen->calls.empty());  // no renderer: nothing to cast to
    screen->onSelectRenderer(nullptr);
    Pump(0.8);
    menu = screen->castMenu;
    ASSERT_TRUE(menu && menu->isOpen());
    ASSERT_TRUE(menu->items[2]->textColor);
    EXPECT_EQ(*menu->items[2]->textColor, CastCore::highlightColor());
    menu->close();
    Pump(0.8);

    // The server menu: the glyph first while the icon is fetched from
    // minidlna into the disk cache, its own icon the second time.
    const std::string icon = m.getMediaServerList()[static_cast<std::size_t>(serverIndex())]["icon"].asString();
    // A search limited to position 0 is a prefix test: the icon must come from minidlna's own
    // address and port.
    ASSERT_EQ(icon.rfind("http://" + peerAddr + ":8200/", 0), 0u) << icon;
    lv::ImageCache& cache = lv::ImageDownloader::sharedDownloader().imageCache();
    // An icon left in the cache by an earlier run would show at once, and the first opening would
    // no longer show the glyph.
    cache.removeImageForKey(icon);
    // Opens the server menu, takes the image of minidlna's row and closes the menu again. Each
    // call builds a new menu, so two calls can be compared. The image is read before closing.
    auto openServers = [&] {
        EXPECT_TRUE(screen->SelectServerWithCompletionHandler(nullptr, [](DropDownMenu&) {}, [](DropDownMenu&) {}));
        Pump(0.8);
        std::shared_ptr<DropDownMenu> servers = screen->castMenu;
        lv::UIImage image = servers->items[static_cast<std::size_t>(serverIndex())]->image;
        servers->close();
        Pump(0.8);
        return image;
    };
    lv::UIImage first = openServers();
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitFor([&] { return cache.diskImageDataExistsWithKey(icon); }, 15)) << slurp(dir.path() + "/minidlna.log");
    lv::UIImage second = openServers();
    ASSERT_TRUE(second);
    // A difference proves that the second menu took the fetched icon and did not repeat the glyph.
    EXPECT_FALSE(SameImage(first, second));
    EXPECT_EQ(second.size().width, CastCore::iconSize());

    lv::NotificationCenter::defaultCenter().removeObserver(&changes);
    m.stopMedia();
    // The panel lets go of the screen first. The local and the screen's references are then
    // dropped before the shared instance is reset, so neither keeps the old panel alive, and the
    // manager goes last.
    panel->detach();
    panel.reset();
    screen->controlPanel.reset();
    lv::UIApplication::sharedApplication().disconnectAllScenes();
    LVControlView::resetSharedInstance();
    LVMediaManager::removeInstance();
}

} // namespace
