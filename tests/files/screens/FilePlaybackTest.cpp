// Playing the Files tab's files, headless on the main loop's manual clock over
// a real documents folder, with the media manager on a recording control
// point and our media server: the next row by play mode, casting with the
// photo slideshow, playing here by kind, the renderer menu when none is
// selected, the background rule and the conversion to MP4 read back with
// ffprobe. (A transport stream played here fetches from our server: that is
// the test LAN's part.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "files/screens/LVFilesViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/ui/AVPlayerViewController.h"
#include "platform/ui/FileURL.h"
#include "platform/ui/PhotoBrowser.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/QLPreviewController.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/StatusBarNotice.h"
#include "platform/ui/ToastMessage.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIImpactFeedbackGenerator.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIWindow.h"
#include "server/LVMediaPlayerController.h"
#include "shell/LVDataCenter.h"
#include "shell/LVNavigationController.h"
#include "shell/SettingsKeys.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/platform/media/MediaProbe.h"
#include "tests/server/ServerTestWorld.h"

namespace {

namespace fs = std::filesystem;
using lv::test::ffmpeg;
using lv::test::shellQuote;

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// on disk when this returns. An existing file is replaced. The default one-byte content is enough
// where a test needs only the name, not playable media.
void touch(const std::string& path, const std::string& content = "x") {
    std::ofstream(path, std::ios::binary) << content;
}

// Reads the bytes unchanged, so two calls can be compared to show that a file was left alone. A
// file that cannot be opened gives an empty string, not a failure.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Birth times have nanoseconds; a short pause orders two creations.
void apart() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// Lists one level only, files and folders alike. Directory iteration has no fixed order, hence the
// sort; it goes by byte value, so "Sharing" comes before "clip.mkv".
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Each test creates its files first, then calls Open() and works the list. Time stands still
// except in Advance(), so a test can look just before and just after a delay. What was cast is
// read from the shared log through Opened().
class FilePlayback : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::World::get();
        // The clock goes in before any screen or manager is created, so the delays they ask for
        // are counted on manual time.
        lv::RunLoop::main().setClock(&clock_);
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        docs_ = lv::LVDataCenter::docPath();
        for (const auto& e : fs::directory_iterator(docs_)) fs::remove_all(e.path());
        // User defaults outlive a test. The tests below set both of these keys, so each test
        // starts by clearing them instead of relying on the one before to clean up.
        lv::UserDefaults::standard().removeObjectForKey(lv::SettingsKey::PlayVideoUsingAVPlayer);
        lv::UserDefaults::standard().removeObjectForKey(lv::SettingsKey::SlideshowInterval);
        lv::UIApplication::sharedApplication().setApplicationState(lv::UIApplicationState::Active);
        LVFilesViewController::registerScenes();
        // The parts must be set before the shared manager is first asked for below. cp_ goes in by
        // address because it is still null here; the tests use it afterwards to say which
        // renderers exist.
        LVMediaManager::setParts(managertest::RecordingParts(log_, &cp_));
        LVMediaManager& m = LVMediaManager::shareInstance();
        m.start();
        m.addServer();
    }
    void TearDown() override {
        // Lets short delayed work run while the list, the panel and the manager still exist. The
        // teardown below then goes from the screens down to the manager, with the main queue
        // drained in between.
        Advance(2);
        lv::UIMenuPresenter::dismiss();
        if (auto panel = LVControlView::sharedInstance()) {
            panel->stop();
            panel->detach();
        }
        nav_.reset();
        lv::RunLoop::main().dispatchPending();
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        LVControlView::resetSharedInstance();
        Advance(5);
        LVMediaManager::removeInstance();
        LVMediaManager::setParts({});
        lv::UIStoryboard::removeAll();
        lv::RunLoop::main().dispatchPending();
        // Last, because clock_ is a member of the fixture and dies with it, while the main run
        // loop lives on. Nothing may advance the loop through this clock after this line.
        lv::RunLoop::main().setClock(nullptr);
    }

    // Builds the tab from its storyboard, as the app does, and makes it the window's root. Files
    // the test wants listed are put in place before this call. nav_ keeps the screens alive until
    // TearDown.
    LVFilesViewController& Open() {
        nav_ = std::dynamic_pointer_cast<lv::UINavigationController>(
            lv::UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier("navFiles"));
        window().setRootViewController(nav_);
        window().makeKeyAndVisible();
        Settle();
        return Top();
    }
    // The first controller of the stack, not the visible one: after a push this is still the list
    // of the documents folder. A subfolder's list has to be taken from topViewController().
    LVFilesViewController& Top() { return *dynamic_cast<LVFilesViewController*>(nav_->viewControllers().front().get()); }
    lv::UIWindow& window() { return *lv::UIApplication::sharedApplication().keyWindow(); }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }
    // The second comes first, so that whatever a delay or an animation changes is already in place
    // when the layout is computed.
    void Settle() {
        Advance(1);
        window().layoutIfNeeded();
    }
    // A missing name is recorded as a failure and gives -1, without ending the test.
    long Row(LVFilesViewController& list, const std::string& name) {
        auto ip = list.getFileIndexPath(D(name));
        EXPECT_TRUE(ip) << name;
        return ip ? ip->row : -1;
    }
    // Touches the cell through the window, so the whole path from the touch to the row's action is
    // exercised. The clock is not advanced: the caller decides how much time passes before it
    // looks at the result.
    void Tap(LVFilesViewController& list, const std::string& name) {
        const long row = Row(list, name);
        auto ip = lv::NSIndexPath::indexPathForRow(row, 0);
        // Only rows on screen have a cell to tap, so the row is brought into view and laid out
        // before the cell is asked for.
        list.tableView().scrollToRowAtIndexPath(ip, lv::UITableViewScrollPosition::None, false);
        window().layoutIfNeeded();
        lv::UITableViewCell* cell = list.tableView().cellForRowAtIndexPath(ip);
        ASSERT_NE(cell, nullptr) << name;
        lv::UIEventDriver(window()).tap(*cell);
    }
    // The URLs the renderer was told to open since the last call.
    std::vector<std::string> Opened() {
        // The exchange empties the whole log, other calls included, so each result covers only
        // what came since the last call. A bare Opened() therefore discards the traffic of the
        // setup. "open " is five characters long, and substr(5) leaves just the URL.
        std::vector<std::string> out;
        for (const auto& call : std::exchange(*log_, {}))
            if (call.rfind("open ", 0) == 0) out.push_back(call.substr(5));
        return out;
    }
    // Index 0 refers to the list assigned just above, so the renderer has to be there before it is
    // chosen. Without this call a test runs with no renderer selected.
    void SelectRenderer() {
        cp_->renderers = {managertest::Device("Living room TV", "u1")};
        LVMediaManager::shareInstance().setMediaRenderer(0);
        ASSERT_TRUE(LVMediaManager::shareInstance().hasMediaRenderer());
    }
    std::string D(const std::string& rel) { return docs_ + "/" + rel; }
    static bool EndsWith(const std::string& s, const std::string& tail) {
        // The size check comes first because the subtraction is unsigned: a tail longer than the
        // string would wrap round to a huge position and make compare throw.
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }

    lv::ManualClock clock_;
    std::string docs_;
    std::shared_ptr<lv::UINavigationController> nav_;
    // Shared with the recording parts, so the log stays valid for them whichever side goes first.
    managertest::Log log_ = std::make_shared<std::vector<std::string>>();
    managertest::RecordingCtrlPoint* cp_ = nullptr;
};

// Folders are listed before files and each group newest first, so the creation order here fixes
// the row numbers used below: Folder.mp4 is row 1, a.mp3 row 3, b.jpg row 5 and c.mp4 row 6. No
// pause is needed between a.mp3 and One, since a file and a folder are never ordered against each
// other by age.
TEST_F(FilePlayback, TheNextRowFollowsThePlayMode) {
    touch(D("c.mp4"));
    apart();
    touch(D("b.jpg"));
    apart();
    touch(D("notes.txt"));
    apart();
    touch(D("a.mp3"));
    fs::create_directory(D("One"));
    apart();
    fs::create_directory(D("Folder.mp4"));
    touch(D("One/only.mp3"));
    touch(D("One/readme.txt"));
    LVFilesViewController& list = Open();
    ASSERT_EQ(list.files().value(),
              (std::vector<std::string>{"Sharing", "Folder.mp4", "One", "a.mp3", "notes.txt", "b.jpg", "c.mp4"}));
    // Modes as the cases show them: 0 is sequential, 1 shuffle, 2 repeat all, 3 repeat one and 4
    // the previous row. A next of -1 means there is nothing to play.
    struct Case {
        long current;
        PlayMode mode;
        long next;
    };
    // Rows are found by their names: a folder named like a video counts.
    for (const Case& c : {Case{3, 0, 5},    // past the text file
                          Case{6, 0, -1},   // the last one
                          Case{6, 2, 1},    // repeat all starts again at the top
                          Case{5, 3, 5},    // repeat one
                          Case{5, 4, 3},    // previous, past the text file
                          Case{3, 4, 1},    // the folder named like a video
                          Case{1, 4, -1},   // nothing media above
                          Case{0, 4, -1}}) {
        // The search starts from the selected row, so each case sets it anew. In Case{6, 2, 1} the
        // search runs off the end, starts again at row 0, passes "Sharing" and stops at the folder
        // in row 1.
        list.setSelectedFile(c.current, lv::MediaType::None);
        EXPECT_EQ(list.nextPlayIndexByPlayMode(c.mode), c.next) << "row " << c.current << " mode " << c.mode;
    }
    // Shuffle draws another media row, never the current one.
    std::srand(7);
    // There are four media rows, so three may be drawn. If the current row could come up one time
    // in four, the chance of 200 draws all missing it would be about 1 in 10^25. The rows drawn
    // include a photo and a video although the current type is Music.
    for (int i = 0; i < 200; ++i) {
        list.setSelectedFile(3, lv::MediaType::Music);
        const long r = list.nextPlayIndexByPlayMode(1);
        EXPECT_TRUE(r == 1 || r == 5 || r == 6) << r;
    }

    // One media file: no previous or next; shuffle and the repeats stay on it.
    list.enterFolder("One", false);
    Settle();
    // Entering a folder pushes a second list on the same stack, so this one is on top while Top()
    // would still give the first.
    auto& one = *dynamic_cast<LVFilesViewController*>(nav_->topViewController());
    ASSERT_EQ(one.mediaFilesCount(), 1);
    const long only = one.getFileIndexPath(D("One/only.mp3"))->row;
    one.setSelectedFile(only, lv::MediaType::Music);
    for (PlayMode mode : {0, 4}) EXPECT_EQ(one.nextPlayIndexByPlayMode(mode), -1) << mode;
    for (PlayMode mode : {1, 2, 3}) EXPECT_EQ(one.nextPlayIndexByPlayMode(mode), only) << mode;
    // Refreshes the panel's previous and next flags for this file. Both must be off, as a lone
    // file has no neighbour in either direction.
    one.updateControlPanelWithFile(D("One/only.mp3"));
    EXPECT_FALSE(one.controlPanel->hasPrevPlayItem());
    EXPECT_FALSE(one.controlPanel->hasNextPlayItem());
}

// b.mp3 is made first and so ends up last: Trip.mov is row 1, a.mp3 row 2 and b.mp3 row 3. The
// folder's name looks like a video, so the play order stops at it although it cannot be cast.
TEST_F(FilePlayback, TheEndOfPlayStepsOverAFolderAfterASecondAndCastsTheNextFile) {
    ffmpeg("-f lavfi -i sine=frequency=440:duration=2 -c:a libmp3lame " + shellQuote(D("b.mp3")));
    apart();
    ffmpeg("-f lavfi -i sine=frequency=440:duration=2 -c:a libmp3lame " + shellQuote(D("a.mp3")));
    fs::create_directory(D("Trip.mov"));
    SelectRenderer();
    LVFilesViewController& list = Open();
    ASSERT_EQ(list.files().value(), (std::vector<std::string>{"Sharing", "Trip.mov", "a.mp3", "b.mp3"}));
    Opened();
    // The last song ends; repeat all comes to the folder first.
    Tap(list, "b.mp3");
    Advance(0.2);
    std::vector<std::string> opened = Opened();
    ASSERT_EQ(opened.size(), 1u);
    // Only the end of the URL is checked, as the server's address comes before it. %25 is the
    // escaped form of a percent sign, so the path segment is a single "%".
    EXPECT_TRUE(EndsWith(opened[0], "/%25/Files/b.mp3")) << opened[0];
    EXPECT_TRUE(list.autoPlay());
    // The panel keeps the path relative to the documents folder, with a leading slash, and not the
    // URL sent to the renderer.
    EXPECT_EQ(list.controlPanel->mediaInfo().stringForKey("media_url"), "/b.mp3");
    EXPECT_EQ(list.controlPanel->mediaInfo().stringForKey("title"), "b");
    // The tolerance is for the MP3 encoder, which pads the sound to whole frames, so the length is
    // not exactly two seconds.
    EXPECT_NEAR(list.controlPanel->mediaInfo().doubleForKey("duration"), 2.0, 0.1);
    list.controlPanel->setPlayMode(2);
    list.onEndOfPlay();
    // The selection moves to the folder at once, before the delay. That makes row 2 the next one
    // when the second is over.
    EXPECT_EQ(list.selectedFileIndex(), 1);
    Advance(0.9);
    EXPECT_TRUE(Opened().empty());
    // 0.9 s after the end nothing has been cast; at 1.2 s the next file has. The two checks hold
    // the delay between those limits.
    Advance(0.3);
    opened = Opened();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(EndsWith(opened[0], "/%25/Files/a.mp3")) << opened[0];
    EXPECT_EQ(list.selectedFileIndex(), 2);
    // Next at the last row in sequential order: nothing, and the panel says so.
    list.controlPanel->setPlayMode(0);
    list.setSelectedFile(3, lv::MediaType::Music);
    // Switched on by hand so that finding it off afterwards proves the button's handler cleared
    // it.
    list.controlPanel->setHasNextPlayItem(true);
    list.onBtnNext(nullptr);
    EXPECT_FALSE(list.controlPanel->hasNextPlayItem());
    // Previous from a.mp3 steps over the folder to nothing.
    list.setSelectedFile(2, lv::MediaType::Music);
    list.controlPanel->setHasPrevPlayItem(true);
    list.onBtnPrev(nullptr);
    Advance(0.5);
    EXPECT_FALSE(list.controlPanel->hasPrevPlayItem());
    EXPECT_TRUE(Opened().empty());
    // Stepping over the folder must not open it: the stack still holds only the first list.
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
}

// p1.jpg is newer, so it is row 1 and p2.jpg row 2. The slideshow has one photo to move on to
// after the tapped one.
TEST_F(FilePlayback, APhotoCastsOnceAndASecondTapRunsTheSlideshowUntilStopped) {
    ffmpeg("-f lavfi -i color=c=red:s=64x48 -frames:v 1 " + shellQuote(D("p2.jpg")));
    apart();
    ffmpeg("-f lavfi -i color=c=blue:s=64x48 -frames:v 1 " + shellQuote(D("p1.jpg")));
    lv::UserDefaults::standard().setObject(lv::Value(std::int64_t(1)), lv::SettingsKey::SlideshowInterval);
    // The setting holds an index into the list of intervals, not a number of seconds, so the waits
    // below are worked out from the looked-up period.
    const double period = lv::LVDataCenter::sharedInstance().slideshowIntervals().at(1);
    SelectRenderer();
    LVFilesViewController& list = Open();
    std::shared_ptr<LVControlView> panel = list.controlPanel;
    panel->onRendererSelected();  // attached hidden (tag 100)
    Opened();

    Tap(list, "p1.jpg");
    Advance(0.2);
    std::vector<std::string> opened = Opened();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(EndsWith(opened[0], "/%25/Files/p1.jpg")) << opened[0];
    // A song turns automatic play on with its first tap, as the test above shows; a photo does not
    // until it is tapped again.
    EXPECT_FALSE(list.autoPlay());
    EXPECT_EQ(panel->mediaInfo().integerForKey("media_type"), lv::MediaType::Photo);
    EXPECT_EQ(panel->mediaInfo().stringForKey("media_url"), "/p1.jpg");
    // The panel that the screen attached hidden shows (the renderer's choice
    // unfolded it), with room below the rows.
    EXPECT_FALSE(panel->minimized());
    EXPECT_EQ(list.tableView().contentInset().bottom, LVFilesViewController::kPanelInset);
    Advance(period + 1);
    EXPECT_TRUE(Opened().empty()) << "no slideshow after one tap";

    // The same row again: "Playing", and the show moves on after the period.
    Tap(list, "p1.jpg");
    Advance(0.2);
    EXPECT_TRUE(list.autoPlay());
    EXPECT_NE(lv::ToastMessage::current(list.view()), nullptr);
    // The second tap casts the same photo again as well as starting the show.
    EXPECT_EQ(Opened().size(), 1u);
    // With the 0.2 s above this is 0.3 s short of the period, and nothing may have been cast. One
    // second more is 0.7 s past it, when the second photo must be there.
    Advance(period - 0.5);
    EXPECT_TRUE(Opened().empty());
    Advance(1);
    opened = Opened();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(EndsWith(opened[0], "/%25/Files/p2.jpg")) << opened[0];
    EXPECT_TRUE(list.autoPlay());

    // The panel's stop button ends it.
    Advance(2);
    panel->onBtnStop(panel->btnStop.get());
    EXPECT_FALSE(list.autoPlay());
    EXPECT_NE(lv::ToastMessage::current(list.view()), nullptr);
    EXPECT_EQ(list.selectedFileIndex(), -1);
    // Three whole periods, so that a timer left running after the stop would show up as another
    // cast.
    Advance(3 * period);
    EXPECT_TRUE(Opened().empty());

    // The hide button minimizes the panel and gives the room back.
    list.onBtnToggle(nullptr);
    EXPECT_TRUE(panel->minimized());
    EXPECT_EQ(list.tableView().contentInset().bottom, 0);
}

TEST_F(FilePlayback, WithoutARendererEachKindPlaysHere) {
    ffmpeg("-f lavfi -i testsrc=s=160x120:r=10:d=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
           shellQuote(D("movie.mp4")));
    apart();
    ffmpeg("-f lavfi -i color=c=red:s=64x48 -frames:v 1 " + shellQuote(D("b.png")));
    apart();
    touch(D("notes.txt"), "hello");
    apart();
    ffmpeg("-f lavfi -i color=c=blue:s=64x48 -frames:v 1 " + shellQuote(D("a.png")));
    LVFilesViewController& list = Open();
    ASSERT_EQ(list.files().value(),
              (std::vector<std::string>{"Sharing", "a.png", "notes.txt", "b.png", "movie.mp4"}));
    // Some screens here are pushed and others presented, so both ways back are taken. The list
    // must be in front again before the next tap can reach a row.
    auto back = [&] {
        if (nav_->presentedViewController()) nav_->dismissViewControllerAnimated(false);
        nav_->popToRootViewControllerAnimated(false);
        Settle();
    };

    // A video: the player screen on the file itself, or the system player when asked for.
    Tap(list, "movie.mp4");
    Settle();
    auto* player = dynamic_cast<LVMediaPlayerController*>(nav_->topViewController());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->dicMedia().stringForKey("title"), "movie.mp4");
    EXPECT_EQ(player->dicMedia().stringForKey("media_url"), lv::FileURL::fileURLWithPath(D("movie.mp4")));
    back();
    lv::UserDefaults::standard().setObject(lv::Value(true), lv::SettingsKey::PlayVideoUsingAVPlayer);
    Tap(list, "movie.mp4");
    Settle();
    // The system player is presented over the list, not pushed, which is why the stack is checked
    // to hold one controller still.
    auto* system = dynamic_cast<lv::AVPlayerViewController*>(list.presentedViewController());
    ASSERT_NE(system, nullptr);
    ASSERT_TRUE(system->player() && system->player()->currentItem());
    EXPECT_EQ(system->player()->currentItem()->URL(), lv::FileURL::fileURLWithPath(D("movie.mp4")));
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
    back();

    // A photo opens the browser among the photos only, at its own place.
    Tap(list, "b.png");
    Settle();
    auto* browser = dynamic_cast<lv::PhotoBrowser*>(nav_->topViewController());
    ASSERT_NE(browser, nullptr);
    // Names in the list's order with the other kinds left out: b.png is row 3 of the table but
    // index 1 here, and the browser opens at that index.
    EXPECT_EQ(list.sameTypeFiles, (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(browser->currentIndex(), 1u);
    EXPECT_TRUE(browser->hidesBottomBarWhenPushed);
    EXPECT_TRUE(browser->enableGrid);
    EXPECT_FALSE(browser->displayNavArrows);
    EXPECT_EQ(list.photoBrowserTitleForPhotoAtIndex(*browser, 1), "b.png");
    // Index 2 is one past the last photo and must give nothing.
    EXPECT_FALSE(list.photoBrowserPhotoAtIndex(*browser, 2));
    back();

    // Anything else goes to the preview, which pages through every file (no folders or links).
    Tap(list, "notes.txt");
    Settle();
    auto* wrapper = dynamic_cast<lv::LVNavigationController*>(list.presentedViewController());
    ASSERT_NE(wrapper, nullptr);
    auto* preview = dynamic_cast<lv::QLPreviewController*>(wrapper->topViewController());
    ASSERT_NE(preview, nullptr);
    // The same member, now refilled for the preview with files of every kind. notes.txt is row 2
    // of the table but index 1 here, because "Sharing" is left out.
    EXPECT_EQ(list.sameTypeFiles, (std::vector<std::string>{"a.png", "notes.txt", "b.png", "movie.mp4"}));
    EXPECT_EQ(preview->currentPreviewItemIndex(), 1);
    EXPECT_EQ(preview->currentPreviewItemURL(), lv::FileURL::fileURLWithPath(D("notes.txt")));
    back();
}

// The movie is a one-byte file, which is enough because it must never be opened. The song's 20
// seconds are longer than the clock moves in this test, so it cannot reach its end.
TEST_F(FilePlayback, AwayFromTheScreenAVideoTapStartsNothingWhileMusicPlaysOn) {
    ffmpeg("-f lavfi -i sine=frequency=440:duration=20 -c:a libmp3lame -metadata title='Song title' -metadata "
           "artist='Someone' " + shellQuote(D("song.mp3")));
    apart();
    touch(D("movie.mp4"));
    LVFilesViewController& list = Open();
    std::shared_ptr<LVControlView> panel = list.controlPanel;
    Tap(list, "song.mp3");
    Settle();
    ASSERT_TRUE(panel->avPlayer && panel->avPlayer->currentItem());
    EXPECT_EQ(panel->avPlayer->currentItem()->URL(), lv::FileURL::fileURLWithPath(D("song.mp3")));
    // The title and the author come from the file's tags here. A song without tags is shown by its
    // file name without the extension, as the next test finds.
    EXPECT_EQ(panel->title(), "Song title");
    EXPECT_EQ(panel->mediaAuthor(), std::optional<std::string>("Someone"));
    EXPECT_NEAR(panel->mediaDuration(), 20, 1);
    EXPECT_TRUE(list.autoPlay());

    lv::UIApplication::sharedApplication().setApplicationState(lv::UIApplicationState::Background);
    // Calls the row's handler directly, since there is no touch on a screen in the background.
    list.didTapFileAtRow(Row(list, "movie.mp4"));
    Settle();
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
    EXPECT_EQ(list.presentedViewController(), nullptr);
    ASSERT_TRUE(panel->avPlayer && panel->avPlayer->currentItem());
    EXPECT_EQ(panel->avPlayer->currentItem()->URL(), lv::FileURL::fileURLWithPath(D("song.mp3")));
    lv::UIApplication::sharedApplication().setApplicationState(lv::UIApplicationState::Active);
}

// The renderer is known to the control point but never selected. That difference brings up the
// menu instead of casting at once or playing here at once.
TEST_F(FilePlayback, AKnownRendererIsOfferedWithThisDeviceWhichPlaysTheSongHere) {
    ffmpeg("-f lavfi -i sine=frequency=440:duration=5 -c:a libmp3lame " + shellQuote(D("a.mp3")));
    cp_->renderers = {managertest::Device("Kitchen", "u1")};
    LVFilesViewController& list = Open();
    ASSERT_FALSE(LVMediaManager::shareInstance().hasMediaRenderer());
    ASSERT_TRUE(list.showMediaRendererMenu);
    Tap(list, "a.mp3");
    Advance(1);
    ASSERT_TRUE(list.castMenu && list.castMenu->isOpen());
    std::vector<std::int64_t> tags;
    for (const auto& item : list.castMenu->items) tags.push_back(item->tag);
    // The tag of a renderer is its index and -1 stands for this device. The call below takes the
    // position in the menu, so 1 picks the entry tagged -1.
    EXPECT_EQ(tags, (std::vector<std::int64_t>{0, -1}));
    ASSERT_TRUE(list.castMenu->selectItemAtIndex(1));
    Advance(1);
    std::shared_ptr<LVControlView> panel = list.controlPanel;
    ASSERT_TRUE(panel->avPlayer && panel->avPlayer->currentItem());
    EXPECT_EQ(panel->avPlayer->currentItem()->URL(), lv::FileURL::fileURLWithPath(D("a.mp3")));
    EXPECT_EQ(panel->title(), "a");
    // Playing here must send nothing to the renderer that was offered.
    EXPECT_TRUE(Opened().empty());
}

TEST_F(FilePlayback, AVideoConvertsToMP4BesideItUnlessOneIsThere) {
    ffmpeg("-f lavfi -i testsrc=s=160x120:r=10:d=1 -f lavfi -i sine=duration=1 -c:v libx264 -preset ultrafast "
           "-pix_fmt yuv420p -c:a aac -shortest " + shellQuote(D("clip.mkv")));
    LVFilesViewController& list = Open();
    auto hud = [&]() -> std::string {
        lv::ProgressHUD* shown = lv::ProgressHUD::HUDForView(nav_->view());
        return shown ? shown->label().text() : std::string("<none>");
    };
    // The order matters: the conversion runs on the global queue and its result reaches the screen
    // through the main one. Draining the main queue first would find nothing there yet.
    auto finish = [] {
        lv::DispatchQueue::global().waitIdle();
        lv::RunLoop::main().dispatchPending();
    };
    list.convertFileToMP4(D("clip.mkv"));
    EXPECT_EQ(hud(), "Converting");
    finish();
    EXPECT_EQ(hud(), "Completed!");
    auto streams = lv::test::probeStreams(D("clip.mp4"));
    // Fatal, because the two lines below index into the list.
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["codec_name"], "h264");
    EXPECT_EQ(streams[1]["codec_name"], "aac");
    // The list shows the new file, selected.
    auto selected = list.tableView().indexPathForSelectedRow();
    ASSERT_TRUE(selected);
    EXPECT_EQ(list.files().value()[std::size_t(selected->row)], "clip.mp4");
    // Gives the "Completed!" HUD time to go away; the second try expects to find none.
    Advance(2);

    // A second try finds the MP4 there and touches neither file.
    const std::string mkv = slurp(D("clip.mkv")), mp4 = slurp(D("clip.mp4"));
    // Forgets earlier feedback, so the check below counts only what this try fires.
    lv::UIImpactFeedbackGenerator::clearFiredImpacts();
    list.convertFileToMP4(D("clip.mkv"));
    EXPECT_TRUE(lv::StatusBarNotice::isShowing());
    EXPECT_EQ(lv::StatusBarNotice::currentMessage(), "File already exists!");
    EXPECT_EQ(lv::UIImpactFeedbackGenerator::firedImpacts(),
              (std::vector<lv::UIImpactFeedbackStyle>{lv::UIImpactFeedbackStyle::Medium}));
    EXPECT_EQ(hud(), "<none>");
    // Nothing should be running, but a conversion started by mistake would finish here, before the
    // files are compared.
    finish();
    EXPECT_EQ(slurp(D("clip.mkv")), mkv);
    EXPECT_EQ(slurp(D("clip.mp4")), mp4);
    Advance(3);

    // A broken source: "Error", and no MP4 or leftover beside it.
    fs::remove(D("clip.mp4"));
    // The MP4 is gone, so the name no longer stops the conversion and the cut source is really
    // tried. 100 bytes leave nothing that can be converted.
    fs::resize_file(D("clip.mkv"), 100);
    list.convertFileToMP4(D("clip.mkv"));
    finish();
    EXPECT_EQ(hud(), "Error");
    EXPECT_EQ(Entries(docs_), (std::vector<std::string>{"Sharing", "clip.mkv"}));
}

} // namespace
