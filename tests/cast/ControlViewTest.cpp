// The remote-control panel fed through its control-point delegate calls, on
// the main loop's manual clock, with the media manager's recording control
// point behind it: position reports, resume positions, end of play, repeat
// one, volume, play modes, seeking, saving, state handling and a refused
// push. And one render of the buffer slider.
#include <gtest/gtest.h>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVBufferSlider.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NoticeBanner.h"
#include "platform/ui/UIImpactFeedbackGenerator.h"
#include "platform/ui/UIViewRenderer.h"
#include "shell/LVHelper.h"
#include "shell/SettingsKeys.h"
#include "shell/UIViewControllerLV.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/server/ServerTestWorld.h"

using managertest::RecordingCtrlPoint;
using Strings = std::vector<std::string>;

namespace {

// A screen with the screen helpers, as every screen that borrows the panel.
class Screen : public lv::UIViewController, public lv::UIViewControllerLV, public LVControlViewDelegate {
public:
    // Answers true for each selector except kOnEndOfPlay, which follows handlesEndOfPlay, so a
    // test can act as a screen that leaves the end of play to the panel.
    bool respondsToSelector(Selector s) const override { return s != kOnEndOfPlay || handlesEndOfPlay; }
    void onBtnStop(lv::UIView*) override { calls.push_back("onBtnStop"); }
    // The cast drops the fraction, so a seek to 60.0 is logged as "onMediaSeek 60".
    void onMediaSeek(double s) override { calls.push_back("onMediaSeek " + std::to_string(static_cast<int>(s))); }
    void onTransportStateChanged(std::int32_t s) override {
        calls.push_back("onTransportStateChanged " + std::to_string(s));
    }
    void onEndOfPlay() override { calls.push_back("onEndOfPlay"); }
    void onPlayStateChanged() override { calls.push_back("onPlayStateChanged"); }
    bool handlesEndOfPlay = true;
    Strings calls;
};

// Drives the shared panel by calling its delegate methods directly and then moving the main loop's
// manual clock. Commands to the renderer land in log_, calls to the borrowing screen in
// screen_->calls, and notices in banners_. Each has a helper that reads and empties it, so an
// expectation covers only what happened since the last read.
class Panel : public ::testing::Test {
protected:
    // The saved item and the stop setting live in the user defaults and would carry over from one
    // test to the next, so they are put in a known state before the manager starts. The closing
    // Settle and Take discard what starting up logged.
    void SetUp() override {
        servertest::World::get();
        managertest::UseManualMainClock();
        lv::UserDefaults::standard().removeObjectForKey(lv::SettingsKey::lastPlayedMedia);
        lv::UserDefaults::standard().setBool(false, lv::SettingsKey::StopBeforePlay);
        managertest::StartWithOneRenderer(log_, &cp_);
        lv::NoticeBanner::setPresenter(&banners_);
        lv::LVHelper::resetNotifyLimit();
        panel_ = LVControlView::sharedInstance();
        screen_ = std::make_shared<Screen>();
        panel_->setDelegate(screen_.get());
        Settle();
        Take();
    }
    // The order matters. The fixture gives up its own reference before the shared instance is
    // reset, then 30 s of clock time let leftover timers fire while screen_ and banners_ still
    // exist. Only then is the presenter cleared, because it points at a member of this fixture.
    void TearDown() override {
        panel_.reset();
        LVControlView::resetSharedInstance();
        lv::RunLoop::main().advance(lv::seconds(30));
        lv::NoticeBanner::setPresenter(nullptr);
        LVMediaManager::removeInstance();
        LVMediaManager::setParts({});
    }
    // Swaps the contents and keeps the vector itself, since the control point shares it and goes
    // on writing to it.
    Strings Take() { return std::exchange(*log_, {}); }
    Strings Calls() { return std::exchange(screen_->calls, {}); }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }
    // A zero advance runs work that is already due without moving the clock, so delayed timers
    // stay pending.
    void Settle() { lv::RunLoop::main().advance(lv::Duration::zero()); }
    // Describes an item as the screens do.
    void Item(lv::MediaTypeCode type, double seconds, lv::Dictionary info = {}) {
        // Comes before the setters, as a screen announces a new item before describing it. The
        // caller's info goes in next, and media_url is filled in only if info had none, while
        // title and media_type are written last and replace whatever info held.
        panel_->willSetMediaItem();
        panel_->setMediaType(type);
        panel_->setMediaDuration(seconds);
        for (auto& [k, v] : info) panel_->mediaInfo().set(k, v);
        if (!panel_->mediaInfo().contains("media_url")) panel_->mediaInfo().set("media_url", lv::Value("http://x/a"));
        panel_->mediaInfo().set("title", lv::Value("A"));
        panel_->mediaInfo().set("media_type", lv::Value(static_cast<std::int64_t>(type)));
        Settle();
    }
    // Takes milliseconds, while the slider and the panel's durations are in seconds: Report(10000,
    // 50000) shows as 10.
    void Report(std::int64_t posMs, std::int64_t durMs) {
        panel_->OnRendererPositionChanged(lv::Array{lv::Value(posMs), lv::Value(durMs)});
        Settle();
    }
    // What reached the renderer, without the poll's queries.
    Strings Commands() {
        // Empties the whole log, so the poll's queries are lost to a later Take() as well. Tests
        // that check the polling use Take() directly.
        Strings out;
        for (auto& c : Take())
            if (c != "get_state" && c != "get_position" && c != "get_volume") out.push_back(c);
        return out;
    }
    Strings Banners() {
        Strings out;
        for (auto& b : banners_.shown()) out.push_back(b.title);
        banners_.clear();
        return out;
    }

    managertest::Log log_ = std::make_shared<std::vector<std::string>>();
    RecordingCtrlPoint* cp_ = nullptr;
    lv::RecordingNoticeBannerPresenter banners_;
    std::shared_ptr<LVControlView> panel_;
    std::shared_ptr<Screen> screen_;
};

TEST_F(Panel, PositionReportsThatAreIgnoredOrAccepted) {
    struct Case {
        std::int64_t pos, dur;
        std::int64_t accepted;  // reports accepted after this one
        float slider;
    };
    Item(lv::MediaType::Video, 50);
    // The rows run in order on one item, so accepted is a running total. The repeated row leaves
    // it at 1. The last row has the same position as the one before but another duration, so it
    // counts as new and gives 3, while the slider stays at 12 because 12 s lies beyond 1.001 s.
    const Case cases[] = {
        {500, 1000, 0, 0},         // a duration of 1 s or less: a stream
        {-1, 50000, 0, 0},         // negative position
        {10000, 50000, 1, 10},     // accepted
        {10000, 50000, 1, 10},     // repeated: no work
        {12000, 50000, 2, 12},     // next
        {12000, 1001, 3, 12},      // 1001 ms is a duration; position beyond it is not shown
    };
    for (const auto& c : cases) {
        Report(c.pos, c.dur);
        EXPECT_EQ(panel_->positionUpdatedTimes(), c.accepted) << c.pos << "/" << c.dur;
        EXPECT_FLOAT_EQ(panel_->sliderProgress->value(), c.slider) << c.pos << "/" << c.dur;
    }
    EXPECT_EQ(panel_->playerState(), 3);  // a report while neither playing nor paused
}

TEST_F(Panel, ResumePositionAppliedOnceOnTheSecondReport) {
    struct Case {
        std::int64_t start, durMs;
        Strings sent;
    };
    // The rows sit on both sides of two limits. A start of 60 is not sought but 61 is. With a
    // start of 61, a duration of 122 s leaves 61 s and the seek goes out, while 121 s leaves 60 s
    // and it does not.
    const Case cases[] = {
        {60, 200000, {}},
        {61, 122000, {"seek 00:01:01"}},
        {61, 121000, {}},
        {30, 50000, {}},  // shorter than a minute: never applied
    };
    for (const auto& c : cases) {
        Item(lv::MediaType::Video, c.durMs / 1000.0, {{"start_pos", lv::Value(c.start)}});
        // Drops whatever describing the item sent, so the checks below see only what the reports
        // cause.
        Take();
        Report(1000, c.durMs);
        EXPECT_EQ(Commands(), Strings{}) << c.start << " " << c.durMs;
        EXPECT_TRUE(panel_->mediaInfo().contains("start_pos"));
        Report(2000, c.durMs);
        EXPECT_EQ(Commands(), c.sent) << c.start << " " << c.durMs;
        // The second report uses up start_pos even when no seek was sent, so a later report cannot
        // apply it.
        EXPECT_FALSE(panel_->mediaInfo().contains("start_pos"));
        if (!c.sent.empty()) {
            // The slider shows the target of the seek, 61, and not the 2 s just reported.
            EXPECT_FLOAT_EQ(panel_->sliderProgress->value(), static_cast<float>(c.start));
        }
    }
}

TEST_F(Panel, StreamStartPositionIsAddedBeforeItShows) {
    Item(lv::MediaType::Video, 600, {{"stream_start_pos", lv::Value(300)}});
    // 10 s reported plus the 300 s offset gives 310, which fits within the 600 s duration.
    Report(10000, 600000);
    EXPECT_FLOAT_EQ(panel_->sliderProgress->value(), 310);
    EXPECT_DOUBLE_EQ(panel_->mediaInfo().doubleForKey("position"), 310);
    // A sum beyond the duration is not shown.
    Item(lv::MediaType::Video, 305, {{"stream_start_pos", lv::Value(300)}});
    // The sum is again 310, now beyond 305, so the slider reads 0 and not the 310 left by the item
    // before.
    Report(10000, 305000);
    EXPECT_FLOAT_EQ(panel_->sliderProgress->value(), 0);
}

TEST_F(Panel, EndOfPlayNeedsFourReports) {
    // Three reports, the last within 3 s of the end: the panel does not advance.
    Item(lv::MediaType::Video, 20);
    // The last report leaves 2 s, so only the number of reports keeps the end from being
    // scheduled. The 5 s advance goes well past the point where it would have come.
    for (std::int64_t p : {5000, 10000, 18000}) Report(p, 20000);
    Advance(5);
    EXPECT_TRUE(std::find(screen_->calls.begin(), screen_->calls.end(), "onEndOfPlay") == screen_->calls.end());
    Calls();
    // Four: the end is scheduled 0.1 s after the time left.
    Item(lv::MediaType::Video, 20);
    for (std::int64_t p : {5000, 10000, 15000, 18000}) Report(p, 20000);
    // wasEnd marks an end that is scheduled but has not yet happened; it is gone again once the
    // end has been handled.
    EXPECT_TRUE(panel_->mediaInfo().boolForKey("wasEnd"));
    Take();
    Calls();
    // With 2 s left the end is due at 2.1 s. The clock stops first at 2.05 s, just before it, and
    // then at 2.15 s, just after.
    Advance(2.05);
    EXPECT_EQ(Commands(), Strings{});
    Advance(0.1);
    EXPECT_EQ(Commands(), Strings{"stop"});
    Strings calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "onEndOfPlay"), calls.end());
    EXPECT_FALSE(panel_->mediaInfo().contains("wasEnd"));
    EXPECT_EQ(panel_->playerState(), 2);
}

TEST_F(Panel, RepeatOneRestartsBeforeTheEndOrFallsBack) {
    struct Case {
        double seconds;
        double lead;          // how long before the reported end the restart goes
        bool restartTook;
    };
    // The lead differs with the length: 0.5 s for the 45 s item and 1.0 s for the 90 s one. The
    // third row repeats the first without a sign that the restart worked.
    const Case cases[] = {{45, 0.5, true}, {90, 1.0, true}, {45, 0.5, false}};
    for (const auto& c : cases) {
        panel_->setPlayMode(3);
        auto d = static_cast<std::int64_t>(c.seconds * 1000);
        Item(lv::MediaType::Video, c.seconds);
        // Four reports are what it takes to schedule an end, and the last one leaves exactly 2 s.
        for (std::int64_t p : {d - 9000, d - 7000, d - 5000, d - 2000}) Report(p, d);
        Take();
        Calls();
        // Stops 0.01 s before the restart is due and then steps 0.01 s past it. For a lead of 0.5
        // s that is 1.49 s and 1.51 s.
        Advance(2 - c.lead - 0.01);
        EXPECT_EQ(Commands(), Strings{}) << c.seconds;
        Advance(0.02);
        EXPECT_EQ(Commands(), (Strings{"seek 00:00:00", "play"})) << c.seconds;
        // A report from near the beginning is how the panel learns that the restart took. Without
        // it the ordinary end follows, with a stop and onEndOfPlay.
        if (c.restartTook) Report(1000, d);
        Advance(5);
        Strings calls = Calls();
        bool ended = std::find(calls.begin(), calls.end(), "onEndOfPlay") != calls.end();
        EXPECT_EQ(ended, !c.restartTook) << c.seconds;
        EXPECT_EQ(Commands(), c.restartTook ? Strings{} : Strings{"stop"}) << c.seconds;
    }
}

TEST_F(Panel, VolumeReportsButtonsAndTexts) {
    struct Case {
        std::int64_t held, reported;
        std::string shown;
    };
    const Case cases[] = {
        {50, 0, ""},  // a 0 while above 10 is a renderer's glitch
        {8, 0, "🔇"},
        {50, 30, "🔈 30%"},
        {50, 60, "🔉 60%"},
        {50, 80, "🔊 80%"},
        {50, 50, ""},  // the same volume again
    };
    for (const auto& c : cases) {
        // Bring the panel to the held volume by a report of its own.
        panel_->OnRendererVolumeChanged(c.held);
        // Lets the text raised by the first report run out, so that lblInfo afterwards shows only
        // the effect of the second.
        Advance(2.5);
        panel_->OnRendererVolumeChanged(c.reported);
        EXPECT_EQ(panel_->lblInfo->text(), c.shown) << c.held << " " << c.reported;
        // The tag is 1 while a volume text is up and 0 otherwise.
        EXPECT_EQ(panel_->lblInfo->tag(), c.shown.empty() ? 0 : 1);
        // The text stays for 2 s, so it has to be gone just after that.
        Advance(2.01);
        EXPECT_EQ(panel_->lblInfo->text(), "");
        EXPECT_EQ(panel_->lblInfo->tag(), 0);
    }
    Item(lv::MediaType::Music, 100);
    Take();
    panel_->OnRendererVolumeChanged(1);
    panel_->onBtnVolumeDown(panel_->btnVolumeDown.get());
    panel_->OnRendererVolumeChanged(99);
    panel_->onBtnVolumeUp(nullptr);
    // One press down from 1 sends 0 and one press up from 99 sends 100. The clock does not move in
    // between, so Take() sees no poll queries.
    EXPECT_EQ(Take(), (Strings{"set_volume 0", "set_volume 100"}));
    // The test feeds no report after the press: the text and the volume follow the button at once.
    EXPECT_EQ(panel_->lblInfo->text(), "🔊 100%");
    EXPECT_EQ(panel_->volume(), 100);
}

TEST_F(Panel, PlayModesCycle) {
    struct Case {
        lv::MediaTypeCode type;
        std::vector<PlayMode> modes;
    };
    // Each list starts from mode 0 and must come back to it. Photos go from 2 straight to 0,
    // leaving out 3, the repeat-one mode.
    const Case cases[] = {{lv::MediaType::Video, {1, 2, 3, 0}},
                          {lv::MediaType::Music, {1, 2, 3, 0}},
                          {lv::MediaType::Photo, {1, 2, 0}}};
    for (const auto& c : cases) {
        panel_->setMediaType(c.type);
        panel_->setPlayMode(0);
        for (PlayMode m : c.modes) {
            panel_->onBtnPlayMode(panel_->btnPlayMode.get());
            EXPECT_EQ(panel_->playMode(), m);
        }
    }
    // A button gives a light haptic; a call from code does not.
    lv::UIImpactFeedbackGenerator::clearFiredImpacts();
    panel_->onBtnPlayMode(nullptr);
    EXPECT_TRUE(lv::UIImpactFeedbackGenerator::firedImpacts().empty());
    panel_->onBtnPlayMode(panel_->btnPlayMode.get());
    // Exactly one impact is expected, which also shows that the call with a null sender added
    // none.
    EXPECT_EQ(lv::UIImpactFeedbackGenerator::firedImpacts(),
              std::vector<lv::UIImpactFeedbackStyle>{lv::UIImpactFeedbackStyle::Light});
    // Every mode has its image.
    for (PlayMode m = 0; m < 4; ++m) {
        panel_->setPlayMode(m);
        EXPECT_TRUE(panel_->btnPlayMode->imageForState(lv::UIControlStateNormal)) << m;
    }
}

TEST_F(Panel, SeekButtonsGatherTapsIntoOneSeek) {
    struct Case {
        double minutes;
        int taps;
        float at;
        Strings sent;
    };
    // The step depends on the length: two taps reach 60 s in a 40 minute item, 30 s each, but 20 s
    // in a 30 minute item, 10 s each.
    const Case cases[] = {{40, 2, 60, {"seek 00:01:00"}}, {30, 2, 20, {"seek 00:00:20"}}};
    for (const auto& c : cases) {
        Item(lv::MediaType::Video, c.minutes * 60);
        panel_->setPlayerState(3);
        Settle();
        Take();
        for (int i = 0; i < c.taps; ++i) {
            panel_->onBtnForward(panel_->btnForward.get());
            // Taps 0.3 s apart still belong to one gathering. The slider follows each of them, but
            // only the final target is sent.
            Advance(0.3);
        }
        EXPECT_FLOAT_EQ(panel_->sliderProgress->value(), c.at);
        // The slider stays selected while the taps are gathered, and is released by the time
        // another 1.5 s have passed after the seek.
        EXPECT_TRUE(panel_->sliderProgress->isSelected());
        Advance(0.3);
        EXPECT_EQ(Commands(), c.sent) << c.minutes;
        Strings calls = Calls();
        // The screen hears of the seek once, however many taps led to it.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "onMediaSeek " + std::to_string(static_cast<int>(c.at))), 1);
        Advance(1.5);
        EXPECT_FALSE(panel_->sliderProgress->isSelected());
    }
    // Backward near the start goes to 0; forward near the end to the end.
    Item(lv::MediaType::Video, 100);
    Report(5000, 100000);
    panel_->onBtnBackward(nullptr);
    EXPECT_FLOAT_EQ(panel_->sliderProgress->value(), 0);
    // A tap counts from the slider's current value, so setting 95 here stands in for playback near
    // the end.
    panel_->sliderProgress->setValue(95);
    panel_->onBtnForward(nullptr);
    EXPECT_FLOAT_EQ(panel_->sliderProgress->value(), 100);
    Take();
    Advance(0.6);
    // No time passed between the backward and the forward tap, so they share one gathering. The
    // target of 0 is replaced and only 100 s, written 00:01:40, goes out.
    EXPECT_EQ(Commands(), Strings{"seek 00:01:40"});
}

TEST_F(Panel, SavingKeepsAnEarlierPosition) {
    Item(lv::MediaType::Video, 300, {{"media_url", lv::Value("http://x/film")}});
    panel_->setPlayerState(3);
    Settle();
    // Three reports give the item real progress, so stopping saves the last position, 102 s.
    for (std::int64_t p : {100000, 101000, 102000}) Report(p, 300000);
    panel_->stop();
    Settle();
    lv::Dictionary saved = lv::UserDefaults::standard().dictionaryForKey(lv::SettingsKey::lastPlayedMedia);
    EXPECT_EQ(saved.stringForKey("media_url"), "http://x/film");
    EXPECT_FLOAT_EQ(static_cast<float>(saved.doubleForKey("position")), 102);
    // The same item again, stopped before any progress: the earlier position stays.
    Item(lv::MediaType::Video, 300, {{"media_url", lv::Value("http://x/film")}});
    // Starts the item with no position report, so the panel has no progress of its own to save.
    panel_->willPlayMediaItem();
    Settle();
    panel_->stop();
    Settle();
    saved = lv::UserDefaults::standard().dictionaryForKey(lv::SettingsKey::lastPlayedMedia);
    EXPECT_FLOAT_EQ(static_cast<float>(saved.doubleForKey("position")), 102);
    EXPECT_FLOAT_EQ(static_cast<float>(panel_->lastPlayedMedia().doubleForKey("position")), 102);
    // Only one report of a timed item: nothing saved either.
    Item(lv::MediaType::Video, 300, {{"media_url", lv::Value("http://x/other")}});
    Report(50000, 300000);
    panel_->stop();
    Settle();
    saved = lv::UserDefaults::standard().dictionaryForKey(lv::SettingsKey::lastPlayedMedia);
    // The stored item is still the film, so the single report of the other one did not replace it.
    EXPECT_EQ(saved.stringForKey("media_url"), "http://x/film");
}

TEST_F(Panel, OneStateHandlingPerChange) {
    Item(lv::MediaType::Video, 100);
    Calls();
    panel_->OnTransportStateChanged(3);
    panel_->OnTransportStateChanged(3);
    Settle();
    // Both reports are passed to the screen as they come, but the panel's own handling is queued
    // on the loop. The second report finds it already pending, so onPlayStateChanged comes once,
    // after both.
    EXPECT_EQ(Calls(), (Strings{"onTransportStateChanged 3", "onTransportStateChanged 3", "onPlayStateChanged"}));
    EXPECT_TRUE(panel_->playedSuccessfully());
    EXPECT_EQ(panel_->statusIcon(), "pause");
    // The handling sees the state current when it runs.
    panel_->setPlayerState(4);
    // Two changes without a Settle between them: the queued handling finds 2, never 4, and stops
    // the update timer.
    panel_->setPlayerState(2);
    Settle();
    EXPECT_EQ(panel_->statusIcon(), "play");
    EXPECT_FALSE(panel_->updateTimerRunning());
}

TEST_F(Panel, PollRunsForAudioAndVideoUntilStopped) {
    cp_->state = 3;
    Item(lv::MediaType::Music, 100);
    EXPECT_TRUE(panel_->updateTimerRunning());
    Take();
    Advance(1.0);
    // One second brings one poll: the state is asked first, then the position, as the renderer is
    // in state 3.
    EXPECT_EQ(Take(), (Strings{"get_state", "get_position"}));
    cp_->state = 2;
    Advance(1.0);
    // With the renderer in state 2 the poll leaves out the position. The timer still runs, because
    // changing cp_->state alone does not tell the panel; the report below does.
    EXPECT_EQ(Take(), (Strings{"get_state"}));
    panel_->OnTransportStateChanged(2);
    Settle();
    EXPECT_FALSE(panel_->updateTimerRunning());
    Advance(3);
    EXPECT_EQ(Take(), Strings{});
    // Photos are not polled.
    panel_->setMediaType(lv::MediaType::Photo);
    panel_->setPlayerState(3);
    Settle();
    EXPECT_FALSE(panel_->updateTimerRunning());
}

TEST_F(Panel, ErrorStateShowsTheNoticeWhileTheRendererOffersPlay) {
    // The first pass offers no actions and must stay silent; the second offers Play and must show
    // the notice. The alert icon appears in both.
    for (std::uint64_t actions : {std::uint64_t{0}, lv::TransportAction::Play | lv::TransportAction::Stop}) {
        cp_->actions = actions;
        panel_->OnTransportStateChanged(5);
        // The notice waits 0.2 s after the error state: nothing at 0.19 s, shown by 0.21 s.
        Advance(0.19);
        EXPECT_EQ(Banners(), Strings{});
        Advance(0.02);
        EXPECT_EQ(Banners(), actions ? Strings{"The TV could not play this item."} : Strings{});
        EXPECT_EQ(panel_->statusIcon(), "alert");
        // Leaves the error state so that the next pass enters it afresh. The notice limit is reset
        // too, so that an earlier notice cannot hold back the next one.
        panel_->OnTransportStateChanged(2);
        lv::LVHelper::resetNotifyLimit();
        Settle();
    }
}

TEST_F(Panel, RefusedPushShowsTheErrorAndEndsStopped) {
    struct Case {
        std::string result;  // which result fails
        std::optional<unsigned> laterReport;
        int endState;
    };
    // A result of -1 is a failure and 0 a success. A failure of either call ends in state 2,
    // unless a later report shows that the renderer went on.
    const Case cases[] = {
        {"none", std::nullopt, 3},
        {"uri", std::nullopt, 2},
        {"play", std::nullopt, 2},
        {"uri", 1u, 3},  // the renderer then reports it is on its way
    };
    for (const auto& c : cases) {
        cp_->state = 2;
        Item(lv::MediaType::Video, 60);
        panel_->willPlayMediaItem();
        Settle();
        if (c.result == "uri") panel_->OnSetAVTransportURIResult(-1);
        if (c.result == "play") panel_->OnPlayResult(-1);
        if (c.result == "none") {
            panel_->OnSetAVTransportURIResult(0);
            panel_->OnPlayResult(0);
        }
        // The recorded state and the report change together, so a state query made during the wait
        // agrees with what was reported.
        if (c.laterReport) {
            cp_->state = 3;
            panel_->OnTransportStateChanged(*c.laterReport);
        }
        // Just over 2 s is enough for the panel to settle on its final state after a failure.
        Advance(2.01);
        EXPECT_EQ(panel_->playerState(), c.endState) << c.result;
        // The notice appears once for each refused push, even in the last row, where the renderer
        // recovers and the panel ends in state 3.
        EXPECT_EQ(Banners(), c.result == "none" ? Strings{} : Strings{"The TV could not play this item."}) << c.result;
        lv::LVHelper::resetNotifyLimit();
        panel_->stop();
        Settle();
    }
}

TEST_F(Panel, RendererSelectionTexts) {
    panel_->onRendererSelected();
    Settle();
    EXPECT_EQ(panel_->lblTitle->text(), "iPhone → Living room TV");
    EXPECT_EQ(panel_->tag(), PanelAutoHiddenTag);
    EXPECT_EQ(panel_->volume(), 50);
    panel_->onRendererRemoved();
    Settle();
    EXPECT_EQ(panel_->lblTitle->text(), "Nothing is playing");  // the TV is still listed
    cp_->renderers = {};
    panel_->onRendererRemoved();
    // Checked without a Settle: with no renderer left the title changes within the call itself.
    EXPECT_EQ(panel_->lblTitle->text(), "No TV or speaker found");
    EXPECT_EQ(panel_->playerState(), 2);
    // The play action with nothing loaded on the renderer does nothing.
    panel_->setPlayerState(0);
    Settle();
    Take();
    Calls();
    panel_->onBtnPlay(nullptr);
    // Neither a command to the renderer nor a call to the screen may result, so both logs were
    // emptied just before the press.
    EXPECT_EQ(Take(), Strings{});
    EXPECT_EQ(Calls(), Strings{});
}

// The buffered part shows through the clear empty track behind the thumb.
TEST(BufferSlider, RendersTheBufferedPartBehindTheTrack) {
    LVBufferSlider slider;
    slider.setFrame({{0, 0}, {200, 31}});
    // On a 200 pt wide slider with a maximum of 100, the value 20 puts the thumb near x = 40, and
    // a buffer of 0.6 ends near x = 120.
    slider.maximumValue = 100;
    slider.setValue(20);
    // Pure opaque colours let the samples below be compared exactly.
    slider.bufferProgress->progressTintColor = lv::UIColor::colorWithRGBA(0, 0, 1, 1);
    slider.bufferProgress->trackTintColor = lv::UIColor::colorWithRGBA(0, 1, 0, 1);
    slider.setBufferValue(0.6);
    // Buffer values are held within 0 to 1: 1.7 reads back as 1.0 and -2 as 0.0. An animated
    // change reads back its final value at once.
    slider.setBufferValue(1.7, true);
    EXPECT_DOUBLE_EQ(slider.bufferValue(), 1.0);
    slider.setBufferValue(-2);
    EXPECT_DOUBLE_EQ(slider.bufferValue(), 0.0);
    slider.setBufferValue(0.6);
    // The first subview is drawn beneath those that follow, which puts the buffer bar behind the
    // slider's own track and thumb.
    EXPECT_EQ(slider.subviews().front().get(), slider.bufferProgress.get());
    lv::UIImage image = lv::UIViewRenderer::imageOfView(slider, 1);
    ASSERT_TRUE(image);
    const lv::Bitmap& b = *image.CGImage();
    // Sample the bar's row (its centre sits 0.5 pt below the slider's) in
    // the buffered part after the thumb, and beyond it.
    lv::CGRect bar = slider.bufferProgress->frame();
    int y = static_cast<int>(bar.minY() + bar.height() / 2);
    // Masks off the alpha byte, leaving red, green and blue. The samples at 100 and 170 lie on
    // either side of the buffer's end near 120, and both are clear of the thumb.
    auto colour = [&](int x) { return b.argb(x, y) & 0x00FFFFFF; };
    EXPECT_EQ(colour(100), 0x0000FFu);  // buffered: blue
    EXPECT_EQ(colour(170), 0x00FF00u);  // not yet: green track
}

} // namespace
