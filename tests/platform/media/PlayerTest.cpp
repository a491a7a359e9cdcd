/*
 * Drives AVPlayer against real media made by ffmpeg, using two kinds of time. Decoding and
 * playback run in real time and are awaited through the run loop, while periodic observers fire
 * only when a test moves the manual clock. A test therefore first waits for the pipeline to reach
 * a state or position, then steps the clock and counts what was reported. The media folder is
 * shared by the whole suite, the clock belongs to a single test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVPlayer.h"
#include "tests/platform/media/MediaProbe.h"
#include "tests/platform/media/PhotoFixture.h"

namespace lv {
namespace {

using test::ffmpeg;
using test::shellQuote;

// Test media shared by the suite: a 3 s sine MP3 and a 2 s test-pattern video.
class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = test::makeTempDir("lumivo-player");
        // mp3() and video() build their paths from dir_, so it must be set before either command
        // is put together.
        ASSERT_FALSE(dir_.empty());
        ffmpeg("-f lavfi -i sine=f=440:d=3:sample_rate=44100 -c:a libmp3lame -b:a 128k " + shellQuote(mp3()));
        ffmpeg("-f lavfi -i testsrc=s=320x240:r=25:d=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
               shellQuote(video()));
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::filesystem::remove_all(dir_, ec);
    }
    static std::string mp3() { return dir_ + "/sine.mp3"; }
    static std::string video() { return dir_ + "/pattern.mp4"; }

    void SetUp() override { RunLoop::main().setClock(&clock_); }
    void TearDown() override {
        // Queued blocks run while the manual clock is still installed. The run loop outlives this
        // fixture, so it must then let go of the pointer to clock_, which is destroyed with the
        // test.
        RunLoop::main().dispatchPending();
        RunLoop::main().setClock(nullptr);
    }
    // Waits (on the real clock) for the pipeline, never for a timer.
    bool waitFor(const std::function<bool()>& done, double s = 10) {
        return RunLoop::main().runUntil(done, seconds(s));
    }
    void advance(double s) { RunLoop::main().advance(seconds(s)); }

    ManualClock clock_;
    static inline std::string dir_;
};

TEST_F(PlayerTest, TicksRiseToOneEndNotification) {
    auto player = AVPlayer::playerWithURL(mp3());
    std::vector<double> ticks;
    auto token = player->addPeriodicTimeObserverForInterval(CMTimeMake(1, 1), nullptr,
                                                            [&](CMTime t) { ticks.push_back(CMTimeGetSeconds(t)); });
    int ends = 0;
    std::int64_t endObject = 0;
    // The handler writes to locals of this test by reference, so it has to be removed, under the
    // same `this` key, before they go out of scope.
    NotificationCenter::defaultCenter().addObserver(this, AVPlayerItemDidPlayToEndTimeNotification,
                                                    [&](const Notification& n) {
                                                        ++ends;
                                                        endObject = n.object.asInteger();
                                                    });
    // A paused player does not tick.
    ASSERT_TRUE(waitFor([&] { return player->currentItem()->status() == AVPlayerItemStatus::ReadyToPlay; }));
    // A full interval passes on the manual clock, so an observer that ignored the paused state
    // would tick here.
    advance(1);
    EXPECT_TRUE(ticks.empty());
    EXPECT_NEAR(CMTimeGetSeconds(player->currentItem()->duration()), 3.0, 0.1);

    player->play();
    ASSERT_TRUE(waitFor([&] { return player->timeControlStatus() == AVPlayerTimeControlStatus::Playing; }));
    // Each round waits until the real position reaches the mark, then moves the clock by one
    // interval, which gives one tick. The tick carries the playback position and not the clock's
    // time, hence a first value of at least 1.0.
    for (double at : {1.0, 2.0}) {
        ASSERT_TRUE(waitFor([&] { return CMTimeGetSeconds(player->currentTime()) >= at; }));
        advance(1);
    }
    // Exactly two, as the clock moved twice since play(); the tick at the end of the item has not
    // come yet.
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_GE(ticks[0], 1.0);
    EXPECT_GT(ticks[1], ticks[0]);
    ASSERT_TRUE(waitFor([&] { return ends > 0; }));
    // The end ticks once more, at the duration, and the player stops.
    EXPECT_NEAR(ticks.back(), 3.0, 0.1);
    EXPECT_EQ(endObject, player->currentItem()->identifier());
    EXPECT_EQ(player->rate(), 0.f);
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::Paused);
    std::size_t afterEnd = ticks.size();
    advance(2);
    // The condition can't come true, so this just keeps the run loop turning for 0.3 s. Together
    // with the two clock seconds it gives a second end notification or a late tick the chance to
    // show up.
    waitFor([] { return false; }, 0.3);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(ticks.size(), afterEnd);
    player->removeTimeObserver(token);
    NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(PlayerTest, SeekCompletesAtTheTarget) {
    auto player = AVPlayer::playerWithURL(mp3());
    std::vector<bool> results;
    // Asked before the item is open: it waits for the preroll, then is overtaken by the next one.
    player->seekToTime(CMTimeMake(1, 1), [&](bool finished) { results.push_back(finished); });
    player->seekToTime(CMTimeMake(2, 1), [&](bool finished) { results.push_back(finished); });
    // The second seek has already completed the first with false, inside the call. Its own
    // completion is still open, so results[1] will belong to the second seek.
    ASSERT_EQ(results, std::vector<bool>{false});
    // The position reports the requested target at once, before the seek has finished.
    EXPECT_EQ(CMTimeGetSeconds(player->currentTime()), 2.0);
    ASSERT_TRUE(waitFor([&] { return results.size() == 2; }));
    EXPECT_TRUE(results[1]);
    EXPECT_NEAR(CMTimeGetSeconds(player->currentTime()), 2.0, 0.05);
    // Playing on from there reaches the end within the last second.
    int ends = 0;
    NotificationCenter::defaultCenter().addObserver(this, AVPlayerItemDidPlayToEndTimeNotification,
                                                    [&](const Notification&) { ++ends; });
    player->play();
    // About one second of the 3 s file is left after the seek to 2.0, so the limit of 3 s leaves
    // room for a slow start.
    ASSERT_TRUE(waitFor([&] { return ends == 1; }, 3));
    NotificationCenter::defaultCenter().removeObserver(this);
    // Once at the end, a seek back to 0 plays it again.
    results.clear();
    player->seekToTime(kCMTimeZero, [&](bool finished) { results.push_back(finished); });
    ASSERT_TRUE(waitFor([&] { return !results.empty(); }));
    EXPECT_TRUE(results[0]);
    EXPECT_LT(CMTimeGetSeconds(player->currentTime()), 0.5);
}

TEST_F(PlayerTest, ReplacedItemKeepsTheOneObserver) {
    auto player = AVPlayer::playerWithURL(mp3());
    int ticks = 0;
    player->addPeriodicTimeObserverForInterval(CMTimeMake(1, 1), nullptr, [&](CMTime) { ++ticks; });
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->timeControlStatus() == AVPlayerTimeControlStatus::Playing; }));
    auto first = player->currentItem();
    player->replaceCurrentItemWithPlayerItem(AVPlayerItem::playerItemWithURL(mp3()));
    EXPECT_NE(player->currentItem(), first);
    // The observer is registered with the player, not with the item, so replacing the item neither
    // drops nor doubles it.
    EXPECT_EQ(player->timeObserverCount(), 1u);
    EXPECT_EQ(player->rate(), 1.f);  // the new item plays on
    ASSERT_TRUE(waitFor([&] { return CMTimeGetSeconds(player->currentTime()) >= 1.0; }));
    EXPECT_LT(CMTimeGetSeconds(player->currentTime()), 2.0);  // from its own start
    // Counting starts afresh so that one interval must give exactly one tick; two would mean that
    // the observer was installed again for the new item.
    ticks = 0;
    advance(1);
    EXPECT_EQ(ticks, 1);
}

TEST_F(PlayerTest, VolumeMuteAndRate) {
    auto player = AVPlayer::playerWithURL(mp3());
    player->setVolume(1.5f);
    // Volume is capped at 1, so 1.5 reads back as 1.
    EXPECT_EQ(player->volume(), 1.f);
    player->setVolume(0.25f);
    player->setMuted(true);
    EXPECT_TRUE(player->isMuted());
    player->setRate(-2);
    // A negative rate ends up as 0, which is the same state as paused.
    EXPECT_EQ(player->rate(), 0.f);
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::Paused);
    player->play();
    // Straight after play() the player may still be waiting for its pipeline, so only Paused is
    // ruled out here; Playing is awaited below.
    EXPECT_NE(player->timeControlStatus(), AVPlayerTimeControlStatus::Paused);
    ASSERT_TRUE(waitFor([&] { return player->timeControlStatus() == AVPlayerTimeControlStatus::Playing; }));
    player->pause();
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::Paused);
}

TEST_F(PlayerTest, MissingFileFailsTheItem) {
    auto player = AVPlayer::playerWithURL(dir_ + "/missing.mp3");
    int failures = 0;
    NotificationCenter::defaultCenter().addObserver(this, AVPlayerItemFailedToPlayToEndTimeNotification,
                                                    [&](const Notification&) { ++failures; });
    // The failure is not reported by the constructor call: until the run loop turns, the item is
    // Unknown with an indefinite duration. That duration converts to NaN, which equals nothing,
    // itself included, so isnan does the check.
    EXPECT_EQ(player->currentItem()->status(), AVPlayerItemStatus::Unknown);
    EXPECT_TRUE(CMTIME_IS_INDEFINITE(player->currentItem()->duration()));
    EXPECT_TRUE(std::isnan(CMTimeGetSeconds(player->currentItem()->duration())));
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->currentItem()->status() == AVPlayerItemStatus::Failed; }));
    ASSERT_TRUE(player->currentItem()->error().has_value());
    EXPECT_FALSE(player->currentItem()->error()->localizedDescription.empty());
    // The error stays with the item; the player's own status does not turn to failed.
    EXPECT_EQ(player->status(), AVPlayerStatus::Unknown);
    EXPECT_EQ(player->timeControlStatus(), AVPlayerTimeControlStatus::Paused);
    EXPECT_EQ(failures, 1);
    // Starts as true so that a completion which is not called fails the check as well. With a
    // failed item the answer comes inside the call.
    bool seekResult = true;
    player->seekToTime(CMTimeMake(1, 1), [&](bool f) { seekResult = f; });
    EXPECT_FALSE(seekResult);
    NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(PlayerTest, VideoFramesComeOutAsRgba) {
    auto player = AVPlayer::playerWithURL(video());
    int reports = 0;
    player->setFrameObserver([&] { ++reports; });
    // The preroll frame shows before playing.
    ASSERT_TRUE(waitFor([&] { return player->currentItem()->status() == AVPlayerItemStatus::ReadyToPlay; }));
    // ReadyToPlay implies that the first frame is already decoded, so no further wait is needed.
    ASSERT_NE(player->latestVideoFrame(), nullptr);
    auto frame = player->latestVideoFrame();
    EXPECT_EQ(frame->width(), 320);
    EXPECT_EQ(frame->height(), 240);
    EXPECT_GT(reports, 0);
    EXPECT_EQ(player->currentItem()->presentationSize(), (CGSize{320, 240}));
    player->play();
    // Frames shown before this point are left out. The clip has 50 frames (25 a second for 2 s),
    // so six more are well within reach.
    std::uint64_t before = player->videoFrameCount();
    ASSERT_TRUE(waitFor([&] { return player->videoFrameCount() > before + 5; }));
}

} // namespace
} // namespace lv
