// What renderer events and answers become: cached state, delegate calls on
// the main loop and notifications.
#include <gtest/gtest.h>

#include "cast/PLT_MediaCtrlPoint.h"
#include "platform/foundation/RunLoop.h"
#include "shell/NotificationNames.h"
#include "tests/cast/CastTestSupport.h"

using casttest::Event;
using casttest::MakeRenderer;
using casttest::NotificationLog;
using casttest::RecordingDelegate;
namespace N = lv::NotificationName;

namespace {

// Feeds hand-made renderer events and action answers straight into the controller and checks where
// they end up: delegate calls, notifications, the record kept with each renderer, and the control
// point's cache for the selected one. The fixture adds A and B, selects A and empties both
// recorders, so a test sees its own effects alone. Delegate calls are posted to loop_ and arrive
// when calls() advances it, while notifications can be read from the log before that. Taking from
// a recorder also clears it, so an expectation covers what happened since the last take.
class Reporting : public ::testing::Test {
protected:
    void SetUp() override {
        // With a manual clock the loop's time moves when a test advances it, so delivery does not
        // depend on real time.
        loop_.setClock(&clock_);
        cp_ = std::make_unique<PLT_MediaCtrlPoint>(loop_);
        delegate_ = std::make_shared<RecordingDelegate>();
        cp_->setDelegate(delegate_);
        a_ = MakeRenderer("uuid-a", "Renderer A");
        b_ = MakeRenderer("uuid-b", "Renderer B");
        controller()->OnMRAdded(a_);
        controller()->OnMRAdded(b_);
        cp_->HandleCmd_setmr(0);  // A
        // Adding and selecting renderers causes reports of its own; they are delivered here and
        // then thrown away with the two takes below.
        loop_.advance(lv::Duration::zero());
        delegate_->take();
        log_.take();
    }
    // Null after close(), so events and answers have to be sent before it.
    PLT_MicroMediaControllerObjc* controller() { return cp_->getController(); }
    // Delivers what was posted to the delegate loop.
    std::vector<std::string> calls() {
        // A zero advance runs what is already posted without moving the clock.
        loop_.advance(lv::Duration::zero());
        return delegate_->take();
    }
    // Sends one state variable as a renderer's event would. The event and its list live on the
    // stack, so they are valid just for the duration of the call.
    void event(PLT_DeviceDataReference& device, const char* name, const char* value) {
        Event e(device);
        e.set(name, value);
        controller()->OnMRStateVariablesChanged(e.service, &e.list);
    }

    // Members are destroyed in reverse order, so the clock outlives the loop that points to it,
    // and the loop outlives the control point built on it.
    lv::ManualClock clock_;
    lv::RunLoop loop_;
    std::unique_ptr<PLT_MediaCtrlPoint> cp_;
    std::shared_ptr<RecordingDelegate> delegate_;
    PLT_DeviceDataReference a_, b_;
    // Listens from construction on, hence also while SetUp adds the renderers.
    NotificationLog log_{N::transportStateChanged, N::didGetVolume, N::didGetPosition, N::didGetMediaInfo,
                         N::mediaRendererAdded, N::mediaRendererRemoved};
};

TEST_F(Reporting, StateOfTheSelectedRendererIsReportedOncePerChange) {
    event(a_, "TransportState", "PLAYING");
    // Not before the delegate loop runs: the kit thread never calls the delegate itself.
    EXPECT_TRUE(delegate_->take().empty());
    // Same value again before the loop has run: one call and one notification must come out of the
    // two events.
    event(a_, "TransportState", "PLAYING");
    EXPECT_EQ(calls(), std::vector<std::string>{"state 3"});
    EXPECT_EQ(log_.take(), std::vector<std::string>{"transportStateChanged 3"});
    EXPECT_EQ(cp_->lastTransportState(), 3);
    EXPECT_EQ(PLT_MediaCtrlPointDelegate_Wrapper::DeviceState(*a_), 3);

    // An unknown text keeps the state and reports nothing.
    event(a_, "TransportState", "RECORDING");
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(cp_->lastTransportState(), 3);

    // TransportStatus OK repeats the unchanged state to the delegate, without a notification.
    event(a_, "TransportStatus", "OK");
    EXPECT_EQ(calls(), std::vector<std::string>{"state 3"});
    // An error status overrides the playing state with 5, both for the delegate and in A's record.
    event(a_, "TransportStatus", "ERROR_OCCURRED");
    EXPECT_EQ(calls(), std::vector<std::string>{"state 5"});
    // The log was last emptied after PLAYING, so this covers the unknown text and both status
    // events.
    EXPECT_TRUE(log_.take().empty());
    EXPECT_EQ(PLT_MediaCtrlPointDelegate_Wrapper::DeviceState(*a_), 5);
}

TEST_F(Reporting, OtherRenderersOnlyUpdateTheirOwnRecord) {
    event(a_, "TransportState", "PLAYING");
    calls();
    log_.take();

    event(b_, "TransportState", "PAUSED_PLAYBACK");
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(log_.take().empty());
    // B's record moves to 4 while the cache, which follows the selected A, stays at 3.
    EXPECT_EQ(PLT_MediaCtrlPointDelegate_Wrapper::DeviceState(*b_), 4);
    EXPECT_EQ(cp_->lastTransportState(), 3);

    // No usable state in B's event: B keeps its own 4, never A's 3.
    event(b_, "TransportState", "SOMETHING_NEW");
    event(b_, "TransportStatus", "OK");
    EXPECT_EQ(PLT_MediaCtrlPointDelegate_Wrapper::DeviceState(*b_), 4);

    // A late answer of B does not touch the state cached for A.
    PLT_TransportInfo info;
    info.cur_transport_state = "STOPPED";
    controller()->OnGetTransportInfoResult(NPT_SUCCESS, b_, &info, nullptr);
    PLT_StringList actions{"Play"};
    controller()->OnGetCurrentTransportActionsResult(NPT_SUCCESS, b_, &actions, nullptr);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(log_.take().empty());
    EXPECT_EQ(cp_->lastTransportState(), 3);
    // A has reported no actions yet, so anything but 0 here would have leaked over from B.
    EXPECT_EQ(cp_->currentTransportActions(), 0u);
    EXPECT_EQ(PLT_MediaCtrlPointDelegate_Wrapper::DeviceState(*b_), 2);
    // Play on its own is the value 1.
    EXPECT_EQ(PLT_MediaCtrlPointDelegate_Wrapper::DeviceActions(*b_), 1);

    // Selecting B brings its record into the cache at once; deselecting keeps it.
    cp_->HandleCmd_setmr(1);
    EXPECT_EQ(cp_->lastTransportState(), 2);
    EXPECT_EQ(cp_->currentTransportActions(), 1u);
    cp_->HandleCmd_setmr(-1);
    EXPECT_FALSE(cp_->hasMediaRenderer());
    EXPECT_EQ(cp_->lastTransportState(), 2);
    cp_->HandleCmd_setmr(0);
    // A's record kept its 3 while B was selected, and selecting A again copies it back into the
    // cache.
    EXPECT_EQ(cp_->lastTransportState(), 3);
}

TEST_F(Reporting, ActionsAndVolume) {
    // Play, Stop, Pause and Seek fill four bits, 1 + 2 + 4 + 8 = 15; the X_DLNA_ name adds none.
    event(a_, "CurrentTransportActions", "Play,Stop,Pause,Seek,X_DLNA_SeekTime");
    EXPECT_EQ(calls(), std::vector<std::string>{"actions 15"});
    EXPECT_EQ(cp_->currentTransportActions(), 15u);

    event(a_, "Volume", "35");
    EXPECT_EQ(calls(), std::vector<std::string>{"volume 35"});
    EXPECT_EQ(cp_->currentVolume(), 35);
    EXPECT_EQ(cp_->currentTransportActions(), 15u);
    EXPECT_EQ(log_.take(), std::vector<std::string>{"didGetVolume 35"});

    event(b_, "Volume", "80");
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(cp_->currentVolume(), 35);
    // Volume differs from transport state here: an unselected renderer's volume is still posted as
    // a notification, though it reaches neither the delegate nor the cache.
    EXPECT_EQ(log_.take(), std::vector<std::string>{"didGetVolume 80"});
    EXPECT_EQ(PLT_MediaCtrlPointDelegate_Wrapper::DeviceVolume(*b_), 80);

    PLT_StringList actions{"Play", "X_DLNA_Pause"};
    controller()->OnGetCurrentTransportActionsResult(NPT_SUCCESS, a_, &actions, nullptr);
    // The answer replaces the earlier 15 instead of adding to it, and X_DLNA_Pause does not count
    // as Pause.
    EXPECT_EQ(calls(), std::vector<std::string>{"actions 1"});
    EXPECT_EQ(cp_->currentTransportActions(), 1u);
}

TEST_F(Reporting, AnswersReachTheDelegateAndTheListeners) {
    PLT_PositionInfo position;
    // Times go in as seconds and come out as whole milliseconds: 61.5 becomes 61500 and 3600
    // becomes 3600000.
    position.rel_time = NPT_TimeStamp(61.5);
    position.track_duration = NPT_TimeStamp(3600.0);
    controller()->OnGetPositionInfoResult(NPT_SUCCESS, a_, &position, nullptr);
    // A failed answer carries no position info, so the null must not be read; the single call
    // expected below shows that it is dropped.
    controller()->OnGetPositionInfoResult(NPT_FAILURE, a_, nullptr, nullptr);
    EXPECT_EQ(calls(), std::vector<std::string>{"position 61500/3600000"});
    EXPECT_EQ(log_.lastObject(), lv::Value(lv::Array{lv::Value(61500), lv::Value(3600000)}));

    PLT_MediaInfo media;
    media.cur_uri = "http://192.0.2.10/a.mp4";
    controller()->OnGetMediaInfoResult(NPT_SUCCESS, a_, &media, nullptr);
    EXPECT_EQ(calls(), std::vector<std::string>{"mediainfo http://192.0.2.10/a.mp4"});
    EXPECT_EQ(log_.lastObject().asDictionary().stringForKey("uri"), "http://192.0.2.10/a.mp4");

    PLT_TransportInfo info;
    info.cur_transport_state = "PAUSED_PLAYBACK";
    controller()->OnGetTransportInfoResult(NPT_SUCCESS, a_, &info, nullptr);
    EXPECT_EQ(calls(), std::vector<std::string>{"state 4"});

    controller()->OnSetAVTransportURIResult(NPT_SUCCESS, a_, nullptr);
    // Unlike a failed position answer, a failed Play is passed on with its code unchanged, so the
    // delegate can tell it from the 0 of a success.
    controller()->OnPlayResult(-20000, a_, nullptr);
    EXPECT_EQ(calls(), (std::vector<std::string>{"seturi 0", "play -20000"}));
}

TEST_F(Reporting, AFailedGetVolumeIsDropped) {
    log_.take();
    // The 0 that comes with the failure is no real volume; passing it on would show a silent
    // renderer.
    controller()->OnGetVolumeResult(NPT_ERROR_TIMEOUT, a_, "", 0, nullptr);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(log_.take().empty());
    controller()->OnGetVolumeResult(NPT_SUCCESS, a_, "Master", 35, nullptr);
    EXPECT_EQ(calls(), std::vector<std::string>{"volume 35"});
    EXPECT_EQ(log_.take(), std::vector<std::string>{"didGetVolume 35"});
    EXPECT_EQ(cp_->currentVolume(), 0);  // answers are not cached
}

TEST_F(Reporting, WithoutADelegateOnlyNotificationsRemain) {
    event(a_, "TransportState", "PLAYING");
    delegate_.reset();  // gone before the loop delivers: nothing is called
    EXPECT_TRUE(log_.has("transportStateChanged 3"));
    // The call posted for PLAYING now finds its delegate gone and must do nothing.
    loop_.advance(lv::Duration::zero());

    // Actions are cached only for a delegate that takes them.
    event(a_, "CurrentTransportActions", "Play");
    EXPECT_EQ(cp_->currentTransportActions(), 0u);
    // The renderer's own record takes the action even though the cache did not.
    EXPECT_EQ(PLT_MediaCtrlPointDelegate_Wrapper::DeviceActions(*a_), 1);
    event(a_, "TransportState", "STOPPED");
    EXPECT_TRUE(log_.has("transportStateChanged 2"));
}

TEST_F(Reporting, DevicesComeAndGo) {
    log_.take();
    PLT_DeviceDataReference plain = MakeRenderer("uuid-c", "No Transport", false);
    controller()->OnMRAdded(plain);
    EXPECT_EQ(log_.take(), std::vector<std::string>{"mediaRendererAdded No Transport"});
    EXPECT_EQ(cp_->getMediaRenderCount(), 2);  // reported, but not listed

    controller()->OnMRRemoved(a_);  // the selected one
    EXPECT_EQ(log_.take(), std::vector<std::string>{"mediaRendererRemoved Renderer A"});
    EXPECT_FALSE(cp_->hasMediaRenderer());
    EXPECT_EQ(cp_->getMediaRenderCount(), 1);
    // B has moved from index 1 to 0, so an index obtained before a removal may no longer name the
    // same renderer.
    EXPECT_EQ(cp_->getMediaRenderList().at(0)["name"].asString(), "Renderer B");
}

TEST_F(Reporting, CloseStopsReportsAndTheCacheAnswersDefaults) {
    event(a_, "TransportState", "PLAYING");
    // The PLAYING call is still waiting in the loop at this point. Closing twice must do no more
    // than closing once.
    cp_->close();
    cp_->close();
    EXPECT_EQ(cp_->getController(), nullptr);
    // The default transport state is 2, the value of STOPPED, not 0 as for actions and volume.
    EXPECT_EQ(cp_->lastTransportState(), 2);
    EXPECT_EQ(cp_->currentTransportActions(), 0u);
    EXPECT_EQ(cp_->currentVolume(), 0);
    EXPECT_FALSE(cp_->hasMediaRenderer());
    EXPECT_EQ(cp_->getMediaRenderCount(), 0);
    // What was already posted still arrives; the delegate is alive.
    EXPECT_EQ(calls(), std::vector<std::string>{"state 3"});
}

} // namespace
