// The photo viewer against gmediarender on the other host of the test LAN:
// each page is cast 0.5 s after it comes on screen and the renderer holds our
// server's photo URL (fetched from the other host to show it serves the
// picture); a video sent unchanged goes out as the library's asset; with a
// quality chosen it is converted first (the HUD follows the progress), cast
// from the cache folder and, cast again, reused without a new conversion.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "cast/LVMediaManager.h"
#include "library/LVAssetHelper.h"
#include "library/screens/LVPhotoViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVNavigationController.h"
#include "shell/SettingsKeys.h"
#include "tests/cast/PeerRendererSupport.h"
#include "tests/library/screens/PhotoViewerSupport.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/ServerTestWorld.h"

using kittest::env;
using kittest::Peer;
using kittest::slurp;
namespace fs = std::filesystem;

namespace {

lv::RunLoop& Main() { return lv::RunLoop::main(); }

TEST(PhotoViewerPeer, PagesAndVideosAreCastAndConversionsReused) {
    ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
    const std::string peerPid = env("LUMIVO_LAN_PEER_PID", "");
    ASSERT_FALSE(peerPid.empty()) << "needs the two-host LAN";
    const std::string peerAddr = env("LUMIVO_LAN_PEER_ADDR", "192.0.2.11");
    photoviewertest::BuildLibraryOnce();
    lv::ScreenModel::apply(lv::DeviceProfile::phone());
    auto& defaults = lv::UserDefaults::standard();
    defaults.setBool(false, lv::SettingsKey::StopOnQuit);
    // gmediarender may fail to start a video straight after a photo's pipeline; a Stop in between settles it.
    defaults.setBool(true, lv::SettingsKey::StopBeforePlay);
    defaults.setInteger(0, lv::SettingsKey::VideoSizeType);
    defaults.setInteger(1, lv::SettingsKey::PhotoSizeType);
    kittest::TempDir dir;

    const std::string uuid = "8e3f4051-6273-4485-9c96-adbecf102b93";
    const std::string port = "49497";
    const std::string log = dir.path() + "/gmediarender.log";
    Peer renderer(peertest::PeerRendererArgv("Photo Peer", uuid, port), log);
    ASSERT_TRUE(kittest::rendererReady(renderer, log));
    const std::string base = "http://" + peerAddr + ":" + port;

    LVMediaManager& m = LVMediaManager::shareInstance();
    m.start();
    ASSERT_TRUE(m.isStarted());
    m.addServer();
    const int index = peertest::FindRenderer(m, uuid);
    ASSERT_GE(index, 0) << slurp(log);
    m.setMediaRenderer(index);

    auto root = std::make_shared<lv::UIViewController>();
    auto nav = std::make_shared<lv::LVNavigationController>(root);
    lv::UIWindow& window = *lv::UIApplication::sharedApplication().keyWindow();
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    Main().runUntil([] { return false; }, lv::seconds(0.1));

    const std::vector<std::string> files{"IMG_0042.JPG", "IMG_0044.JPG", "Long/IMG_0900.MOV"};
    auto viewer = std::make_shared<LVPhotoViewController>();
    for (const auto& f : files) viewer->photoAssets.push_back(photoviewertest::Asset(f));
    viewer->setTitle("Album");
    nav->pushViewController(viewer, false);

    auto uri = [&] { return kittest::askTransport(base, "GetMediaInfo", "CurrentURI"); };
    std::string held;  // the URI the last successful wait saw
    auto holds = [&](const std::string& part, bool playing, double within = 30) {
        return Main().runUntil(
            [&] {
                held = uri();
                return held.find(part) != std::string::npos &&
                       (!playing || kittest::askTransport(base, "GetTransportInfo", "CurrentTransportState") == "PLAYING");
            },
            lv::seconds(within));
    };
    // The URL the renderer holds, fetched from the renderer's host: status and type.
    auto fetchedFromPeer = [&](const std::string& url) {
        return kittest::run("nsenter -t " + peerPid + " -n curl -sS -m 20 -o /dev/null -w '%{http_code} %{content_type}' '" +
                            url + "' 2>&1");
    };

    // The first page, then the next one.
    for (int page : {1, 2}) {
        if (page > 1) viewer->reelView->setCurPage(page);
        const std::string id = photoviewertest::ServerUriPart(viewer->photoAssets[page - 1]);
        ASSERT_TRUE(holds("/%25/Photos/", false)) << uri() << "\n" << slurp(log);
        // gmediarender's GStreamer now and then fails to start a still picture
        // and then forgets its URI at once; casting once more is what a user
        // would do. What counts is that it was given our URL for the page.
        bool given = holds(id, false, 15);
        if (!given) {
            viewer->playCurrentMedia();
            given = holds(id, false);
        }
        ASSERT_TRUE(given) << uri() << "\n" << slurp(log);
        EXPECT_EQ(fetchedFromPeer(held), "200 image/jpeg") << held;
    }

    // The video unchanged: the library's asset itself, played.
    viewer->reelView->setCurPage(3);
    ASSERT_TRUE(holds("/%25/Videos/" + photoviewertest::ServerUriPart(viewer->photoAssets[2]), true))
        << uri() << "\n" << slurp(log);

    // At 480p: converted (the HUD follows), then cast from the cache folder.
    // Stopped first, so that the renderer asks nothing more of the original
    // (our server would convert it in the new quality for that request too).
    auto stop = [&] {
        viewer->controlPanel->onBtnStop(viewer->controlPanel->btnStop.get());
        return Main().runUntil(
            [&] { return kittest::askTransport(base, "GetTransportInfo", "CurrentTransportState") == "STOPPED"; },
            lv::seconds(15));
    };
    ASSERT_TRUE(stop());
    for (auto* a : viewer->btnFormat->menu->allActions())
        if (a->title == "480p") a->handler(*a);
    ASSERT_TRUE(viewer->converting());
    double seen = 0;
    ASSERT_TRUE(Main().runUntil(
        [&] {
            if (viewer->HUD && viewer->HUD->isShown()) seen = std::max(seen, viewer->HUD->progress());
            return !viewer->converting();
        },
        lv::seconds(120)));
    EXPECT_GT(seen, 0.01) << "the HUD never showed the conversion's progress";
    ASSERT_TRUE(viewer->convertedVideoFile());
    const std::string converted = *viewer->convertedVideoFile();
    const std::string name = fs::path(converted).filename().string();
    EXPECT_EQ(name, lv::LVAssetHelper::convertedVideoFileName(viewer->photoAssets[2]));
    EXPECT_EQ(photoviewertest::VideoHeight(converted), 480);
    ASSERT_TRUE(holds("/%25/Cached/" + name, true)) << uri() << "\n" << slurp(log);

    // Cast again: the same file, no new conversion.
    struct stat before {};
    ASSERT_EQ(stat(converted.c_str(), &before), 0);
    ASSERT_TRUE(stop());
    viewer->onPlayPausePressed(viewer->btnPlay.get());
    EXPECT_FALSE(viewer->converting());
    ASSERT_TRUE(holds("/%25/Cached/" + name, true)) << uri() << "\n" << slurp(log);
    struct stat after {};
    ASSERT_EQ(stat(converted.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

    if (auto panel = LVControlView::sharedInstance()) panel->detach();
    LVControlView::resetSharedInstance();
    lv::UIApplication::sharedApplication().disconnectAllScenes();
    viewer.reset();
    nav.reset();
    LVMediaManager::removeInstance();
}

} // namespace
