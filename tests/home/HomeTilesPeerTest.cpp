// The home screen's tiles with real peers in the two-host test LAN: the
// take-photo tile asks for one of two gmediarenders first, then the camera
// (GStreamer's test source) takes a snapshot that the chosen renderer is
// given and can fetch; with "WorkAsServer" on, the photo library's albums,
// photos and videos are browsable from the other host once the home screen
// has appeared, and a photo added later shows up there too.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "cast/LVMediaManager.h"
#include "home/LVMainViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/LocalNetworkMonitor.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIWindow.h"
#include "cast/screens/DropDownMenu.h"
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

// Runs the main run loop, so timers and queued callbacks go on while the test waits. A predicate
// that stays false turns this into a plain pause that still serves the loop.
bool WaitFor(const std::function<bool()>& done, double seconds) {
    return lv::RunLoop::main().runUntil(done, lv::seconds(seconds));
}

std::string Unescape(std::string s) {
    // "&amp;" has to come last: "&amp;lt;" then ends as "&lt;", one level undone. Replaced first,
    // it would be turned into "<" by the later pass.
    for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}})
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, std::strlen(from), to);
    return s;
}

// Runs our app in this process and talks to it from the other host by shell commands started in
// that host's network namespace.
class HomeTilesPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here skips the test body but not TearDown, which therefore has to
        // cope with a home screen that was not made.
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        peerPid_ = env("LUMIVO_LAN_PEER_PID", "");
        ASSERT_FALSE(peerPid_.empty()) << "needs the two-host LAN";
        iface_ = env("LUMIVO_LAN_PEER_IFACE", "veth1");
        // Our end of the link. iface_ is the other end and is used for discovery from the peer's
        // side.
        setenv("LUMIVO_INTERFACE", "veth0", 1);
        servertest::World::get();
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        lv::UIApplication::sharedApplication().setApplicationState(lv::UIApplicationState::Active);
    }
    void TearDown() override {
        // Callbacks already queued run while home_ is still held. The peers are let go last, after
        // the media manager that talks to them.
        lv::RunLoop::main().dispatchPending();
        home_.reset();
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        lv::LocalNetworkMonitor::localWiFi().stopNotifier();
        LVMediaManager::removeInstance();
        peers_.clear();
    }
    void ShowHome() {
        home_ = std::make_shared<LVMainViewController>();
        nav_ = lv::LVNavigationController::sceneWithRoot(home_);
        tabs_ = std::make_shared<lv::LVTabBarController>();
        tabs_->setViewControllers({nav_});
        lv::UIWindow& window = *lv::UIApplication::sharedApplication().keyWindow();
        window.setRootViewController(tabs_);
        window.makeKeyAndVisible();
        // Nothing to test for here, so the loop gets a fixed 0.3 s for the work that follows the
        // screen's appearance.
        WaitFor([] { return false; }, 0.3);
        ASSERT_TRUE(home_->isViewLoaded());
    }
    // Our server's ContentDirectory control URL, as the other host finds it.
    std::string OurContentDirectory() {
        // A try that finds no answer from us, or a description without the service, starts over
        // with a new search. Each try is bounded by the 8 s and 5 s limits of its two commands.
        for (int i = 0; i < 4; ++i) {
            // With -n, nsenter changes the network namespace alone: the command sends from the
            // other host but sees our programs and files.
            std::string seen = run("nsenter -t " + peerPid_ + " -n timeout 8 gssdp-discover -i " + iface_ +
                                   " -t urn:schemas-upnp-org:device:MediaServer:1 --timeout=4 2>&1");
            std::smatch at;
            // The pattern accepts our own address alone, so other media servers' answers are
            // passed over. Group 1 is the whole description address, group 2 its port, needed
            // again for the control URL.
            if (!std::regex_search(seen, at, std::regex("Location: (http://192\\.0\\.2\\.10:([0-9]+)/[^\\s]*)"))) continue;
            std::string description = run("nsenter -t " + peerPid_ + " -n curl -s --max-time 5 " + std::string(at[1]));
            std::smatch c;
            // The lazy match stops at the first controlURL after the ContentDirectory type. A
            // greedy one would run on to the last service's URL.
            if (!std::regex_search(description, c,
                                   std::regex("ContentDirectory:1</serviceType>[\\s\\S]*?<controlURL>([^<]+)</controlURL>")))
                continue;
            std::string path = c[1];
            // A description may give the path without a leading slash: "cd/control" becomes
            // "/cd/control" before it is joined to host and port.
            if (path.empty() || path[0] != '/') path = "/" + path;
            return "http://192.0.2.10:" + std::string(at[2]) + path;
        }
        // Empty means that all four tries failed; the caller has to check for it.
        return {};
    }
    // The DIDL-Lite of `id`'s children, browsed from the other host.
    std::string Browse(const std::string& control, const std::string& id) {
        // In ContentDirectory a RequestedCount of 0 asks for all children, so one request is
        // enough and no paging is needed.
        std::string body =
            "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
            "<u:Browse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><ObjectID>" + id +
            "</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter><StartingIndex>0</StartingIndex>"
            "<RequestedCount>0</RequestedCount><SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>";
        // The DIDL-Lite comes as escaped text inside the SOAP answer. Undoing one level makes its
        // tags matchable, while an ampersand inside a title stays escaped.
        return Unescape(run("nsenter -t " + peerPid_ + " -n curl -s --max-time 10 -H 'Content-Type: text/xml; charset=\"utf-8\"' "
                            "-H 'SOAPAction: \"urn:schemas-upnp-org:service:ContentDirectory:1#Browse\"' --data '" + body +
                            "' " + control));
    }
    // Every item title below `id`, down to `depth` levels of containers.
    std::set<std::string> Titles(const std::string& control, const std::string& id, int depth) {
        std::set<std::string> titles;
        // Kept in a named local because the regex iterators below point into this string.
        std::string didl = Browse(control, id);
        static const std::regex item("<item[^>]*>[\\s\\S]*?<dc:title>([^<]*)</dc:title>");
        for (auto it = std::sregex_iterator(didl.begin(), didl.end(), item); it != std::sregex_iterator(); ++it)
            titles.insert((*it)[1]);
        // The word boundary keeps an attribute whose name merely ends in "id" from being taken for
        // the container's own.
        static const std::regex container("<container[^>]*\\bid=\"([^\"]+)\"");
        // Depth 0 gives the items directly under the id, depth 1 also those in its child
        // containers. Each container costs one more request, and the falling depth ends the
        // recursion.
        if (depth > 0)
            for (auto it = std::sregex_iterator(didl.begin(), didl.end(), container); it != std::sregex_iterator(); ++it)
                for (const auto& t : Titles(control, (*it)[1], depth - 1)) titles.insert(t);
        return titles;
    }

    // A process living in the other host's network namespace, and the interface to search on
    // there.
    std::string peerPid_, iface_;
    kittest::TempDir dir_;
    std::vector<std::unique_ptr<Peer>> peers_;
    std::shared_ptr<LVMainViewController> home_;
    std::shared_ptr<lv::UINavigationController> nav_;
    std::shared_ptr<lv::LVTabBarController> tabs_;
};

TEST_F(HomeTilesPeer, TakePhotoAsksForARendererFirstThenCastsTheSnapshot) {
    ::setenv("LUMIVO_CAMERA_PIPELINE", "videotestsrc is-live=true ! video/x-raw,width=640,height=480", 1);
    lv::UserDefaults& d = lv::UserDefaults::standard();
    // All three are set before the home screen exists. The test needs to begin with two renderers
    // known and none chosen, or the tile would have no reason to ask.
    d.setBool(false, lv::SettingsKey::WorkAsServer);
    d.setBool(false, lv::SettingsKey::WorkAsRenderer);
    d.setBool(false, lv::SettingsKey::AutoSetRenderer);
    const std::string uuids[] = {"7a1d2e3f-4051-4263-9b74-8c9d0e1f2a11", "7a1d2e3f-4051-4263-9b74-8c9d0e1f2a12"};
    const std::string ports[] = {"49511", "49512"};
    for (int i = 0; i < 2; ++i) {
        std::string log = dir_.path() + "/" + ports[i] + ".log";
        peers_.push_back(std::make_unique<Peer>(peertest::PeerRendererArgv("Tiles TV " + std::to_string(i), uuids[i], ports[i]), log));
        ASSERT_TRUE(kittest::rendererReady(*peers_.back(), log));
    }
    ShowHome();
    LVMediaManager& m = LVMediaManager::shareInstance();
    // Looked up by UUID, since the order in which the two renderers are discovered is not fixed. A
    // negative index means not found.
    ASSERT_GE(peertest::FindRenderer(m, uuids[1]), 0);
    int first = peertest::FindRenderer(m, uuids[0]);
    ASSERT_GE(first, 0);
    ASSERT_FALSE(m.hasMediaRenderer());

    // The take-photo tile: the renderer menu, no camera yet.
    home_->collectionViewDidSelectItemAtIndexPath(*home_->mainCollectionView(), {0, 3});
    WaitFor([] { return false; }, 0.8);
    ASSERT_TRUE(home_->castMenu && home_->castMenu->isOpen());
    // The open menu with nothing presented shows that the camera waits for the choice.
    EXPECT_EQ(home_->presentedViewController(), nullptr);
    // The manager's index serves as the menu row, so both lists must share one order; the UUID
    // check below confirms that the right renderer was taken.
    ASSERT_TRUE(home_->castMenu->selectItemAtIndex(static_cast<std::size_t>(first)));
    // The cast gives null while nothing, or some other controller, is presented, so the wait goes
    // on until the picker itself is up.
    ASSERT_TRUE(WaitFor([&] { return dynamic_cast<lv::UIImagePickerController*>(home_->presentedViewController()); }, 5));
    ASSERT_TRUE(m.hasMediaRenderer());
    EXPECT_EQ(m.currentRenderer()->stringForKey("uuid"), uuids[0]);

    // The shutter: the snapshot lands in "Recorded" and the chosen TV is given it.
    lv::UIWindow& window = *lv::UIApplication::sharedApplication().keyWindow();
    WaitFor([] { return false; }, 1.5);
    lv::UIView* shutter = lv::UIInspector::findByIdentifier(window, "picker.shutter");
    ASSERT_NE(shutter, nullptr);
    lv::UIEventDriver(window).tap(*shutter);
    std::string jpg;
    ASSERT_TRUE(WaitFor([&] {
        // With an error code, a folder that does not exist yet gives an empty loop and another
        // poll, not an exception.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(lv::LVDataCenter::recordPath(), ec))
            if (e.path().extension() == ".jpg") jpg = e.path().filename().string();
        return !jpg.empty();
    }, 10));
    const std::string base = "http://192.0.2.11:" + ports[0];
    std::string uri;
    ASSERT_TRUE(WaitFor([&] {
        // The renderer itself is asked what it was given, so this covers the whole way from the
        // shutter to the peer.
        uri = kittest::askTransport(base, "GetMediaInfo", "CurrentURI");
        return uri.find("Recorded") != std::string::npos;
    }, 15)) << uri;
    // What the TV fetches is the snapshot.
    std::string size = run("nsenter -t " + peerPid_ + " -n curl -s --max-time 10 -o " + dir_.path() + "/got.jpg '" +
                           Unescape(uri) + "' && /usr/bin/python3 -c 'import sys; from PIL import Image; "
                           "print(Image.open(sys.argv[1]).size)' " + dir_.path() + "/got.jpg");
    // The size set in the camera pipeline, as Python prints a tuple, with the newline of print.
    EXPECT_EQ(size, "(640, 480)\n") << uri;
    ::unsetenv("LUMIVO_CAMERA_PIPELINE");
}

TEST_F(HomeTilesPeer, ServerPublishesThePhotoLibraryOnceTheHomeScreenAppeared) {
    const std::string photos = servertest::World::get().photos;
    std::filesystem::create_directories(photos + "/Trip");
    // The && makes the status non-zero if either file could not be made.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240 -frames:v 1 '" + photos +
                           "/Trip/beach.jpg' && ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=1 "
                           "-c:v libx264 -pix_fmt yuv420p '" + photos + "/clip.mp4'").c_str()),
              0);
    lv::UserDefaults& d = lv::UserDefaults::standard();
    // Has to be set before ShowHome, as the server is started by the home screen's appearance.
    d.setBool(true, lv::SettingsKey::WorkAsServer);
    d.setBool(false, lv::SettingsKey::WorkAsRenderer);
    ShowHome();
    ASSERT_TRUE(LVMediaManager::shareInstance().isStarted());
    std::string control = OurContentDirectory();
    ASSERT_FALSE(control.empty());

    // The root lists Photos and Videos; below them the album's photo and the video.
    std::string root = Browse(control, "0");
    // The matches point into root, so root must stay alive and unchanged while the ids are used,
    // down to the last check.
    std::smatch photosId, videosId;
    ASSERT_TRUE(std::regex_search(root, photosId, std::regex("<container[^>]*\\bid=\"([^\"]*Photos)\""))) << root;
    ASSERT_TRUE(std::regex_search(root, videosId, std::regex("<container[^>]*\\bid=\"([^\"]*Videos)\""))) << root;
    auto has = [&](const std::string& id, int depth, const std::string& title) {
        // Up to 40 tries with 0.5 s between them, about 20 s plus the requests. The pauses run the
        // main loop, so library changes can be handled between two browses. Titles match by part,
        // so "beach" also finds "beach.jpg".
        for (int i = 0; i < 40; ++i) {
            auto titles = Titles(control, id, depth);
            for (const auto& t : titles)
                if (t.find(title) != std::string::npos) return true;
            WaitFor([] { return false; }, 0.5);
        }
        return false;
    };
    // Photos sit inside albums and get up to three further levels; the video is looked for at most
    // one container down.
    EXPECT_TRUE(has(photosId[1], 3, "beach")) << Browse(control, photosId[1]);
    EXPECT_TRUE(has(videosId[1], 1, "clip")) << Browse(control, videosId[1]);

    // A photo added while the home screen is up: the library's watch tells it, and the lists follow.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240 -frames:v 1 '" + photos +
                           "/Trip/sunset.jpg'").c_str()),
              0);
    // Uses the same control URL and container id as before, with no new ShowHome, so the running
    // server has to pick up the new file by itself.
    EXPECT_TRUE(has(photosId[1], 3, "sunset")) << Browse(control, photosId[1]);
}

} // namespace
