// The recorder screen with gmediarender on the other host of the test LAN
// selected: a memo recorded from the ALSA tone device is cast from our
// server and plays there; leaving the popup stops it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "library/Mp3RecordingClient.h"
#include "library/screens/LVRecordViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/AudioInputQueue.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIWindow.h"
#include "tests/cast/PeerRendererSupport.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/ServerTestWorld.h"

using kittest::env;
using kittest::Peer;
using kittest::run;
using kittest::slurp;

namespace {

// Drives the real main loop in wall-clock time, and judges the result by asking the renderer
// itself over HTTP, not by the app's own idea of the transport state. Each wait is a poll with a
// timeout, so a slow network lengthens the run without failing it until the limit is reached.
TEST(RecorderPeer, MemoIsCastFromOurServerAndStopsOnLeaving) {
    // ASSERT_STREQ accepts a null pointer, so an unset variable fails the test here instead of
    // crashing it.
    ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
    std::string peerPid = env("LUMIVO_LAN_PEER_PID", "");
    ASSERT_FALSE(peerPid.empty()) << "needs the two-host LAN";
    const std::string peerAddr = env("LUMIVO_LAN_PEER_ADDR", "192.0.2.11");
    servertest::World::get();
    lv::ScreenModel::apply(lv::DeviceProfile::phone());
    kittest::TempDir dir;

    LVMediaManager& m = LVMediaManager::shareInstance();
    m.start();
    ASSERT_TRUE(m.isStarted());
    m.addServer();
    auto panel = LVControlView::sharedInstance();
    m.setCtrlPointDelegate(panel);

    const std::string uuid = "7a1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d76";
    std::string log = dir.path() + "/gmediarender.log";
    Peer renderer(peertest::PeerRendererArgv("Recorder Peer", uuid, "49476"), log);
    ASSERT_TRUE(kittest::rendererReady(renderer, log));
    // The port must be the one given to the renderer's command line above. The host is the peer's
    // address, because the renderer does not run on this machine's address.
    const std::string base = "http://" + peerAddr + ":49476";
    auto state = [&] { return kittest::askTransport(base, "GetTransportInfo", "CurrentTransportState"); };
    lv::RunLoop& main = lv::RunLoop::main();
    // Looks the renderer up by its UUID, so other devices found on the LAN cannot be picked by
    // mistake. A negative index means that it was not found.
    const int index = peertest::FindRenderer(m, uuid);
    ASSERT_GE(index, 0) << slurp(log);
    m.setMediaRenderer(index);
    ASSERT_TRUE(m.hasMediaRenderer());
    panel->onRendererSelected();

    // The microphone: an ALSA file device playing a tone (set up only now,
    // so the renderer keeps its own HOME).
    std::string tone = dir.path() + "/tone.raw";
    // Raw samples without a header: 16000 samples x 2 bytes x 30 s = 960000 bytes, far more than
    // the 3 s that are held. An empty output means that ffmpeg reported no error.
    ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -f lavfi -i 'sine=frequency=1000:sample_rate=16000:duration=30' "
                  "-f s16le -ac 1 '" + tone + "' 2>&1"),
              "");
    std::string home = dir.path() + "/home";
    std::filesystem::create_directories(home);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before HOME points to it.
    std::ofstream(home + "/.asoundrc") << "pcm.lumivo_tone {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n"
                                       << "  infile \"" << tone << "\"\n  format \"raw\"\n}\n";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("LUMIVO_AUDIO_INPUT", "lumivo_tone", 1);

    auto root = std::make_shared<lv::UIViewController>();
    lv::UIWindow& window = *lv::UIApplication::sharedApplication().keyWindow();
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    // The condition is never true, so this simply runs the main loop for 0.1 s.
    main.runUntil([] { return false; }, lv::seconds(0.1));
    auto popup = lv::LVRecordViewController::presentInPopup(*root, false);
    main.runUntil([] { return false; }, lv::seconds(0.5));
    auto screen = std::dynamic_pointer_cast<lv::LVRecordViewController>(popup->contentController().shared_from_this());
    ASSERT_TRUE(screen && screen->isViewLoaded());

    // Hold for 60 buffers (3 s of tone) and release on the button.
    lv::AudioInputQueue::setBufferLimit(60);
    lv::UIButton& button = *screen->recordButton;
    lv::UIEventDriver touch(window);
    // The null view asks for window coordinates, which is what the touch driver takes.
    touch.touchDown(button.convertPointToView({button.bounds().width() / 2, button.bounds().height() / 2}, nullptr));
    auto& client = lv::Mp3RecordingClient::sharedClient();
    ASSERT_TRUE(client.isRecording());
    // Returns as soon as the 60th buffer is in; the 20 s are a limit, not the length of the hold.
    ASSERT_TRUE(main.runUntil([&] { return client.recorder().capturedBuffers() >= 60; }, lv::seconds(20)));
    touch.touchUp();
    // The finish comes some time after the release, so the loop has to run until the play button
    // counts its first play. The file name is read after that.
    ASSERT_TRUE(main.runUntil([&] { return screen->btnPlay->tag == 1; }, lv::seconds(5)));
    ASSERT_TRUE(screen->lastRecordedFile);
    std::string name = std::filesystem::path(*screen->lastRecordedFile).filename().string();

    // The renderer plays it from our server, by its place under "Recorded".
    EXPECT_TRUE(main.runUntil([&] { return state() == "PLAYING"; }, lv::seconds(20))) << slurp(log);
    std::string uri = kittest::askTransport(base, "GetMediaInfo", "CurrentURI");
    EXPECT_NE(uri.find("/Files/Recorded/"), std::string::npos) << uri;
    // The name holds a space, which a URL cannot carry as it is, so the part before it is
    // compared: "2024-05-01 14:03:59.mp3" gives "2024-05-01".
    EXPECT_NE(uri.find(name.substr(0, name.find(' '))), std::string::npos) << uri;
    EXPECT_EQ(uri.substr(uri.size() - 4), ".mp3") << uri;
    // What the renderer fetched is the memo as it lies on disk.
    std::string fetched = dir.path() + "/fetched.mp3";
    // The address comes out of an XML answer, where "&" is written as an entity; curl needs the
    // plain character.
    std::string unescaped = std::regex_replace(uri, std::regex("&amp;"), "&");
    run("curl -s --max-time 10 -o '" + fetched + "' '" + unescaped + "'");
    EXPECT_EQ(std::filesystem::file_size(fetched), std::filesystem::file_size(*screen->lastRecordedFile));

    // Leaving the popup after the play stops the renderer.
    screen->backgroundViewDidTap(popup.get());
    EXPECT_TRUE(main.runUntil([&] { return state() == "STOPPED"; }, lv::seconds(20))) << slurp(log);

    // The buffer limit is shared by the whole process, so it is put back for later tests. The
    // local pointers to panel, screen and popup are dropped before the shared panel and the
    // manager go, so that none of them is kept alive from here.
    lv::AudioInputQueue::setBufferLimit(0);
    lv::UIApplication::sharedApplication().disconnectAllScenes();
    panel->detach();
    panel.reset();
    screen.reset();
    popup.reset();
    LVControlView::resetSharedInstance();
    LVMediaManager::removeInstance();
}

} // namespace
