// The panel towards the desktop with the recording renderer selected, on the
// manual clock: the Now Playing information it publishes, the remote
// commands' registration and enabled state, the toggle command with the
// keep-alive player, and the keep-alive player's life with the renderer's
// states.
#include <gtest/gtest.h>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/media/MPNowPlayingInfoCenter.h"
#include "platform/media/MPRemoteCommandCenter.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIViewController.h"
#include "shell/SettingsKeys.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/server/ServerTestWorld.h"

using Strings = std::vector<std::string>;

namespace {

// A delegate that claims just the previous and next buttons and notes the calls in order, so a
// test can see which remote command arrived and when.
class Screen : public lv::UIViewController, public LVControlViewDelegate {
public:
    bool respondsToSelector(Selector s) const override { return s == kOnBtnPrev || s == kOnBtnNext; }
    void onBtnPrev(lv::UIView*) override { calls.push_back("prev"); }
    void onBtnNext(lv::UIView*) override { calls.push_back("next"); }
    Strings calls;
};

// The panel has a delegate but is not attached to a view controller: what is tested is the
// information and the commands it shares with the desktop, through centers that all tests in the
// process have in common.
class LockScreen : public ::testing::Test {
protected:
    // StopBeforePlay is written out so that a value stored earlier cannot change what is sent. The
    // log is cleared after settling, which leaves the commands of the start-up out of the tests'
    // counts.
    void SetUp() override {
        servertest::World::get();
        managertest::UseManualMainClock();
        lv::UserDefaults::standard().removeObjectForKey(lv::SettingsKey::lastPlayedMedia);
        lv::UserDefaults::standard().setBool(false, lv::SettingsKey::StopBeforePlay);
        managertest::StartWithOneRenderer(log_, &cp_);
        panel_ = LVControlView::sharedInstance();
        screen_ = std::make_shared<Screen>();
        panel_->setDelegate(screen_.get());
        Settle();
        log_->clear();
    }
    // Puts back what the process shares: the application state, the path of the silent sound, the
    // command targets and the published information. The targets go while the panel still exists.
    void TearDown() override {
        lv::UIApplication::sharedApplication().setApplicationState(lv::UIApplicationState::Active);
        LVControlView::setSilentSoundPathForTesting(std::nullopt);
        panel_->endReceivingRemoteCommands();
        panel_.reset();
        LVControlView::resetSharedInstance();
        lv::RunLoop::main().advance(lv::seconds(30));
        LVMediaManager::removeInstance();
        LVMediaManager::setParts({});
        // Comes after the clock has run, because a publication that was still pending would
        // otherwise fill the center again.
        lv::MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
    }
    void Settle() { lv::RunLoop::main().advance(lv::Duration::zero()); }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }
    // Describes an item without reporting a state, so the caller decides when it plays. The
    // duration is in seconds.
    void Item(lv::MediaTypeCode type, double seconds) {
        panel_->willSetMediaItem();
        panel_->setMediaType(type);
        panel_->setMediaDuration(seconds);
        panel_->mediaInfo().set("media_url", lv::Value("http://x/a"));
        panel_->mediaInfo().set("title", lv::Value("A"));
        Settle();
    }
    // What reached the renderer, without the poll's queries.
    Strings Commands() {
        Strings out;
        // Reading empties the log, so a call whose result is ignored simply discards what was sent
        // before the step under test.
        for (auto& c : std::exchange(*log_, {}))
            if (c != "get_state" && c != "get_position" && c != "get_volume") out.push_back(c);
        return out;
    }
    // With nothing published it returns an empty record, so a comparison fails in the usual way
    // and no empty optional is dereferenced. The record is static because a reference to it is
    // returned.
    const lv::MPNowPlayingInfo& Published() {
        static const lv::MPNowPlayingInfo none;
        const auto& info = lv::MPNowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
        return info ? *info : none;
    }

    managertest::Log log_ = std::make_shared<std::vector<std::string>>();
    managertest::RecordingCtrlPoint* cp_ = nullptr;
    std::shared_ptr<LVControlView> panel_;
    std::shared_ptr<Screen> screen_;
};

// The artist line joins the author and the info text with a comma. Without an author, the info
// text follows the app's name; with neither, the renderer text stands alone. A photo's file name
// and a volume reading do not count as info.
TEST_F(LockScreen, NowPlayingInformationOfTheItem) {
    const std::string renderer = LVControlView::deviceToRendererText();
    const std::string app = lv::Bundle::mainBundle().displayName();
    // One row per kind of item; timed is false for the photo, which must not offer an elapsed
    // time.
    struct Case {
        lv::MediaTypeCode type;
        std::optional<std::string> author;
        std::string info;     // the info line's text
        bool volume;          // the info line shows a volume instead
        std::string artist;
        const char* artwork;  // the image offered without a thumbnail
        std::int64_t itemType, playingType;
        bool timed;           // elapsed time, duration and rate are given
    };
    const Case cases[] = {
        {lv::MediaType::Video, std::nullopt, "", false, renderer, "thumb_video", lv::MPMediaTypeAnyVideo,
         lv::MPNowPlayingInfoMediaTypeVideo, true},
        {lv::MediaType::Music, "Band", "MP3 128k", false, "Band, MP3 128k", "thumb_music", lv::MPMediaTypeMusic,
         lv::MPNowPlayingInfoMediaTypeAudio, true},
        {lv::MediaType::Music, "Band", "", true, "Band", "thumb_music", lv::MPMediaTypeMusic,
         lv::MPNowPlayingInfoMediaTypeAudio, true},
        {lv::MediaType::Video, std::nullopt, "720p", false, app + ", 720p", "thumb_video", lv::MPMediaTypeAnyVideo,
         lv::MPNowPlayingInfoMediaTypeVideo, true},
        {lv::MediaType::Photo, std::nullopt, "IMG_1.JPG", false, renderer, "thumb_photo", lv::MPMediaTypeAny,
         lv::MPNowPlayingInfoMediaTypeNone, false},
        {lv::MediaType::Playlist, "Band", "", false, "Band", "thumb_media", lv::MPMediaTypeAny,
         lv::MPNowPlayingInfoMediaTypeNone, true},
    };
    // Raised before use, so the single row with a volume reports 70.
    std::int64_t volume = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.artist);
        Item(c.type, 50);
        panel_->setTitle("Clip");
        panel_->setMediaAuthor(c.author);
        // Called once the title and the author are set. The info line, the volume and the position
        // follow, and the record is read after all of them.
        panel_->willPlayMediaItem();
        panel_->showInfo(c.info);
        if (c.volume) panel_->OnRendererVolumeChanged(volume += 10);
        // Position and duration arrive in milliseconds and are published in seconds: 10000 of
        // 50000 becomes 10.0 of 50.0.
        panel_->OnRendererPositionChanged(lv::Array{lv::Value(10000), lv::Value(50000)});
        Settle();
        const lv::MPNowPlayingInfo& info = Published();
        const lv::Dictionary& v = info.values;
        EXPECT_EQ(v.get(lv::MPMediaItemPropertyTitle).asString(), "Clip");
        EXPECT_EQ(v.get(lv::MPMediaItemPropertyArtist).asString(), c.artist);
        EXPECT_EQ(v.get(lv::MPMediaItemPropertyMediaType).asInteger(), c.itemType);
        EXPECT_EQ(v.get(lv::MPNowPlayingInfoPropertyMediaType).asInteger(), c.playingType);
        // Asserted, not just expected, because the next lines dereference the artwork.
        ASSERT_TRUE(info.artwork);
        EXPECT_EQ(info.artwork->bounds(), lv::UIImage::imageNamed(c.artwork).size());
        // Offered at its own size, drawn at another on request.
        EXPECT_EQ(info.artwork->imageWithSize({20, 20}).size(), (lv::CGSize{20, 20}));
        EXPECT_EQ(v.contains(lv::MPNowPlayingInfoPropertyElapsedPlaybackTime), c.timed);
        if (c.timed) {
            EXPECT_DOUBLE_EQ(v.get(lv::MPNowPlayingInfoPropertyElapsedPlaybackTime).asDouble(), 10.0);
            EXPECT_DOUBLE_EQ(v.get(lv::MPMediaItemPropertyPlaybackDuration).asDouble(), 50.0);
            EXPECT_DOUBLE_EQ(v.get(lv::MPNowPlayingInfoPropertyPlaybackRate).asDouble(), 1.0);
        }
        Advance(3);  // the volume line clears
    }

    // A thumbnail is the artwork, rebuilt with the title of the moment.
    Item(lv::MediaType::Music, 50);
    panel_->setTitle("Song");
    panel_->setThumbnail(lv::UIImage::imageWithBitmap(std::move(*lv::Bitmap::create(64, 64))));
    // There is no Settle after the thumbnail is set, so the publication has to happen within that
    // call.
    ASSERT_TRUE(Published().artwork);
    EXPECT_EQ(Published().artwork->bounds(), (lv::CGSize{64, 64}));
    EXPECT_EQ(Published().values.get(lv::MPMediaItemPropertyTitle).asString(), "Song");
}

// Whether a command works depends on two things: a registered target and its enabled flag. The
// test takes away one at a time and checks that perform() then returns false.
TEST_F(LockScreen, RemoteCommandsFollowTheStateAndReachThePanel) {
    auto& center = lv::MPRemoteCommandCenter::sharedCommandCenter();
    // The track commands follow the flags at once, registered or not.
    panel_->setHasPrevPlayItem(true);
    EXPECT_TRUE(center.previousTrackCommand.isEnabled());
    EXPECT_FALSE(center.previousTrackCommand.perform());  // nobody handles it yet
    panel_->setHasPrevPlayItem(false);
    EXPECT_FALSE(center.previousTrackCommand.isEnabled());

    Item(lv::MediaType::Video, 100);
    panel_->beginReceivingRemoteCommands();
    // The second call must not add targets, or one press of a key would be handled twice.
    panel_->beginReceivingRemoteCommands();
    EXPECT_EQ(center.nextTrackCommand.targetCount(), 1u);
    EXPECT_TRUE(center.changePlaybackPositionCommand.canBeControlledByScrubbing);
    EXPECT_FALSE(center.togglePlayPauseCommand.isEnabled());  // state 2
    panel_->setPlayerState(3);
    Settle();
    EXPECT_TRUE(center.togglePlayPauseCommand.isEnabled());
    EXPECT_TRUE(center.changePlaybackPositionCommand.isEnabled());

    // Position, next and previous reach the renderer and the screen.
    lv::MPRemoteCommandEvent seek;
    // Fractions are cut off, not rounded: 42.7 is sent as 00:00:42.
    seek.positionTime = 42.7;
    EXPECT_TRUE(center.changePlaybackPositionCommand.perform(seek));
    EXPECT_EQ(Commands(), Strings{"seek 00:00:42"});
    // The target is registered by now, but the panel has not been told of a next item, so the
    // command is still disabled.
    EXPECT_FALSE(center.nextTrackCommand.perform());
    panel_->setHasNextPlayItem(true);
    panel_->setHasPrevPlayItem(true);
    EXPECT_TRUE(center.nextTrackCommand.perform());
    EXPECT_TRUE(center.previousTrackCommand.perform());
    EXPECT_EQ(screen_->calls, (Strings{"next", "prev"}));

    // Stopped: the toggle and the position are off for audio and video...
    panel_->setPlayerState(2);
    Settle();
    EXPECT_FALSE(center.togglePlayPauseCommand.isEnabled());
    // A disabled command refuses the same event that was sent as a seek above.
    EXPECT_FALSE(center.changePlaybackPositionCommand.perform(seek));
    // ...and a photo never turns them on.
    Item(lv::MediaType::Photo, 0);
    panel_->setPlayerState(3);
    Settle();
    EXPECT_FALSE(center.togglePlayPauseCommand.isEnabled());

    panel_->endReceivingRemoteCommands();
    EXPECT_FALSE(panel_->receivingRemoteCommands());
    // The counts cannot be negative, so a sum of zero shows that each of the four commands has
    // lost its target.
    EXPECT_EQ(center.togglePlayPauseCommand.targetCount() + center.nextTrackCommand.targetCount() +
                  center.previousTrackCommand.targetCount() + center.changePlaybackPositionCommand.targetCount(),
              0u);
}

// Follows one silent player through the renderer's states, the desktop's toggle, a stop in the
// background and the removal of the renderer. In this test 3 stands for playing, 4 for paused and
// 2 for stopped.
TEST_F(LockScreen, KeepAlivePlayerFollowsTheRenderer) {
    panel_->onRendererSelected();  // prepares it
    Settle();
    ASSERT_TRUE(panel_->silentAudioPlayer) << LVControlView::silentSoundPath();
    // A second owner keeps the old player alive after the panel drops it, so it can still be asked
    // whether it plays, and a new player cannot turn up at the same address.
    auto silent = panel_->silentAudioPlayer;
    // A loop count of -1 repeats without end, so the sound lasts as long as the cast does. The
    // volume is close to zero but not zero.
    EXPECT_EQ(silent->numberOfLoops(), -1);
    EXPECT_FLOAT_EQ(silent->volume(), 0.001f);
    Item(lv::MediaType::Video, 100);
    panel_->beginReceivingRemoteCommands();
    struct Step {
        std::int32_t state;
        bool playing;
    };
    // Both the pause and the stop are followed by playing again, so each has to leave a player
    // that can resume. The last step leaves it playing for the toggle below.
    for (Step s : {Step{3, true}, Step{4, false}, Step{3, true}, Step{2, false}, Step{3, true}}) {
        panel_->setPlayerState(s.state);
        Settle();
        EXPECT_EQ(silent->isPlaying(), s.playing) << s.state;
    }
    EXPECT_EQ(panel_->silentAudioPlayer, silent);  // kept across states

    // The desktop's toggle pauses the renderer and the keep-alive player, and
    // resumes both; Now Playing is published again a second later.
    auto& toggle = lv::MPRemoteCommandCenter::sharedCommandCenter().togglePlayPauseCommand;
    // Discards the commands so far, so that the toggle's single pause can be compared exactly.
    Commands();
    EXPECT_TRUE(toggle.perform());
    Settle();
    EXPECT_EQ(panel_->playerState(), 4);
    EXPECT_FALSE(silent->isPlaying());
    EXPECT_EQ(Commands(), Strings{"pause"});
    // Cleared by hand so that the check 1.1 s later can only pass through a new publication.
    lv::MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
    Advance(1.1);
    EXPECT_TRUE(lv::MPNowPlayingInfoCenter::defaultCenter().nowPlayingInfo());
    EXPECT_TRUE(toggle.perform());
    Settle();
    EXPECT_EQ(panel_->playerState(), 3);
    EXPECT_TRUE(silent->isPlaying());
    EXPECT_EQ(Commands(), Strings{"play"});

    // A stop in the background drops it and clears Now Playing; the next
    // preparation makes a new one.
    lv::UIApplication::sharedApplication().setApplicationState(lv::UIApplicationState::Background);
    // State 2 in the foreground only halted the player in the loop above; this stop in the
    // background also releases it and ends the remote commands.
    panel_->onBtnStop(nullptr);
    Settle();
    EXPECT_FALSE(panel_->silentAudioPlayer);
    EXPECT_FALSE(silent->isPlaying());
    EXPECT_FALSE(lv::MPNowPlayingInfoCenter::defaultCenter().nowPlayingInfo());
    EXPECT_FALSE(panel_->receivingRemoteCommands());
    lv::UIApplication::sharedApplication().setApplicationState(lv::UIApplicationState::Active);
    // With no player left, this call makes one and starts it, without a separate
    // prepareSilentPlayer().
    panel_->playSilenceSound();
    ASSERT_TRUE(panel_->silentAudioPlayer);
    EXPECT_NE(panel_->silentAudioPlayer, silent);
    EXPECT_TRUE(panel_->silentAudioPlayer->isPlaying());
    panel_->stopSilenceSound();
    // Stopping halts the sound but keeps the player, which is why it can be dereferenced here and
    // started again below.
    EXPECT_FALSE(panel_->silentAudioPlayer->isPlaying());

    // Removing the renderer stops it.
    panel_->playSilenceSound();
    // Losing the renderer halts the player in the same way, without releasing it.
    panel_->onRendererRemoved();
    EXPECT_FALSE(panel_->silentAudioPlayer->isPlaying());
}

// A cast has to go on without the keep-alive sound: preparing, playing and stopping it are all
// called with no player there, and none of them may create one or fail.
TEST_F(LockScreen, WithoutTheSilentSoundThereIsNoKeepAlivePlayer) {
    // The override lasts beyond this test's body; TearDown takes it back by passing nullopt.
    LVControlView::setSilentSoundPathForTesting(std::string());
    panel_->prepareSilentPlayer();
    panel_->playSilenceSound();
    EXPECT_FALSE(panel_->silentAudioPlayer);
    panel_->stopSilenceSound();
    Item(lv::MediaType::Video, 100);
    // The playing state normally starts the silent player, so this covers the path where the state
    // change, not a direct call, asks for it.
    panel_->setPlayerState(3);
    Settle();
    EXPECT_FALSE(panel_->silentAudioPlayer);
}

} // namespace
