// The music player on the main loop's manual clock, over the music fixture
// library (made by ffmpeg), with the media manager's recording control point
// and our media server: the next-index table, titles, the two marks, casting
// and local play, the MP3 switch and a cancelled conversion, and a picture
// of a cover.
#include <gtest/gtest.h>

#include <filesystem>

#include "cast/LVMediaManager.h"
#include "library/LVMusicHelper.h"
#include "library/screens/LVMusicPlayerController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MPMediaLibrary.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/NoticeBanner.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/StatusBarNotice.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVNavigationController.h"
#include "shell/SettingsKeys.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/platform/media/MusicFixture.h"
#include "tests/server/ServerTestWorld.h"

using managertest::RecordingCtrlPoint;
using Strings = std::vector<std::string>;

namespace {

// The fixture songs in the library the program reads, plus a long one that
// takes a while to convert.
void BuildLibraryOnce() {
    // The initialiser of the static runs once per process, so the first test that asks pays for
    // making and scanning the folder and later calls return at once. The scan has to come last,
    // because Song and Playlist find only what the library held when it was scanned.
    static bool built = [] {
        const std::string music = servertest::World::get().music;
        lv::test::buildMusicFolder(music);
        for (const auto& r : lv::test::kRecipes)
            if (std::string(r.name) == "aac")
                lv::test::makeSong(music + "/Long", r, music + "/../embedded-cover.jpg", 240, "Long");
        lv::MPMediaLibrary::defaultMediaLibrary().scan();
        return true;
    }();
    (void)built;
}

// Takes the first song whose title matches exactly. A missing title records a failure but does not
// stop the test: the caller gets an empty item, so later checks may fail too and the first message
// is the one to read.
lv::MPMediaItem Song(const std::string& title) {
    for (const auto& s : lv::MPMediaLibrary::defaultMediaLibrary().contents()->songs)
        if (s.title() == title) return s;
    ADD_FAILURE() << "no song " << title;
    return {};
}

// Works like Song, by playlist name: a name that is not found records a failure and hands back an
// empty playlist.
lv::MPMediaPlaylist Playlist(const std::string& name) {
    for (const auto& p : lv::MPMediaLibrary::defaultMediaLibrary().contents()->playlists)
        if (p.name() == name) return p;
    ADD_FAILURE() << "no playlist " << name;
    return {};
}

// Each test gets a new media manager, navigation controller and player, while the song library,
// the defaults and the shared helpers last for the whole process and are put back by hand. The
// manager's control point writes its calls to log_, and the tests drive time with Advance and read
// the result with Commands.
class MusicPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::World::get();
        BuildLibraryOnce();
        managertest::UseManualMainClock();
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        // These settings live in the shared defaults and outlast a test. Some tests turn the MP3
        // one on, so each test starts by writing all three as false.
        lv::UserDefaults::standard().setBool(false, lv::SettingsKey::StopOnQuit);
        lv::UserDefaults::standard().setBool(false, lv::SettingsKey::StopBeforePlay);
        lv::UserDefaults::standard().setBool(false, lv::SettingsKey::ConvertMusicToMP3);
        // The recording parts are set before shareInstance is first called, so that the manager is
        // built from them. The call also fills in cp_, which the lines below need.
        LVMediaManager::setParts(managertest::RecordingParts(log_, &cp_));
        LVMediaManager& m = LVMediaManager::shareInstance();
        m.start();
        m.addServer();
        cp_->renderers = {managertest::Device("Living room TV", "u1")};
        lv::Analytics::sharedInstance().trackerWithTrackingId("test");
        // Events, screen views and banners pile up in process-wide objects. They are emptied here
        // because the tests compare the whole lists, not just the last entry.
        lv::Analytics::sharedInstance().clearRecorded();
        lv::NoticeBanner::defaultPresenter().clear();
        root_ = std::make_shared<lv::UIViewController>();
        nav_ = std::make_shared<lv::LVNavigationController>(root_);
        window().setRootViewController(nav_);
        window().makeKeyAndVisible();
        // Runs what is already due without moving the clock; the Commands call after it throws
        // away what starting up has logged, so a test sees only the commands it caused itself.
        Advance(0);
        Commands();
    }
    // The order matters: the panel goes first, then delayed work is run off while the player and
    // the manager still exist, then the screens are released, and the manager is removed last.
    // Clearing the parts keeps a later manager from using this test's log.
    void TearDown() override {
        if (auto panel = LVControlView::sharedInstance()) panel->detach();
        LVControlView::resetSharedInstance();
        // Moves the manual clock far enough for the short delays used here, such as the 0.5 s
        // before a cast, to run out before their objects are released.
        Advance(30);
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        player_.reset();
        nav_.reset();
        root_.reset();
        LVMediaManager::removeInstance();
        LVMediaManager::setParts({});
        // The helper is shared by the whole process and keeps its own copy of the switch beside
        // the stored setting, so resetting the defaults in SetUp would not be enough.
        lv::LVMusicHelper::sharedInstance().setConvertMusicToMP3(false);
    }
    // Dereferences the key window without a check, so it may be called only while the application
    // has one.
    lv::UIWindow& window() { return *lv::UIApplication::sharedApplication().keyWindow(); }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }
    // Index 0 is the one device SetUp puts in cp_->renderers. SetUp itself selects nothing, so a
    // test without this call runs with no renderer; call it before Push to have entering the
    // player cast at once.
    void SelectRenderer() { LVMediaManager::shareInstance().setMediaRenderer(0); }
    // Pushes the player over the given songs (or a playlist) and lets it settle.
    LVMusicPlayerController& Push(const Strings& titles, std::int64_t start,
                                  std::optional<lv::MPMediaPlaylist> playlist = std::nullopt) {
        // Songs, start index and playlist are set before the push because loading the view uses
        // them. Advance(0) does not move the clock, so the title is still "Loading" on return. The
        // reference lives as long as player_ holds the controller: a second Push replaces it, and
        // the earlier reference must not be used after that.
        player_ = std::make_shared<LVMusicPlayerController>();
        for (const auto& t : titles) player_->mediaItems.push_back(Song(t));
        player_->mediaStart = start;
        player_->playlist = playlist;
        nav_->pushViewController(player_, false);
        Advance(0);
        return *player_;
    }
    // What reached the renderer, without the state polls.
    Strings Commands() {
        // Swaps the log for an empty one, so each call returns only what came since the last call,
        // and a bare call serves to discard. Comparing rfind(x, 0) with 0 tests for a prefix;
        // entries that start with "delegate" are dropped along with the polls.
        Strings out;
        for (auto& c : std::exchange(*log_, {}))
            if (c.rfind("get_", 0) != 0 && c.rfind("delegate", 0) != 0) out.push_back(c);
        return out;
    }
    Strings Notices() {
        // Unlike Commands this empties nothing, so it returns every banner title since SetUp
        // cleared the presenter.
        Strings out;
        for (const auto& b : lv::NoticeBanner::defaultPresenter().shown()) out.push_back(b.title);
        return out;
    }
    // A finger swipe across the covers (direction 1: to the next), settled.
    void SwipeCovers(int direction) {
        lv::UIEventDriver finger(window());
        // The covers follow the finger: moving left, from x 350 to 60, brings the next one, and
        // moving right brings the previous one.
        if (direction > 0)
            finger.drag({350, 300}, {60, 300}, 0.2);
        else
            finger.drag({40, 300}, {330, 300}, 0.2);
        // Long enough for the page to change but shorter than the 0.5 s after which its song is
        // cast, so the caller can first check that nothing was sent.
        Advance(0.35);
    }
    // The address under which our server offers the song. The tests look for it inside a logged
    // command to tell which song was cast.
    static std::string Url(const lv::MPMediaItem& song) { return lv::LVMusicHelper::serverIDForMusic(song); }

    // Shared with the recording control point. Commands exchanges the contents and not the
    // pointer, so both sides go on using the same vector.
    managertest::Log log_ = std::make_shared<std::vector<std::string>>();
    RecordingCtrlPoint* cp_ = nullptr;
    std::shared_ptr<lv::UIViewController> root_;
    std::shared_ptr<lv::LVNavigationController> nav_;
    std::shared_ptr<LVMusicPlayerController> player_;
};

TEST_F(MusicPlayerTest, NextIndexFollowsThePlayMode) {
    LVMusicPlayerController p;
    struct Case { std::size_t n; std::int64_t i; PlayMode mode; std::int64_t next; };
    // Each row is song count, current index, mode and expected index. At index 4 of 5, mode 2
    // wraps to 0 while mode 0 gives -1, meaning nothing follows. Mode 3 stays where it is, mode 4
    // steps back and gives -1 from index 0, and the unknown mode 9 gives -1. An empty list still
    // gives 0 in mode 3.
    const Case cases[] = {
        {5, 4, 2, 0},  {5, 4, 0, -1}, {5, 2, 0, 3},  {5, 2, 2, 3}, {5, 2, 3, 2},  {5, 0, 4, -1},
        {5, 3, 4, 2},  {5, 1, 9, -1}, {1, 0, 1, 0},  {1, 0, 0, -1}, {1, 0, 4, -1}, {1, 0, 2, 0},
        {0, 0, 3, 0},  {0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        p.mediaItems.assign(c.n, lv::MPMediaItem());
        p.setMediaIndex(c.i);
        EXPECT_EQ(p.nextPlayIndexByPlayMode(c.mode), c.next) << c.n << " songs, at " << c.i << ", mode " << c.mode;
    }
    p.mediaItems.assign(5, lv::MPMediaItem());
    p.setMediaIndex(2);
    // Mode 1 picks at random, so only the range can be checked, and that the current index 2 does
    // not come up. A pick that allowed it one time in five would get through 50 draws with a
    // chance of about 0.8^50, or 0.00001.
    for (int k = 0; k < 50; ++k) {
        std::int64_t r = p.nextPlayIndexByPlayMode(1);
        EXPECT_TRUE(r >= 0 && r < 5 && r != 2) << r;
    }
}

TEST_F(MusicPlayerTest, LoadingShowsTheCoversAndTitles) {
    auto& one = Push({"Echo"}, 0);
    EXPECT_EQ(one.title(), "Loading");
    Advance(0.1);
    EXPECT_EQ(one.title(), "Echo");
    EXPECT_EQ(one.reelView->tag(), LVMusicPlayerController::kOpenNeededTag);
    EXPECT_EQ(one.reelView->totalPage(), 1);
    EXPECT_FALSE(one.reelView->loadThumbnailFirst());
    EXPECT_EQ(one.controlPanel->uiMode(), 2);
    EXPECT_EQ(one.controlPanel->viewController(), &one);
    EXPECT_EQ(lv::Analytics::sharedInstance().screenViews(), (Strings{"Music", "Music"}));
    nav_->popViewControllerAnimated(false);
    Advance(1);

    auto& three = Push({"Alpha", "Bravo", "Echo"}, 1);
    Advance(0.2);
    // The start index counts from 0 but the title and the reel's pages count from 1, so index 1
    // shows as "2/3" and page 2. A single song, as above, gets no counter.
    EXPECT_EQ(three.title(), "2/3: Bravo");
    EXPECT_EQ(three.reelView->curPage(), 2);
    EXPECT_EQ(three.btnPlay->imageForState(lv::UIControlStateNormal).name(), "big_play");
    // Without a renderer nothing was cast.
    EXPECT_EQ(Commands(), Strings{});
    nav_->popViewControllerAnimated(false);
    Advance(1);

    auto& list = Push({}, 0, Playlist("Road"));
    Advance(0.1);
    EXPECT_EQ(list.title(), "Road - Playlists");
    EXPECT_EQ(list.reelView->totalPage(), 1);
}

TEST_F(MusicPlayerTest, EnteringWithARendererCastsAtOnceAndPagesStartTheirSong) {
    SelectRenderer();
    auto& p = Push({"Alpha", "Bravo", "Echo"}, 1);
    Advance(0.1);
    Strings first = Commands();
    ASSERT_FALSE(first.empty());
    // Only the last command is compared, since opening may send others before it. The "play"
    // follows separately within the next half second.
    EXPECT_NE(first.back().find(Url(Song("Bravo"))), std::string::npos) << first.back();
    Advance(0.5);
    EXPECT_EQ(Commands(), Strings{"play"});
    EXPECT_EQ(p.reelView->tag(), 0);
    EXPECT_EQ(p.controlPanel->tag(), 0);

    // A page change casts its song 0.5 s later.
    SwipeCovers(1);
    EXPECT_EQ(p.mediaIndex(), 2);
    EXPECT_EQ(p.title(), "3/3: Echo");
    EXPECT_EQ(Commands(), Strings{});
    Advance(0.5);
    Strings next = Commands();
    ASSERT_FALSE(next.empty());
    EXPECT_NE(next.back().find(Url(Song("Echo"))), std::string::npos) << next.back();
    Advance(1);
    Commands();

    // After the user's Stop a page change only moves the cover.
    p.controlPanel->onBtnStop(p.controlPanel->btnStop.get());
    Advance(1);
    Commands();
    EXPECT_EQ(p.controlPanel->tag(), LVMusicPlayerController::kHoldTag);
    SwipeCovers(-1);
    EXPECT_EQ(p.mediaIndex(), 1);
    // Waits well past the 0.5 s delay, so an empty log shows that the cast was held back and is
    // not merely late. The reel's open-needed mark then makes the play button open the song, not
    // just resume.
    Advance(2);
    EXPECT_EQ(Commands(), Strings{});
    EXPECT_EQ(p.reelView->tag(), LVMusicPlayerController::kOpenNeededTag);
    // The play button opens it.
    p.onPlayPausePressed(p.btnPlay.get());
    Advance(0.1);
    Strings again = Commands();
    ASSERT_FALSE(again.empty());
    EXPECT_NE(again.back().find(Url(Song("Bravo"))), std::string::npos);
}

TEST_F(MusicPlayerTest, WithoutARendererSongsPlayHereAndFollowThePlayMode) {
    cp_->renderers = {};
    auto& p = Push({"Alpha", "Echo"}, 0);
    Advance(1);
    p.onPlayPausePressed(p.btnPlay.get());
    EXPECT_TRUE(lv::StatusBarNotice::isShowing());
    EXPECT_EQ(p.reelView->tag(), 0);
    EXPECT_EQ(p.controlPanel->tag(), 0);
    EXPECT_EQ(p.controlPanel->title(), "Alpha");
    EXPECT_TRUE(p.controlPanel->hasNextPlayItem());
    EXPECT_FALSE(p.controlPanel->hasPrevPlayItem());
    // Repeat all at the end of the first song: the next cover slides in and plays here 0.5 s later.
    p.controlPanel->setPlayMode(2);
    // Called directly in place of a song running out. Mode 2 at index 0 of 2 gives 1, so the reel
    // moves to page 2 and the index follows at once, while the panel gets the new title only after
    // the delay.
    p.onEndOfPlay();
    EXPECT_EQ(p.reelView->curPage(), 2);
    EXPECT_EQ(p.mediaIndex(), 1);
    EXPECT_EQ(p.title(), "2/2: Echo");
    Advance(0.6);
    EXPECT_EQ(p.controlPanel->title(), "Echo");
    EXPECT_EQ(p.reelView->tag(), 0);
    // Sequential on the last song stops; previous from the first disables the button.
    p.controlPanel->setPlayMode(0);
    // Mode 0 at the last index gives -1, so the index stays 1 and the panel is told there is no
    // next item.
    p.onBtnNext(nullptr);
    EXPECT_FALSE(p.controlPanel->hasNextPlayItem());
    EXPECT_EQ(p.mediaIndex(), 1);
    EXPECT_EQ(Commands(), Strings{});
}

TEST_F(MusicPlayerTest, PlaylistsOpenAsOneItemAndAreNotPlayedHere) {
    // Without a renderer the local step only sets the open-needed mark again.
    auto& here = Push({}, 0, Playlist("Road"));
    here.onPlayPausePressed(nullptr);
    Advance(1);
    EXPECT_EQ(here.reelView->tag(), LVMusicPlayerController::kOpenNeededTag);
    EXPECT_FALSE(here.controlPanel->isPlaying());
    EXPECT_EQ(Commands(), Strings{});
    nav_->popViewControllerAnimated(false);
    Advance(1);

    // With the MP3 switch on it is cast at once, without converting.
    SelectRenderer();
    Commands();
    // Stored before Push because the player takes the setting over into the helper on entering, as
    // the check right after the push shows.
    lv::UserDefaults::standard().setBool(true, lv::SettingsKey::ConvertMusicToMP3);
    auto& tv = Push({}, 0, Playlist("Road"));
    EXPECT_TRUE(lv::LVMusicHelper::sharedInstance().convertMusicToMP3());
    Advance(0.1);
    Strings cmds = Commands();
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.back().rfind("open http://", 0), 0u) << cmds.back();
    EXPECT_NE(cmds.back().find(".m3u"), std::string::npos) << cmds.back();
    EXPECT_FALSE(tv.HUD);
    EXPECT_EQ(tv.controlPanel->title(), "Road");
    // Leaving stores the switch as off.
    nav_->popViewControllerAnimated(false);
    Advance(1);
    EXPECT_FALSE(lv::LVMusicHelper::sharedInstance().convertMusicToMP3());
    EXPECT_FALSE(lv::UserDefaults::standard().boolForKey(lv::SettingsKey::ConvertMusicToMP3));
    EXPECT_TRUE(tv.shouldStopMusicConvert());
}

TEST_F(MusicPlayerTest, TheMp3SwitchAsksOnlyWhenTurnedOn) {
    auto& p = Push({"Alpha"}, 0);
    lv::UIView* button = p.controlPanel->btnHide.get();
    p.onBtnToggle(button);
    Advance(1);
    auto* alert = dynamic_cast<lv::UIAlertController*>(nav_->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Warning");
    EXPECT_EQ(alert->message(), lv::NSLocalizedString("MUSIC_CONVERT_ASK"));
    // The order of the actions matters: the first is the cancelling "NO", so the handler run below
    // at index 1 is the one that agrees.
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title, "NO");
    EXPECT_EQ(alert->actions()[0]->style, lv::UIAlertActionStyle::Cancel);
    EXPECT_FALSE(lv::LVMusicHelper::sharedInstance().convertMusicToMP3());
    // Running the handler directly does not close the alert as a tap would, which is why the test
    // dismisses it itself before pressing the switch again.
    alert->actions()[1]->handler(*alert->actions()[1]);
    Advance(1);
    EXPECT_TRUE(lv::LVMusicHelper::sharedInstance().convertMusicToMP3());
    EXPECT_DOUBLE_EQ(button->alpha(), 1.0);
    nav_->dismissViewControllerAnimated(false, nullptr);
    Advance(1);

    // Turning it off does not ask.
    p.onBtnToggle(button);
    Advance(1);
    EXPECT_FALSE(nav_->presentedViewController());
    EXPECT_FALSE(lv::LVMusicHelper::sharedInstance().convertMusicToMP3());
    EXPECT_DOUBLE_EQ(button->alpha(), 0.3);
    EXPECT_TRUE(p.shouldStopMusicConvert());
    using E = lv::Analytics::Event;
    EXPECT_EQ(lv::Analytics::sharedInstance().events(),
              (std::vector<E>{{"Settings", "Music - convertMusicToMP3", "YES"},
                              {"Settings", "Music - convertMusicToMP3", "NO"}}));
    // The switch is not stored here.
    EXPECT_FALSE(lv::UserDefaults::standard().boolForKey(lv::SettingsKey::ConvertMusicToMP3));
}

TEST_F(MusicPlayerTest, ATapOnTheConversionHudCancelsItQuietly) {
    SelectRenderer();
    lv::UserDefaults::standard().setBool(true, lv::SettingsKey::ConvertMusicToMP3);
    auto& p = Push({"Long"}, 0);
    Advance(0.5);
    ASSERT_TRUE(p.HUD);
    EXPECT_EQ(p.HUD->mode(), lv::ProgressHUDMode::AnnularDeterminate);
    EXPECT_FALSE(p.shouldStopMusicConvert());
    // The conversion's end is ignored while it runs.
    p.onEndOfPlay();
    lv::UIEventDriver(window()).tap(*p.HUD);
    EXPECT_TRUE(p.shouldStopMusicConvert());
    Advance(1.5);
    // The conversion takes its own time, so the loop runs until the player lets go of the HUD and
    // the test fails if that takes over 60 seconds. Only then can the single notice and the
    // missing cache entry be checked.
    ASSERT_TRUE(lv::RunLoop::main().runUntil([&] { return !p.HUD; }, std::chrono::seconds(60)));
    Advance(2);
    EXPECT_EQ(Notices(), Strings{"Cancelled"});
    EXPECT_FALSE(p.btnPlay->isHidden());
    EXPECT_FALSE(lv::LVMusicHelper::sharedInstance().isMusicConvertedInCache(Song("Long")));
    // Nothing was opened on the renderer.
    for (const auto& c : Commands()) EXPECT_EQ(c.rfind("open", 0), std::string::npos) << c;
}

TEST_F(MusicPlayerTest, ACoverIsTheArtworkInTheCdCase) {
    auto& p = Push({"Echo", "Golf"}, 0);
    lv::UIImage cover = p.coverImageForItem(0);
    ASSERT_FALSE(cover.isNil());
    EXPECT_EQ(cover.size().width, lv::UIImage::imageNamed("CD-Cover").size().width);
    auto bitmap = cover.uprightBitmap();
    ASSERT_TRUE(bitmap);
    const double s = cover.scale();
    // Takes points and multiplies by the image's scale to reach pixels. The sample at (79 + 214,
    // 20 + 203) is the point (293, 223), the same one read from the second cover below.
    auto at = [&](double x, double y) { return bitmap->pixel(int(x * s), int(y * s)); };
    // The fixture's embedded cover is red; the case's spine is dark.
    lv::RGBA mid = at(79 + 214, 20 + 203);
    EXPECT_GT(mid.r, 180);
    EXPECT_LT(mid.g, 90);
    EXPECT_LT(at(20, 200).r, 90);
    // A song without artwork gets the album placeholder in the case.
    lv::RGBA none = p.coverImageForItem(1).uprightBitmap()->pixel(int(293 * s), int(223 * s));
    EXPECT_FALSE(none.r > 180 && none.g < 90);
    // An output stream does not create missing directories, so the folder is made first. The
    // picture is written for a person to look at; no check reads it back.
    std::filesystem::create_directories(std::string(LUMIVO_BINARY_DIR) + "/test-output/library");
    auto png = lv::UIImagePNGRepresentation(cover);
    ASSERT_TRUE(png);
    std::ofstream(std::string(LUMIVO_BINARY_DIR) + "/test-output/library/music-cover.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), png->size());
}

} // namespace
