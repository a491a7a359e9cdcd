// The Files tab in the test LAN with our media server running: a transport
// stream played here goes through a playlist our server hands out, and with
// gmediarender on the other host selected a tapped song plays there from our
// server and its end moves on to the next media row.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "files/screens/LVFilesViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIWindow.h"
#include "server/LVMediaPlayerController.h"
#include "shell/LVDataCenter.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/cast/PeerRendererSupport.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/ServerTestWorld.h"

using kittest::env;
using kittest::Peer;
using kittest::run;
using kittest::slurp;

namespace {

namespace fs = std::filesystem;

// Keeps files made one after another apart in modification time, so a list ordered by time has a
// definite order.
void apart() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// The size test comes first because the subtraction is unsigned: with a tail longer than the text
// it would wrap round and compare would throw.
bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The tests run against shared instances of the media manager and the control panel, so each test
// sets them up and takes them down again in a fixed order.
class FilePlaybackPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here skips the test body but TearDown still runs, which is why that
        // checks panel_ before using it.
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        servertest::World::get();
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        lv::UIApplication::sharedApplication().setApplicationState(lv::UIApplicationState::Active);
        docs_ = lv::LVDataCenter::docPath();
        // The documents folder outlives a single test, so leftovers would add rows and change the
        // row numbers.
        for (const auto& e : fs::directory_iterator(docs_)) fs::remove_all(e.path());
        // The scenes must be registered before Open() asks the storyboard for "navFiles".
        LVFilesViewController::registerScenes();
        LVMediaManager& m = LVMediaManager::shareInstance();
        m.start();
        ASSERT_TRUE(m.isStarted());
        m.addServer();
        panel_ = LVControlView::sharedInstance();
        m.setCtrlPointDelegate(panel_);
    }
    void TearDown() override {
        if (panel_) {
            // The panel is stopped and detached first, then the loop runs on for a moment while
            // the controllers still exist. Only after that are they released, and the manager goes
            // after the panel that was its delegate.
            panel_->stop();
            panel_->detach();
        }
        Run(0.5);
        nav_.reset();
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        panel_.reset();
        LVControlView::resetSharedInstance();
        LVMediaManager::removeInstance();
        lv::UIStoryboard::removeAll();
    }
    // The condition is never true, so the loop keeps handling events for the full time given.
    void Run(double s) { lv::RunLoop::main().runUntil([] { return false; }, lv::seconds(s)); }
    LVFilesViewController& Open() {
        nav_ = std::dynamic_pointer_cast<lv::UINavigationController>(
            lv::UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier("navFiles"));
        window().setRootViewController(nav_);
        window().makeKeyAndVisible();
        Run(0.5);
        // Rows need their final frames before a tap can be aimed at them.
        window().layoutIfNeeded();
        return Top();
    }
    // Valid only while a file list is on top. Once a player has been pushed, the test casts the
    // top controller itself.
    LVFilesViewController& Top() { return *dynamic_cast<LVFilesViewController*>(nav_->topViewController()); }
    lv::UIWindow& window() { return *lv::UIApplication::sharedApplication().keyWindow(); }
    void Tap(LVFilesViewController& list, const std::string& full) {
        auto ip = list.getFileIndexPath(full);
        ASSERT_TRUE(ip) << full;
        // A table has cells only for rows on screen, so the row is scrolled into view first,
        // without animation so that its position is final when the tap is aimed.
        list.tableView().scrollToRowAtIndexPath(*ip, lv::UITableViewScrollPosition::None, false);
        window().layoutIfNeeded();
        lv::UITableViewCell* cell = list.tableView().cellForRowAtIndexPath(*ip);
        ASSERT_NE(cell, nullptr) << full;
        lv::UIEventDriver(window()).tap(*cell);
    }

    std::string docs_;
    std::shared_ptr<LVControlView> panel_;
    std::shared_ptr<lv::UINavigationController> nav_;
};

TEST_F(FilePlaybackPeer, ATransportStreamPlaysHereThroughAPlaylistOfOurServer) {
    // ffmpeg prints errors only, and these are sent to the captured output, so an empty result
    // means the clip was made.
    ASSERT_EQ(run("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=s=160x120:r=10:d=2 -c:v libx264 -preset "
                  "ultrafast -pix_fmt yuv420p -f mpegts '" + docs_ + "/clip.ts' 2>&1"),
              "");
    LVFilesViewController& list = Open();
    Tap(list, docs_ + "/clip.ts");
    Run(0.5);
    const std::string playlist = lv::LVDataCenter::ourCachePath() + "/clip.m3u8";
    const std::string text = slurp(playlist);
    // Five lines, the last without a newline: 60 s target, one 60 s segment, the file on our server.
    std::vector<std::string> lines;
    // The loop also takes the piece after the last newline: "a\nb" gives two lines, "a\nb\n" gives
    // three with an empty one at the end. The count of five below therefore also proves that no
    // newline follows the last line.
    for (std::size_t at = 0, nl; at <= text.size(); at = nl + 1) {
        nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(at, nl - at));
    }
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_EQ(lines[0], "#EXTM3U");
    EXPECT_EQ(lines[1], "#EXT-X-TARGETDURATION:60");
    EXPECT_EQ(lines[2], "#EXTINF:60,");
    // The host depends on the machine, so only the scheme and the tail are compared. "%25" is an
    // encoded percent sign: the path has a folder named "%".
    EXPECT_TRUE(lines[3].rfind("http://", 0) == 0 && EndsWith(lines[3], ":1314/%25/Files/clip.ts")) << lines[3];
    EXPECT_EQ(lines[4], "#EXT-X-ENDLIST");

    auto* player = dynamic_cast<LVMediaPlayerController*>(nav_->topViewController());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->dicMedia().stringForKey("title"), "clip");
    const std::string url = player->dicMedia().stringForKey("media_url");
    // The player gets the address of the playlist under "Cached", not that of the stream under
    // "Files".
    EXPECT_TRUE(EndsWith(url, ":1314/%25/Cached/clip.m3u8")) << url;
    EXPECT_TRUE(player->hidesBottomBarWhenPushed);
    // Our server hands out both: the playlist as written and the stream itself.
    EXPECT_EQ(run("curl -s --max-time 10 '" + url + "'"), text);
    // The body is thrown away and curl prints the number of bytes received, which must equal the
    // size of the file on disk.
    EXPECT_EQ(run("curl -s --max-time 10 -o /dev/null -w '%{size_download}' '" + lines[3] + "'"),
              std::to_string(fs::file_size(docs_ + "/clip.ts")));
}

TEST_F(FilePlaybackPeer, ATappedSongPlaysOnTheRendererAndItsEndMovesToTheNextMediaRow) {
    // The renderer runs on a second host, so without that host's process id the test stops here.
    ASSERT_FALSE(env("LUMIVO_LAN_PEER_PID", "")[0] == '\0') << "needs the two-host LAN";
    const std::string music = docs_ + "/Music";
    fs::create_directories(music);
    // Makes an eight-second tone: long enough to be seen playing, short enough for its end to come
    // while the test waits.
    auto song = [&](const std::string& name) {
        return run("ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=8 -c:a libmp3lame -b:a "
                   "64k '" + music + "/" + name + "' 2>&1");
    };
    // The files are made in the order b, notes, a. The list expected below is the reverse, newest
    // first, so the text file sits between the two songs.
    ASSERT_EQ(song("b.mp3"), "");
    apart();
    std::ofstream(music + "/notes.txt") << "between";
    apart();
    ASSERT_EQ(song("a.mp3"), "");

    kittest::TempDir dir;
    const std::string uuid = "7a1c2d3e-4a5b-4c6d-8e7f-901a2b3c4d83";
    const std::string log = dir.path() + "/gmediarender.log";
    Peer renderer(peertest::PeerRendererArgv("Files Peer", uuid, "49483"), log);
    // The renderer has to be up before the manager is searched for it; its log is printed if a
    // later step fails.
    ASSERT_TRUE(kittest::rendererReady(renderer, log));
    const std::string base = "http://" + std::string(env("LUMIVO_LAN_PEER_ADDR", "192.0.2.11")) + ":49483";
    // Asks the renderer itself, so the checks show what really plays there and not what our side
    // believes.
    auto ask = [&](const char* action, const char* field) { return kittest::askTransport(base, action, field); };
    LVMediaManager& m = LVMediaManager::shareInstance();
    // Found by its own uuid, so another renderer on the network can't be taken for it.
    const int index = peertest::FindRenderer(m, uuid);
    ASSERT_GE(index, 0) << slurp(log);
    m.setMediaRenderer(index);
    ASSERT_TRUE(m.hasMediaRenderer());
    // The manager has to hold the renderer before the panel is told of the choice, and both come
    // before the tap so that the song goes there.
    panel_->onRendererSelected();
    panel_->setPlayMode(0);

    LVFilesViewController& root = Open();
    root.enterFolder("Music", false);
    Run(0.5);
    LVFilesViewController& list = Top();
    ASSERT_EQ(list.files().value(), (std::vector<std::string>{"a.mp3", "notes.txt", "b.mp3"}));
    lv::RunLoop& main = lv::RunLoop::main();
    Tap(list, music + "/a.mp3");
    // The main loop keeps turning between the questions, so our side can go on working while the
    // test waits. The wait ends at PLAYING or when the time is up.
    EXPECT_TRUE(main.runUntil([&] { return ask("GetTransportInfo", "CurrentTransportState") == "PLAYING"; },
                              lv::seconds(kittest::kPatience)))
        << slurp(log);
    std::string uri = ask("GetMediaInfo", "CurrentURI");
    EXPECT_TRUE(EndsWith(uri, "/%25/Files/Music/a.mp3")) << uri;
    EXPECT_EQ(list.selectedFileIndex(), 0);

    // Near its end the panel hands over: the text file is passed over and b.mp3 plays.
    EXPECT_TRUE(main.runUntil([&] { return EndsWith(ask("GetMediaInfo", "CurrentURI"), "/%25/Files/Music/b.mp3"); },
                              lv::seconds(kittest::kPatience)))
        << slurp(log);
    // Row 2 and not 1: row 1 is "notes.txt", and the selection in the list moves along with the
    // song.
    EXPECT_EQ(list.selectedFileIndex(), 2);
    // A new address alone doesn't mean that sound has started, so the state is asked for again.
    EXPECT_TRUE(main.runUntil([&] { return ask("GetTransportInfo", "CurrentTransportState") == "PLAYING"; },
                              lv::seconds(kittest::kPatience)))
        << slurp(log);
    // The panel keeps the path from the documents folder, while the renderer was given the full
    // server address of the same file.
    EXPECT_EQ(panel_->mediaInfo().stringForKey("media_url"), "/Music/b.mp3");
}

} // namespace
