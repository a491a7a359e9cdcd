// The remote-control panel against gmediarender on the other host of the
// test LAN: a short clip pushed with OpenAndPlayMediaFile plays to its end,
// the panel hands the end to its screen and keeps the item with its position
// as the last played one.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/media/MprisPlayer.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/SettingsKeys.h"
#include "shell/UIViewControllerLV.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/platform/media/PrivateSessionBus.h"
#include "tests/server/ServerTestWorld.h"

using kittest::env;
using kittest::Peer;
using kittest::run;
using kittest::slurp;

namespace {

// Casts a generated tone to a renderer process in another network namespace and checks what comes
// back. Both tests take the same path: start the shared manager, attach panel and screen, wait
// until the renderer is listed, select it, describe the clip to the panel, push the file, then
// pump the main loop until the screen has recorded the awaited callback. The screen just counts
// ends and appends states, so the waits look at its record instead of sleeping. Manager and panel
// are shared instances, which is why the tests end by resetting both.
class Screen : public lv::UIViewController, public lv::UIViewControllerLV, public LVControlViewDelegate {
public:
    bool respondsToSelector(Selector s) const override { return s == kOnEndOfPlay || s == kOnTransportStateChanged; }
    void onEndOfPlay() override { ++ended; }
    void onTransportStateChanged(std::int32_t state) override { states.push_back(state); }
    int ended = 0;
    std::vector<std::int32_t> states;
};

TEST(PanelPeer, PushedClipPlaysToItsEndAndIsSaved) {
    // A missing variable gives a null pointer, which ASSERT_STREQ reports as a mismatch. The
    // assertion returns from the test, so nothing below runs outside the LAN.
    ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
    std::string peerPid = env("LUMIVO_LAN_PEER_PID", "");
    ASSERT_FALSE(peerPid.empty()) << "needs the two-host LAN";
    servertest::World::get();
    // Without this, an item saved by an earlier run could satisfy the checks on the stored one.
    lv::UserDefaults::standard().removeObjectForKey(lv::SettingsKey::lastPlayedMedia);
    kittest::TempDir dir;
    std::string files = lv::Sandbox::documentsPath();
    // With errors as the sole log level and stderr folded into the output, any text at all means
    // failure, and the comparison prints it.
    ASSERT_EQ(run("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=5 -c:a libmp3lame -b:a 64k '" +
                  files + "/five.mp3' 2>&1"),
              "");

    LVMediaManager& m = LVMediaManager::shareInstance();
    m.start();
    ASSERT_TRUE(m.isStarted());
    m.addServer();
    auto panel = LVControlView::sharedInstance();
    auto screen = std::make_shared<Screen>();
    // The raw pointer passes no ownership; the local shared_ptr keeps the screen alive for the
    // rest of the test.
    panel->setDelegate(screen.get());
    m.setCtrlPointDelegate(panel);

    const std::string uuid = "7a1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d51";
    std::string log = dir.path() + "/gmediarender.log";
    std::vector<std::string> argv = kittest::gmediarender("Panel Peer", uuid, env("LUMIVO_LAN_PEER_IFACE", "veth1"));
    // nsenter has to come first, as it becomes the program and the renderer's command line its
    // argument. With -n it changes the network namespace alone, so the log path still means the
    // same file here.
    argv.insert(argv.begin(), {"nsenter", "-t", peerPid, "-n"});
    argv.insert(argv.end(), {"-p", "49496"});
    Peer renderer(argv, log);
    ASSERT_TRUE(kittest::rendererReady(renderer, log));
    // Searches a fresh list on each call, since the renderer's position is unknown until it is
    // found; -1 stands for not listed.
    auto index = [&] {
        lv::Array list = m.getMediaRenderList();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]["uuid"].asString() == uuid) return static_cast<int>(i);
        return -1;
    };
    lv::RunLoop& main = lv::RunLoop::main();
    bool found = false;
    // Up to ten rounds of 3 s, about 30 s in all, with a new search after each round that found
    // nothing.
    for (int i = 0; i < 10 && !found; ++i) {
        found = main.runUntil([&] { return index() >= 0; }, lv::seconds(3));
        if (!found) m.DiscoverOnce();
    }
    ASSERT_TRUE(found) << slurp(log);
    m.setMediaRenderer(index());
    ASSERT_TRUE(m.hasMediaRenderer());
    panel->onRendererSelected();

    // What a screen does with a file it casts.
    lv::Dictionary item{{"svrPath", lv::Value("$/Files/five.mp3")}, {"duration", lv::Value(5.0)}};
    std::string url = *m.GetMediaFileURL(item);
    // The clip is described between willSetMediaItem and willPlayMediaItem and pushed last, so the
    // panel already holds its title, length and URL when the renderer starts reporting.
    panel->willSetMediaItem();
    panel->setTitle("five");
    panel->setMediaType(lv::MediaType::Music);
    panel->setMediaDuration(5);
    panel->mediaInfo().set("media_type", lv::Value(3));
    panel->mediaInfo().set("media_url", lv::Value(url));
    panel->mediaInfo().set("title", lv::Value("five"));
    panel->mediaInfo().set("file_name", lv::Value("five.mp3"));
    panel->willPlayMediaItem();
    m.OpenAndPlayMediaFile(item);

    EXPECT_TRUE(main.runUntil([&] { return screen->ended > 0; }, lv::seconds(30))) << slurp(log);
    // The wait stops at the first end, so this catches one that was delivered twice by then.
    EXPECT_EQ(screen->ended, 1);
    EXPECT_TRUE(panel->playedSuccessfully());
    EXPECT_EQ(panel->playerState(), 2);
    lv::Dictionary saved = lv::UserDefaults::standard().dictionaryForKey(lv::SettingsKey::lastPlayedMedia);
    EXPECT_EQ(saved.stringForKey("media_url"), url);
    EXPECT_EQ(saved.stringForKey("file_name"), "five.mp3");
    // The stored position need not reach the full 5 s: 2.0 or more is enough, but it may not
    // exceed the clip's length.
    EXPECT_GE(saved.doubleForKey("position"), 2.0);
    EXPECT_LE(saved.doubleForKey("position"), 5.0);
    EXPECT_EQ(panel->lastPlayedMedia(), saved);

    // Gives up this test's own reference first; otherwise it would keep the panel alive past the
    // reset of the shared instance.
    panel.reset();
    LVControlView::resetSharedInstance();
    LVMediaManager::removeInstance();
}

// The desktop's toggle while gmediarender plays a pushed clip: playerctl on a
// session bus of the test's own pauses the renderer (which reports
// PAUSED_PLAYBACK) and the keep-alive player, and resumes both; its Pause,
// Play and Stop move the renderer too.
TEST(PanelPeer, DesktopTogglePausesAndResumesTheRendererAndTheKeepAlivePlayer) {
    ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
    std::string peerPid = env("LUMIVO_LAN_PEER_PID", "");
    ASSERT_FALSE(peerPid.empty()) << "needs the two-host LAN";
    servertest::World::get();
    // Has to be up before the panel is activated below, so that the player's name is taken on this
    // bus, where playerctl looks for it.
    bustest::PrivateSessionBus bus;
    ASSERT_TRUE(bus.running());
    kittest::TempDir dir;
    std::string files = lv::Sandbox::documentsPath();
    // Thirty seconds leave room for two toggles and three commands before the clip would end by
    // itself and report a stop of its own.
    ASSERT_EQ(run("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=330:duration=30 -c:a libmp3lame -b:a 64k '" +
                  files + "/thirty.mp3' 2>&1"),
              "");

    LVMediaManager& m = LVMediaManager::shareInstance();
    m.start();
    ASSERT_TRUE(m.isStarted());
    m.addServer();
    auto panel = LVControlView::sharedInstance();
    auto screen = std::make_shared<Screen>();
    panel->setDelegate(screen.get());
    m.setCtrlPointDelegate(panel);

    const std::string uuid = "7a1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d52";
    std::string log = dir.path() + "/gmediarender.log";
    std::vector<std::string> argv = kittest::gmediarender("Toggle Peer", uuid, env("LUMIVO_LAN_PEER_IFACE", "veth1"));
    argv.insert(argv.begin(), {"nsenter", "-t", peerPid, "-n"});
    argv.insert(argv.end(), {"-p", "49497"});
    Peer renderer(argv, log);
    ASSERT_TRUE(kittest::rendererReady(renderer, log));
    auto index = [&] {
        lv::Array list = m.getMediaRenderList();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]["uuid"].asString() == uuid) return static_cast<int>(i);
        return -1;
    };
    lv::RunLoop& main = lv::RunLoop::main();
    bool found = false;
    for (int i = 0; i < 10 && !found; ++i) {
        found = main.runUntil([&] { return index() >= 0; }, lv::seconds(3));
        if (!found) m.DiscoverOnce();
    }
    ASSERT_TRUE(found) << slurp(log);
    m.setMediaRenderer(index());
    panel->onRendererSelected();
    panel->activate();  // as attaching does: the desktop's controls
    ASSERT_TRUE(panel->silentAudioPlayer) << "the keep-alive sound: " << LVControlView::silentSoundPath();
    // An empty name would mean no player on the bus, and the playerctl calls below would have
    // nothing to address.
    ASSERT_FALSE(lv::MprisPlayer::shared().busName().empty());

    lv::Dictionary item{{"svrPath", lv::Value("$/Files/thirty.mp3")}, {"duration", lv::Value(30.0)}};
    panel->willSetMediaItem();
    panel->setTitle("thirty");
    panel->setMediaType(lv::MediaType::Music);
    panel->setMediaDuration(30);
    panel->mediaInfo().set("media_url", lv::Value(*m.GetMediaFileURL(item)));
    panel->willPlayMediaItem();
    m.OpenAndPlayMediaFile(item);
    // Looks for a state from index `from` on. Taking the record's size before a command leaves
    // older entries out: the second toggle needs a new 3, not the one from the start of playback.
    // When `from` equals the size the range is empty and the answer is false.
    auto reported = [&](std::size_t from, std::int32_t state) {
        return std::find(screen->states.begin() + static_cast<std::ptrdiff_t>(from), screen->states.end(), state) !=
               screen->states.end();
    };
    ASSERT_TRUE(main.runUntil([&] { return reported(0, 3) && panel->silentAudioPlayer->isPlaying(); },
                              lv::seconds(20)))
        << slurp(log);
    EXPECT_EQ(bustest::Playerctl("status"), "Playing");

    for (const auto& [command, expected, silent] : {std::tuple{"first", 4, false}, std::tuple{"second", 3, true}}) {
        // Copied to a plain variable because a lambda cannot capture a structured binding before
        // C++20.
        const int state = expected;
        SCOPED_TRACE(command);
        std::size_t from = screen->states.size();
        // Starts at -1 so that a status that was never filled in fails the check for 0.
        int status = -1;
        bustest::Playerctl("play-pause", &status);
        EXPECT_EQ(status, 0);
        // The renderer's own report comes back.
        EXPECT_TRUE(main.runUntil([&] { return reported(from, state); }, lv::seconds(15))) << slurp(log);
        EXPECT_EQ(panel->silentAudioPlayer->isPlaying(), silent);
        EXPECT_EQ(panel->playerState(), state);
    }

    // The desktop's Pause, Play and Stop (the panel offers the toggle and
    // Stop): the renderer's own reports follow, and so does the status.
    struct Step {
        const char* command;
        int state;
        const char* status;
    };
    // The order matters, as each step starts where the last one ended: the second toggle left the
    // clip playing, so pause gives 4, play gives 3 again and stop gives 2.
    for (const Step& step : {Step{"pause", 4, "Paused"}, Step{"play", 3, "Playing"}, Step{"stop", 2, "Stopped"}}) {
        const char* command = step.command;
        const int state = step.state;
        const char* status = step.status;
        SCOPED_TRACE(command);
        std::size_t from = screen->states.size();
        int exit = -1;
        bustest::Playerctl(command, &exit);
        EXPECT_EQ(exit, 0);
        EXPECT_TRUE(main.runUntil([&] { return reported(from, state); }, lv::seconds(kittest::kPatience))) << slurp(log);
        EXPECT_EQ(panel->playerState(), state);
        // Asks over the bus, so the desktop's view is checked as well as the panel's own state.
        EXPECT_EQ(bustest::Playerctl("status"), status);
    }

    panel->stop();
    // Undoes the activate() above while the panel still exists; the first test never activates and
    // needs no such call.
    panel->detach();
    panel.reset();
    LVControlView::resetSharedInstance();
    LVMediaManager::removeInstance();
}

} // namespace
