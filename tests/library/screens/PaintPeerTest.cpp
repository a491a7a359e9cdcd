// The paint view against gmediarender on the other host of the test LAN: a
// save is cast as "$/Files/Paint/paint_<n>.jpg" through our media server; the
// renderer is told that file's address, and the address serves the saved
// picture byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "library/screens/LVPaintViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/LVNavigationController.h"
#include "shell/SettingsKeys.h"
#include "tests/cast/PeerRendererSupport.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/ServerTestWorld.h"

using kittest::env;
using kittest::Peer;
using kittest::run;
using kittest::slurp;

namespace {

lv::RunLoop& Main() { return lv::RunLoop::main(); }
void Pump(double seconds) { Main().runUntil([] { return false; }, lv::seconds(seconds)); }

std::string Unescape(std::string s) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}}) {
        for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    }
    return s;
}

TEST(PaintPeer, ASaveIsCastFromOurServer) {
    ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
    std::string peerPid = env("LUMIVO_LAN_PEER_PID", "");
    ASSERT_FALSE(peerPid.empty()) << "needs the two-host LAN";
    const std::string peerAddr = env("LUMIVO_LAN_PEER_ADDR", "192.0.2.11");
    servertest::World::get();
    lv::ScreenModel::apply(lv::DeviceProfile::phone());
    lv::UserDefaults::standard().setBool(false, lv::SettingsKey::StopOnQuit);
    lv::UserDefaults::standard().removeObjectForKey("paintCount");
    kittest::TempDir dir;

    const std::string uuid = "7d2e3f40-5162-4374-8b85-9cadbe0f1a82";
    const std::string port = "49499";
    std::string log = dir.path() + "/gmediarender.log";
    Peer renderer(peertest::PeerRendererArgv("Paint Peer", uuid, port), log);
    ASSERT_TRUE(kittest::rendererReady(renderer, log));
    const std::string base = "http://" + peerAddr + ":" + port;

    LVMediaManager& m = LVMediaManager::shareInstance();
    m.start();
    ASSERT_TRUE(m.isStarted());
    m.addServer();
    const int index = peertest::FindRenderer(m, uuid);
    ASSERT_GE(index, 0) << slurp(log);
    m.setMediaRenderer(index);
    ASSERT_TRUE(m.hasMediaRenderer());

    auto root = std::make_shared<lv::UIViewController>();
    lv::UIWindow& window = *lv::UIApplication::sharedApplication().keyWindow();
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    auto paint = std::make_shared<LVPaintViewController>();
    auto nav = lv::LVNavigationController::sceneWithRoot(paint);
    nav->modalPresentationStyle = lv::UIModalPresentationStyle::FullScreen;
    root->presentViewController(nav, false);
    Pump(1.5);
    ASSERT_TRUE(paint->isViewLoaded());

    // The first save: the renderer is told its address on our server, and
    // that address serves the picture.
    paint->onSave(nullptr);
    const std::string file = lv::LVDataCenter::paintPath() + "/paint_1.jpg";
    ASSERT_TRUE(std::filesystem::exists(file));
    std::string uri;
    ASSERT_TRUE(Main().runUntil(
        [&] {
            uri = Unescape(kittest::askTransport(base, "GetMediaInfo", "CurrentURI"));
            return uri.find("/Files/Paint/paint_1.jpg") != std::string::npos;
        },
        lv::seconds(20)))
        << uri << "\n" << slurp(log);
    ASSERT_EQ(uri.rfind("http://", 0), 0u) << uri;
    const std::string got = dir.path() + "/got.jpg";
    run("curl -s --max-time 10 -o '" + got + "' '" + uri + "'");
    EXPECT_EQ(slurp(got), slurp(file));

    // The next save has the next number and is served beside it (gmediarender
    // cannot play a still picture, so what it reports after the first is not
    // looked at).
    Pump(3);
    paint->onSave(nullptr);
    const std::string second = lv::LVDataCenter::paintPath() + "/paint_2.jpg";
    ASSERT_TRUE(std::filesystem::exists(second));
    Pump(1);
    std::string uri2 = uri;
    uri2.replace(uri2.find("paint_1.jpg"), 11, "paint_2.jpg");
    run("curl -s --max-time 10 -o '" + got + "' '" + uri2 + "'");
    EXPECT_EQ(slurp(got), slurp(second));

    paint->onClose(nullptr);
    Pump(2);
    EXPECT_FALSE(std::filesystem::exists(lv::LVDataCenter::paintPath() + "/paint_1.jpg"));
    if (auto panel = LVControlView::sharedInstance()) panel->detach();
    LVControlView::resetSharedInstance();
    lv::UIApplication::sharedApplication().disconnectAllScenes();
    paint.reset();
    nav.reset();
    root.reset();
    LVMediaManager::removeInstance();
}

} // namespace
