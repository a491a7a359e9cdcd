// The panel's local players and the desktop's media controls, on a fake
// audio sink: a local file played with playMusic driven through playerctl on
// a session bus of the test's own, the end of a local file, the reuse of the
// local player, and the system music player through songs of a library
// folder. The main loop runs on a manual clock (the panel's delayed steps and
// the players' ticks); the pipelines and the bus run in real time.
#include <gtest/gtest.h>

#include <filesystem>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/UIViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/MPMediaLibrary.h"
#include "platform/media/MPMusicPlayerController.h"
#include "platform/media/MPRemoteCommandCenter.h"
#include "platform/media/MprisPlayer.h"
#include "shell/SettingsKeys.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/platform/media/PrivateSessionBus.h"
#include "tests/platform/media/MediaProbe.h"
#include "tests/platform/media/MusicFixture.h"
#include "tests/server/ServerTestWorld.h"

using bustest::Playerctl;

namespace {

class Screen : public lv::UIViewController, public LVControlViewDelegate {
public:
    bool respondsToSelector(Selector s) const override {
        return s == kOnBtnNext || s == kOnBtnPrev || s == kOnEndOfPlay || s == kOnMediaItemChanged;
    }
    void onBtnNext(lv::UIView*) override { ++nexts; }
    void onBtnPrev(lv::UIView*) override { ++prevs; }
    void onEndOfPlay() override { ++ends; }
    void onMediaItemChanged(std::int64_t index) override { items.push_back(index); }
    int nexts = 0, prevs = 0, ends = 0;
    std::vector<std::int64_t> items;
};

class Remote : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = lv::test::makeTempDir("panel-remote");
        for (auto [name, seconds] : {std::pair{"five.mp3", 5}, std::pair{"three.mp3", 3}})
            lv::test::ffmpeg("-f lavfi -i sine=f=440:d=" + std::to_string(seconds) +
                             ":sample_rate=44100 -c:a libmp3lame -b:a 64k " + lv::test::shellQuote(dir_ + "/" + name));
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void SetUp() override {
        servertest::World::get();
        managertest::UseManualMainClock();
        lv::UserDefaults::standard().removeObjectForKey(lv::SettingsKey::lastPlayedMedia);
        // The manager with no renderer: local playback.
        LVMediaManager::setParts(managertest::RecordingParts(log_, &cp_));
        LVMediaManager::shareInstance().start();
        panel_ = LVControlView::sharedInstance();
        screen_ = std::make_shared<Screen>();
        panel_->setDelegate(screen_.get());
        Settle();
    }
    void TearDown() override {
        panel_->detach();
        panel_.reset();
        LVControlView::resetSharedInstance();
        Advance(30);
        LVMediaManager::removeInstance();
        LVMediaManager::setParts({});
    }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }
    void Settle() { lv::RunLoop::main().advance(lv::Duration::zero()); }
    // Runs the main loop in real time (pipelines, the bus) until `done`.
    bool WaitFor(const std::function<bool()>& done, double s = 10) {
        return lv::RunLoop::main().runUntil(done, lv::seconds(s));
    }
    void Pause(double s) { lv::RunLoop::main().runUntil([] { return false; }, lv::seconds(s)); }
    double LocalTime() { return lv::CMTimeGetSeconds(panel_->avPlayer->currentTime()); }
    void Describe(const std::string& title, double seconds) {
        panel_->willSetMediaItem();
        panel_->setMediaType(lv::MediaType::Music);
        panel_->setTitle(title);
        panel_->setMediaAuthor(std::string("Test Tones"));
        panel_->setMediaDuration(seconds);
        panel_->mediaInfo().set("media_url", lv::Value(dir_ + "/" + title));
        panel_->mediaInfo().set("title", lv::Value(title));
        panel_->mediaInfo().set("media_type", lv::Value(3));
        panel_->willPlayMediaItem();
    }

    managertest::Log log_ = std::make_shared<std::vector<std::string>>();
    managertest::RecordingCtrlPoint* cp_ = nullptr;
    std::shared_ptr<LVControlView> panel_;
    std::shared_ptr<Screen> screen_;
    static inline std::string dir_;
};

TEST_F(Remote, DesktopControlsDriveALocalFile) {
    bustest::PrivateSessionBus bus;
    ASSERT_TRUE(bus.running());
    // Attached twice (a second screen): one registration.
    panel_->activate();
    panel_->activate();
    auto& commands = lv::MPRemoteCommandCenter::sharedCommandCenter();
    EXPECT_EQ(commands.togglePlayPauseCommand.targetCount(), 1u);
    EXPECT_EQ(commands.changePlaybackPositionCommand.targetCount(), 1u);
    EXPECT_FALSE(commands.playCommand.isEnabled());
    EXPECT_FALSE(commands.pauseCommand.isEnabled());
    ASSERT_EQ(lv::MprisPlayer::shared().busName(), "org.mpris.MediaPlayer2.lumivo");

    Describe("five.mp3", 5);
    panel_->playMusic(dir_ + "/five.mp3");
    Settle();
    ASSERT_TRUE(WaitFor([&] { return LocalTime() >= 1.2; }));
    Advance(1);  // the player's tick: position, slider, Now Playing
    EXPECT_EQ(Playerctl("status"), "Playing");
    EXPECT_EQ(Playerctl("metadata title"), "five.mp3");
    EXPECT_EQ(Playerctl("metadata artist"), "Test Tones");
    EXPECT_NEAR(std::stod(Playerctl("metadata mpris:length")), 5e6, 2e5);
    std::string art = Playerctl("metadata mpris:artUrl");
    ASSERT_EQ(art.rfind("file://", 0), 0u) << art;
    EXPECT_EQ(lv::test::readFile(lv::MprisPlayer::shared().artworkPath()).substr(1, 3), "PNG");
    double p1 = std::stod(Playerctl("position"));
    Pause(0.6);
    double p2 = std::stod(Playerctl("position"));
    EXPECT_GE(p1, 1.0);
    EXPECT_GT(p2, p1 + 0.3);

    // The toggle pauses the local player; the panel reads 4.
    int status = -1;
    Playerctl("play-pause", &status);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(WaitFor([&] { return panel_->playerState() == 4; }, 5));
    EXPECT_EQ(panel_->avPlayer->timeControlStatus(), lv::AVPlayerTimeControlStatus::Paused);
    EXPECT_EQ(Playerctl("status"), "Paused");

    // Next reaches the screen only once it has a next item.
    Playerctl("next");
    Pause(0.5);
    EXPECT_EQ(screen_->nexts, 0);
    EXPECT_EQ(Playerctl("metadata --format '{{mpris:trackid}}'").empty(), false);
    panel_->setHasNextPlayItem(true);
    Playerctl("next", &status);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(WaitFor([&] { return screen_->nexts == 1; }, 5));
    EXPECT_EQ(screen_->prevs, 0);

    // A position, and an offset from the current one.
    panel_->onBtnPlay(nullptr);
    Settle();
    Playerctl("position 2", &status);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(WaitFor([&] { return std::abs(LocalTime() - 2.0) < 0.4; }, 5)) << LocalTime();
    Playerctl("position 2+");
    ASSERT_TRUE(WaitFor([&] { return LocalTime() >= 3.5; }, 5)) << LocalTime();

    // Detached: nothing reaches the panel any more.
    panel_->detach();
    Settle();
    EXPECT_FALSE(panel_->receivingRemoteCommands());
    EXPECT_EQ(commands.togglePlayPauseCommand.targetCount(), 0u);
    EXPECT_EQ(panel_->playerState(), 2);  // local playback ends with the screen
    panel_->setDelegate(screen_.get());
    panel_->setHasNextPlayItem(true);
    Playerctl("next");
    Playerctl("play-pause");
    Playerctl("position 1");
    Pause(0.5);
    EXPECT_EQ(screen_->nexts, 1);
    EXPECT_EQ(panel_->playerState(), 2);
    EXPECT_FALSE(panel_->avPlayer);
}

TEST_F(Remote, LocalFileEndsAfterItsLastTickAndKeepsOnePlayer) {
    Describe("three.mp3", 3);
    panel_->playMusic(dir_ + "/five.mp3");
    auto player = panel_->avPlayer;
    ASSERT_TRUE(player);
    // A second file replaces the item: one player, one observer.
    panel_->playMusic(dir_ + "/three.mp3");
    EXPECT_EQ(panel_->avPlayer, player);
    EXPECT_EQ(player->timeObserverCount(), 1u);
    EXPECT_EQ(panel_->playerState(), 3);
    ASSERT_TRUE(WaitFor([&] { return LocalTime() >= 1.5; }));
    // The first tick that finds less than 2 s left schedules the end after
    // what remains plus 0.1 s.
    Advance(1);
    float left = panel_->sliderProgress->maximumValue - panel_->sliderProgress->value();
    EXPECT_NEAR(panel_->sliderProgress->maximumValue, 3.0, 0.1);
    ASSERT_LT(left, 2.0f);
    ASSERT_TRUE(WaitFor([&] { return player->rate() == 0; }));  // played to its end
    Advance(left);
    EXPECT_EQ(screen_->ends, 0);
    Advance(0.15);
    EXPECT_EQ(screen_->ends, 1);
    EXPECT_EQ(panel_->playerState(), 2);
    // The player stays until a stop.
    EXPECT_TRUE(panel_->avPlayer);
    panel_->onBtnStop(nullptr);
    EXPECT_FALSE(panel_->avPlayer);
    EXPECT_EQ(player->timeObserverCount(), 0u);
}

TEST_F(Remote, SystemMusicPlayerPlaysLibrarySongsInTurn) {
    std::string folder = dir_ + "/music";
    std::filesystem::create_directories(folder);
    const char* titles[] = {"1 first", "2 second", "3 gone", "4 last"};
    for (const char* t : titles) {
        std::string file = folder + "/" + t + ".mp3";
        lv::test::ffmpeg("-f lavfi -i sine=f=330:d=1:sample_rate=44100 -c:a libmp3lame -b:a 64k " +
                         lv::test::shellQuote(file));
        lv::test::retag(file, {.title = t, .artist = "Test Tones"});
    }
    lv::MPMediaLibrary library(folder, "");
    library.scan();
    std::vector<lv::MPMediaItem> songs = library.contents()->songs;
    ASSERT_EQ(songs.size(), 4u);
    ASSERT_EQ(songs[2].title(), "3 gone");
    std::filesystem::remove(folder + "/3 gone.mp3");  // no asset URL any more: skipped
    ASSERT_TRUE(songs[2].assetURL().empty());

    panel_->playMusicItems(songs, 0);
    ASSERT_TRUE(panel_->musicPlayer);
    EXPECT_EQ(panel_->playerState(), 3);
    EXPECT_TRUE(panel_->updateTimerRunning());
    EXPECT_TRUE(panel_->btnPlay->isEnabled());
    EXPECT_FALSE(panel_->btnVolumeUp->isEnabled());
    EXPECT_TRUE(panel_->btnPlayMode->isHidden());

    // Pause and play through the panel's play action.
    ASSERT_TRUE(WaitFor([&] { return panel_->musicPlayer->currentPlaybackTime() > 0.2; }));
    panel_->onBtnPlay(nullptr);
    Settle();
    EXPECT_EQ(panel_->playerState(), 4);
    EXPECT_EQ(panel_->musicPlayer->playbackState(), lv::MPMusicPlaybackState::Paused);
    panel_->onBtnPlay(nullptr);
    Settle();
    EXPECT_EQ(panel_->playerState(), 3);
    // Seeks go to the player; the poll shows its time on the slider.
    panel_->seekMedia(0.6);
    ASSERT_TRUE(WaitFor([&] { return panel_->musicPlayer->currentPlaybackTime() >= 0.6; }));
    Advance(1);
    EXPECT_GE(panel_->sliderProgress->value(), 0.6f);

    // Through the queue: the third song is skipped, and after the last the
    // player stops at the first again.
    ASSERT_TRUE(WaitFor([&] { return panel_->playerState() == 2; }, 15)) << screen_->items.size();
    EXPECT_EQ(screen_->items, (std::vector<std::int64_t>{0, 1, 3, 0}));
    Settle();
    EXPECT_FALSE(panel_->updateTimerRunning());

    // A stop drops the player and its observations.
    panel_->playMusicItems(songs, 1);
    auto player = panel_->musicPlayer;
    ASSERT_TRUE(WaitFor([&] { return screen_->items.size() == 5; }));
    EXPECT_EQ(screen_->items.back(), 1);
    panel_->onBtnStop(nullptr);
    EXPECT_FALSE(panel_->musicPlayer);
    EXPECT_FALSE(player->isGeneratingPlaybackNotifications());
    EXPECT_EQ(player->playbackState(), lv::MPMusicPlaybackState::Stopped);
    Settle();
    panel_->setPlayerState(4);
    lv::NotificationCenter::defaultCenter().postNotificationName(
        lv::MPMusicPlayerControllerPlaybackStateDidChangeNotification);
    lv::NotificationCenter::defaultCenter().postNotificationName(
        lv::MPMusicPlayerControllerNowPlayingItemDidChangeNotification);
    Settle();
    EXPECT_EQ(panel_->playerState(), 4);
    EXPECT_EQ(screen_->items.size(), 5u);
}

} // namespace
