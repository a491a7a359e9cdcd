// The music player against gmediarender on the other host of the test LAN:
// entering with the renderer selected casts the song at mediaStart (the
// renderer fetches it from our media server and plays it), a page change
// starts the next song, and after the user's Stop a page change only moves
// the cover. What the renderer plays is read back from it over SOAP.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cast/LVMediaManager.h"
#include "library/LVMusicHelper.h"
#include "library/screens/LVMusicPlayerController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MPMediaLibrary.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVNavigationController.h"
#include "shell/SettingsKeys.h"
#include "tests/cast/PeerRendererSupport.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/platform/media/MusicFixture.h"
#include "tests/server/ServerTestWorld.h"

using kittest::env;
using kittest::Peer;
using kittest::run;
using kittest::slurp;

namespace {

lv::RunLoop& Main() { return lv::RunLoop::main(); }
// The condition is never true, so the loop runs for the whole time given. This test talks to
// another process and does not switch the main loop to the manual clock.
void Pump(double seconds) { Main().runUntil([] { return false; }, lv::seconds(seconds)); }

TEST(MusicPlayerPeer, EnteringCastsAndPagesStartTheirSongUntilTheUserStops) {
    // Outside the two-host LAN the test fails here and is not skipped, so it has to be left out of
    // ordinary runs.
    ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
    std::string peerPid = env("LUMIVO_LAN_PEER_PID", "");
    ASSERT_FALSE(peerPid.empty()) << "needs the two-host LAN";
    const std::string peerAddr = env("LUMIVO_LAN_PEER_ADDR", "192.0.2.11");
    servertest::World& world = servertest::World::get();
    lv::ScreenModel::apply(lv::DeviceProfile::phone());
    lv::UserDefaults::standard().setBool(false, lv::SettingsKey::StopOnQuit);
    lv::UserDefaults::standard().setBool(false, lv::SettingsKey::ConvertMusicToMP3);
    kittest::TempDir dir;

    // Three 30 s MP3 songs in the library.
    const std::vector<std::string> titles{"One", "Two", "Three"};
    for (const auto& r : lv::test::kRecipes) {
        if (std::string(r.name) != "mp3") continue;
        lv::test::makeCover(world.base + "/peer-cover.jpg", "green", 64, 64);
        for (const auto& t : titles) lv::test::makeSong(world.music + "/" + t, r, world.base + "/peer-cover.jpg", 30, t);
    }
    lv::MPMediaLibrary::defaultMediaLibrary().scan();
    std::vector<lv::MPMediaItem> songs;
    // Collected in the order of titles, not of the library, so songs[1] is "Two" for certain;
    // sorted by title it would be "Three". The count of 3 after the loop catches a missing or
    // doubled title.
    for (const auto& t : titles)
        for (const auto& s : lv::MPMediaLibrary::defaultMediaLibrary().contents()->songs)
            if (s.title() == t) songs.push_back(s);
    ASSERT_EQ(songs.size(), 3u);

    const std::string uuid = "6c1d2e3f-4051-4263-9a74-8b9cad0e1f71";
    const std::string port = "49498";
    std::string log = dir.path() + "/gmediarender.log";
    Peer renderer(peertest::PeerRendererArgv("Music Peer", uuid, port), log);
    // The renderer has to be up before the manager looks for it, and its log is printed when a
    // later step fails.
    ASSERT_TRUE(kittest::rendererReady(renderer, log));
    const std::string base = "http://" + peerAddr + ":" + port;

    LVMediaManager& m = LVMediaManager::shareInstance();
    m.start();
    ASSERT_TRUE(m.isStarted());
    m.addServer();
    const int index = peertest::FindRenderer(m, uuid);
    // The renderer is looked up by its uuid, so another one on the network cannot be taken for it.
    ASSERT_GE(index, 0) << slurp(log);
    // Selected before the player is pushed, because entering the player with a renderer selected
    // is what starts the cast.
    m.setMediaRenderer(index);
    ASSERT_TRUE(m.hasMediaRenderer());

    auto root = std::make_shared<lv::UIViewController>();
    auto nav = std::make_shared<lv::LVNavigationController>(root);
    lv::UIWindow& window = *lv::UIApplication::sharedApplication().keyWindow();
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    Pump(0.1);

    auto player = std::make_shared<LVMusicPlayerController>();
    player->mediaItems = songs;
    player->mediaStart = 1;
    nav->pushViewController(player, false);

    // Both conditions are needed: right after a page change the renderer may still report PLAYING
    // for the song before, and only the identifier in the URI tells which song it is.
    auto playing = [&](const lv::MPMediaItem& song) {
        const std::string id = lv::LVMusicHelper::serverIDForMusic(song);
        return Main().runUntil(
            [&] {
                return kittest::askTransport(base, "GetMediaInfo", "CurrentURI").find(id) != std::string::npos &&
                       kittest::askTransport(base, "GetTransportInfo", "CurrentTransportState") == "PLAYING";
            },
            lv::seconds(30));
    };
    // The song at mediaStart, without a tap.
    ASSERT_TRUE(playing(songs[1])) << kittest::askTransport(base, "GetMediaInfo", "CurrentURI") << "\n" << slurp(log);
    // The title counts from 1, so mediaStart 1 reads "2/3".
    EXPECT_EQ(player->title(), "2/3: Two");

    // The next cover: its song starts.
    player->reelView->scrollToPage(3, "push");
    EXPECT_EQ(player->mediaIndex(), 2);
    ASSERT_TRUE(playing(songs[2])) << kittest::askTransport(base, "GetMediaInfo", "CurrentURI") << "\n" << slurp(log);

    // The user's Stop; then a page change only moves the cover.
    player->controlPanel->onBtnStop(player->controlPanel->btnStop.get());
    // The renderer must have stopped before the page changes, or the later check could not tell an
    // old playback from a new one.
    EXPECT_TRUE(Main().runUntil(
        [&] { return kittest::askTransport(base, "GetTransportInfo", "CurrentTransportState") == "STOPPED"; }, lv::seconds(15)));
    player->reelView->scrollToPage(2, "push");
    EXPECT_EQ(player->mediaIndex(), 1);
    // Three seconds for a wrongly started cast to become visible at the renderer.
    Pump(3);
    EXPECT_EQ(kittest::askTransport(base, "GetTransportInfo", "CurrentTransportState"), "STOPPED");
    // The state alone would miss a song that was handed over but not played, so the URI must not
    // name it either.
    EXPECT_EQ(kittest::askTransport(base, "GetMediaInfo", "CurrentURI").find(lv::LVMusicHelper::serverIDForMusic(songs[1])),
              std::string::npos);

    // The panel and the screens are released while the manager still exists; the manager goes
    // last.
    if (auto panel = LVControlView::sharedInstance()) panel->detach();
    LVControlView::resetSharedInstance();
    lv::UIApplication::sharedApplication().disconnectAllScenes();
    player.reset();
    nav.reset();
    LVMediaManager::removeInstance();
}

} // namespace
