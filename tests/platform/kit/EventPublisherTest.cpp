// The device side of eventing on a manual clock: subscriptions, the initial
// event, order and SEQ, moderation, LastChange, and dropping subscribers.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>

#include "platform/foundation/RunLoop.h"
#include "platform/kit/PLT_EventPropertySet.h"
#include "platform/kit/PLT_EventPublisher.h"
#include "platform/kit/PLT_LastChange.h"

namespace {

using namespace std::chrono_literals;

// Records each NOTIFY; answers at once with `answer`, or holds the answer
// until release() when `hold` is set.
class FakeSender : public PLT_EventSender {
public:
    // Keeps the parsed variables beside the raw message, so tests can compare values without
    // handling XML.
    struct Sent {
        PLT_EventNotify notify;
        PLT_Arguments vars;
    };
    // The message is recorded before it is answered. Without `hold`, done() runs inside this call,
    // so the publisher gets its completion before SendNotify has returned.
    void SendNotify(PLT_EventNotify notify, std::function<void(bool)> done) override {
        auto vars = PLT_EventPropertySet::Parse(notify.body);
        EXPECT_TRUE(vars) << notify.body;
        // A body that does not parse fails the test but is still recorded, with an empty list, so
        // that later counts and indexes stay right.
        sent.push_back({notify, vars ? *vars : PLT_Arguments{}});
        if (hold) held.push_back(std::move(done));
        else done(answer);
    }
    // Answers the oldest held NOTIFY. The callback leaves the queue before it is called, because
    // the publisher may send the next event from inside it, and that appends to `held` again. The
    // queue must not be empty.
    void release(bool delivered = true) {
        auto done = std::move(held.front());
        held.pop_front();
        done(delivered);
    }
    std::vector<Sent> sent;
    std::deque<std::function<void(bool)>> held;
    // Read at the moment of sending, so a change affects later events and not ones already held.
    bool answer = true;
    bool hold = false;
};

// Each test creates its publisher as a local variable, so it is destroyed before the loop and the
// sender it refers to.
class EventPublisherTest : public ::testing::Test {
protected:
    EventPublisherTest() : loop(&clock) {}

    // A request for a new subscription carries NT and CALLBACK but no SID. The callback host
    // equals remoteAddress, because the publisher refuses callbacks to other hosts.
    PLT_SubscribeRequest NewSubscription(const char* timeout = "Second-300") {
        PLT_SubscribeRequest r;
        r.nt = "upnp:event";
        r.callback = "<http://192.0.2.11:5000/evt/1>";
        r.timeout = timeout;
        r.remoteAddress = "192.0.2.11";
        return r;
    }
    // A renewal names its subscription by SID and leaves NT and CALLBACK unset; a SID together
    // with NT is answered with 400.
    PLT_SubscribeRequest Renewal(const std::string& sid, const char* timeout = "Second-300") {
        PLT_SubscribeRequest r;
        r.sid = sid;
        r.timeout = timeout;
        r.remoteAddress = "192.0.2.11";
        return r;
    }

    // Declared before the loop, which keeps a pointer to it: members are destroyed in reverse
    // order, so the clock outlives the loop.
    lv::ManualClock clock;
    lv::RunLoop loop;
    FakeSender sender;
};

TEST_F(EventPublisherTest, InitialEventThenChangesInOrderWithSequenceNumbers) {
    PLT_EventPublisher pub(loop, sender);
    pub.AddEventedVariable("SystemUpdateID", "1");
    pub.AddEventedVariable("ContainerUpdateIDs", "");

    PLT_SubscribeAnswer a = pub.Subscribe(NewSubscription());
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.sid.rfind("uuid:", 0), 0u);
    // "uuid:" is 5 characters and the UUID in text form is 36.
    EXPECT_EQ(a.sid.size(), 41u);
    EXPECT_EQ(a.timeoutSeconds, 300u);

    // Nothing before the SUBSCRIBE answer had time to leave.
    loop.advance(0s);
    EXPECT_TRUE(sender.sent.empty());
    // The initial event is due within 100 ms of the subscription. Other tests use the same step to
    // get it out of the way before they make changes.
    loop.advance(100ms);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].notify.seq, 0u);
    EXPECT_EQ(sender.sent[0].notify.sid, a.sid);
    EXPECT_EQ(sender.sent[0].notify.callbackUrls, std::vector<std::string>{"http://192.0.2.11:5000/evt/1"});
    // The initial event carries every variable in the order it was added, including one whose
    // value is empty.
    EXPECT_EQ(sender.sent[0].vars, (PLT_Arguments{{"SystemUpdateID", "1"}, {"ContainerUpdateIDs", ""}}));

    // Time moves on between changes so that each becomes its own event. The result tells whether
    // the variable exists, not whether its value changed: repeating "3" still returns true.
    EXPECT_TRUE(pub.SetValue("SystemUpdateID", "2"));
    loop.advance(1s);
    EXPECT_TRUE(pub.SetValue("SystemUpdateID", "3"));
    EXPECT_TRUE(pub.SetValue("SystemUpdateID", "3"));  // no change, no event
    loop.advance(1s);
    EXPECT_FALSE(pub.SetValue("NoSuchVariable", "x"));
    // The initial event and two changes; the repeated "3" adds nothing.
    ASSERT_EQ(sender.sent.size(), 3u);
    EXPECT_EQ(sender.sent[1].notify.seq, 1u);
    EXPECT_EQ(sender.sent[1].vars, (PLT_Arguments{{"SystemUpdateID", "2"}}));
    EXPECT_EQ(sender.sent[2].notify.seq, 2u);
    EXPECT_EQ(sender.sent[2].vars, (PLT_Arguments{{"SystemUpdateID", "3"}}));
    EXPECT_EQ(pub.GetValue("SystemUpdateID"), "3");
}

// Events must reach a subscriber in SEQ order, so the next one waits until the previous NOTIFY is
// answered. Holding the answers makes that queue visible.
TEST_F(EventPublisherTest, OneNotifyInFlightPerSubscriberKeepsOrder) {
    sender.hold = true;
    PLT_EventPublisher pub(loop, sender);
    pub.AddEventedVariable("A", "0");
    pub.Subscribe(NewSubscription());
    loop.advance(100ms);
    pub.SetValue("A", "1");
    loop.advance(1s);
    pub.SetValue("A", "2");
    loop.advance(1s);
    ASSERT_EQ(sender.sent.size(), 1u) << "later events wait for the initial one";
    // The completion itself sends the next waiting event; the loop does not have to advance.
    sender.release();
    ASSERT_EQ(sender.sent.size(), 2u);
    sender.release();
    ASSERT_EQ(sender.sent.size(), 3u);
    EXPECT_EQ(sender.sent[1].notify.seq, 1u);
    // Waiting events are kept apart and not merged: "1" and "2" arrive as separate messages
    // although both were set before the first answer.
    EXPECT_EQ(sender.sent[1].vars, (PLT_Arguments{{"A", "1"}}));
    EXPECT_EQ(sender.sent[2].notify.seq, 2u);
    EXPECT_EQ(sender.sent[2].vars, (PLT_Arguments{{"A", "2"}}));
    sender.release();
}

// Slow may be sent at most once in 2 s. It goes out as "1" at once, is set to "2" and "3" inside
// the window, and goes out as "3" when the window ends. The "2" is not sent.
TEST_F(EventPublisherTest, ModerationMergesChangesInsideTheWindow) {
    PLT_EventPublisher pub(loop, sender);
    pub.AddEventedVariable("Fast", "0");
    pub.AddEventedVariable("Slow", "0", 2s);
    pub.Subscribe(NewSubscription());
    loop.advance(100ms);
    // Forgets the initial event so that the counts below cover changes only.
    sender.sent.clear();

    pub.SetValue("Slow", "1");
    loop.advance(0s);
    ASSERT_EQ(sender.sent.size(), 1u) << "the first change after a quiet period goes out at once";
    pub.SetValue("Slow", "2");
    pub.SetValue("Fast", "1");
    loop.advance(0s);
    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_EQ(sender.sent[1].vars, (PLT_Arguments{{"Fast", "1"}})) << "an unmoderated variable is not held back";
    pub.SetValue("Slow", "3");
    // Together with the 100 ms step below this makes exactly 2 s since Slow was last sent, which
    // checks the window from both sides.
    loop.advance(1900ms);
    EXPECT_EQ(sender.sent.size(), 2u);
    loop.advance(100ms);
    ASSERT_EQ(sender.sent.size(), 3u);
    EXPECT_EQ(sender.sent[2].vars, (PLT_Arguments{{"Slow", "3"}}));
}

// These variables are not sent under their own names; their changes travel together inside the one
// evented variable LastChange. A new subscriber first gets all of them, later ones hold only the
// changes.
TEST_F(EventPublisherTest, LastChangeCollectsChangesAndStartsFromTheFullState) {
    PLT_EventPublisher pub(loop, sender);
    pub.EnableLastChange(PLT_LastChange::kRenderingControlNamespace);
    pub.AddLastChangeVariable("Volume", "20", "Master");
    pub.AddLastChangeVariable("Mute", "0", "Master");
    pub.AddLastChangeVariable("PresetNameList", "FactoryDefaults");
    pub.Subscribe(NewSubscription());
    loop.advance(100ms);
    ASSERT_EQ(sender.sent.size(), 1u);
    ASSERT_EQ(sender.sent[0].vars.size(), 1u);
    EXPECT_EQ(sender.sent[0].vars[0].name, "LastChange");
    EXPECT_EQ(*PLT_LastChange::Parse(sender.sent[0].vars[0].value),
              (PLT_LastChangeEntries{{"0", "Volume", "20", "Master"},
                                     {"0", "Mute", "0", "Master"},
                                     {"0", "PresetNameList", "FactoryDefaults", ""}}));

    EXPECT_TRUE(pub.SetValue("Volume", "30", "Master"));
    // Sends "30" at once and opens the moderation window. The two changes that follow fall inside
    // it and leave together 200 ms later, hence the steps of 199 ms and 1 ms.
    loop.advance(0s);
    EXPECT_TRUE(pub.SetValue("Volume", "35"));  // the only Volume: its channel may be left out
    EXPECT_TRUE(pub.SetValue("Mute", "1", "Master"));
    // The publisher composes LastChange itself, so it cannot be set directly.
    EXPECT_FALSE(pub.SetValue("LastChange", "<Event/>"));
    loop.advance(199ms);
    ASSERT_EQ(sender.sent.size(), 2u);
    loop.advance(1ms);
    ASSERT_EQ(sender.sent.size(), 3u);
    EXPECT_EQ(*PLT_LastChange::Parse(sender.sent[1].vars[0].value),
              (PLT_LastChangeEntries{{"0", "Volume", "30", "Master"}}));
    EXPECT_EQ(*PLT_LastChange::Parse(sender.sent[2].vars[0].value),
              (PLT_LastChangeEntries{{"0", "Volume", "35", "Master"}, {"0", "Mute", "1", "Master"}}))
        << "only what changed, each variable once with its latest value";
    EXPECT_EQ(pub.GetValue("Volume", "Master"), "35");
}

// Follows two leases: an infinite request, which is granted 1800 s, and one of 60 s that is
// renewed once and then left to run out.
TEST_F(EventPublisherTest, LeasesRenewalsAndUnsubscribe) {
    PLT_EventPublisher pub(loop, sender);
    pub.AddEventedVariable("A", "0");
    PLT_SubscribeAnswer infinite = pub.Subscribe(NewSubscription("Second-infinite"));
    EXPECT_EQ(infinite.timeoutSeconds, 1800u);
    PLT_SubscribeAnswer a = pub.Subscribe(NewSubscription("Second-60"));
    ASSERT_EQ(a.status, 200);
    EXPECT_NE(a.sid, infinite.sid);

    // The renewal at 50 s moves the end from 60 s to 110 s. At 100 s the subscription is therefore
    // still there, and at 111 s it is gone.
    loop.advance(50s);
    PLT_SubscribeAnswer renewed = pub.Subscribe(Renewal(a.sid, "Second-60"));
    EXPECT_EQ(renewed.status, 200);
    EXPECT_EQ(renewed.sid, a.sid);
    loop.advance(50s);
    EXPECT_EQ(pub.Subscribers().size(), 2u) << "the renewal moved the end of the lease";
    loop.advance(11s);
    ASSERT_EQ(pub.Subscribers().size(), 1u);
    EXPECT_EQ(pub.Subscribers()[0].sid, infinite.sid);
    EXPECT_EQ(pub.Subscribe(Renewal(a.sid)).status, 412) << "an ended lease cannot be renewed";

    // UNSUBSCRIBE carries just the SID. The second attempt gets 412 because the first one removed
    // the subscription.
    PLT_SubscribeRequest un;
    un.sid = infinite.sid;
    EXPECT_EQ(pub.Unsubscribe(un), 200);
    EXPECT_EQ(pub.Unsubscribe(un), 412);
    EXPECT_TRUE(pub.Subscribers().empty());
    // With no subscriber left, a change must not produce a NOTIFY, so the count has to stay where
    // it is.
    std::size_t before = sender.sent.size();
    pub.SetValue("A", "1");
    loop.advance(1s);
    EXPECT_EQ(sender.sent.size(), before);
}

// Failures count only while they are consecutive. Two are tolerated, a success sets the count back
// to 0, and the third in a row drops the subscriber.
TEST_F(EventPublisherTest, SubscriberWhoseCallbacksFailIsDropped) {
    PLT_EventPublisher pub(loop, sender);
    pub.AddEventedVariable("A", "0");
    pub.Subscribe(NewSubscription());
    sender.answer = false;
    loop.advance(100ms);  // initial event fails
    pub.SetValue("A", "1");
    loop.advance(1s);
    EXPECT_EQ(pub.Subscribers().size(), 1u);
    EXPECT_EQ(pub.Subscribers()[0].failures, 2u);
    sender.answer = true;  // one success resets the count
    pub.SetValue("A", "2");
    loop.advance(1s);
    EXPECT_EQ(pub.Subscribers()[0].failures, 0u);
    sender.answer = false;
    // Three failed events, "3" to "5", end the subscription. Had the two earlier failures still
    // counted, "3" would have ended it and fewer events would have been sent.
    for (int i = 3; i < 6; ++i) {
        pub.SetValue("A", std::to_string(i));
        loop.advance(1s);
    }
    EXPECT_TRUE(pub.Subscribers().empty());
    // The initial event plus the values 1 to 5, each sent once: a failed event is not repeated.
    EXPECT_EQ(sender.sent.size(), 6u);
}

// One valid subscription exists beforehand, so the test can also show that the refused requests
// neither disturb it nor cause events.
TEST_F(EventPublisherTest, RefusedRequests) {
    PLT_EventPublisher pub(loop, sender);
    pub.AddEventedVariable("A", "0");
    std::string sid = pub.Subscribe(NewSubscription()).sid;

    struct Case {
        const char* what;
        PLT_SubscribeRequest request;
        int status;
    };
    auto base = NewSubscription();
    std::vector<Case> cases;
    // Each case copies the valid request and applies one change to it, so the status can be traced
    // to that change.
    auto add = [&](const char* what, auto change, int status) {
        PLT_SubscribeRequest r = base;
        change(r);
        cases.push_back({what, r, status});
    };
    // A callback has to point at the address the request came from. Otherwise a SUBSCRIBE could
    // direct this device's events at some other host, and one such URL among several is enough for
    // a refusal.
    add("callback to a third party", [](auto& r) { r.callback = "<http://192.0.2.99:5000/evt>"; }, 412);
    add("second callback to a third party",
        [](auto& r) { r.callback = "<http://192.0.2.11/a><http://192.0.2.99/b>"; }, 412);
    // Names are not looked up; the host has to be an address that can be compared with the
    // sender's.
    add("callback by host name", [](auto& r) { r.callback = "<http://printer.local/evt>"; }, 412);
    add("no NT", [](auto& r) { r.nt.reset(); }, 412);
    add("wrong NT", [](auto& r) { r.nt = "upnp:propchange"; }, 412);
    add("no CALLBACK", [](auto& r) { r.callback.reset(); }, 412);
    add("malformed CALLBACK", [](auto& r) { r.callback = "http://192.0.2.11/evt"; }, 412);
    // 400 is for headers that contradict each other, 412 for ones that are missing, malformed or
    // unknown.
    add("SID with NT", [&](auto& r) { r.sid = sid; }, 400);
    // Clears the request first, so that the SID stands alone and the answer is about the unknown
    // subscription, not about mixed headers.
    add("unknown SID", [](auto& r) { r = {}; r.sid = "uuid:00000000-0000-0000-0000-000000000000"; }, 412);
    for (const Case& c : cases) EXPECT_EQ(pub.Subscribe(c.request).status, c.status) << c.what;

    PLT_SubscribeRequest un = base;  // UNSUBSCRIBE with NT and CALLBACK
    un.sid = sid;
    EXPECT_EQ(pub.Unsubscribe(un), 400);
    // Without a SID there is nothing to end, which is a failed precondition and not a conflict of
    // headers.
    EXPECT_EQ(pub.Unsubscribe(PLT_SubscribeRequest{}), 412);
    EXPECT_EQ(pub.Subscribers().size(), 1u);
    loop.advance(1s);
    // The single event is the initial one of the valid subscription.
    EXPECT_EQ(sender.sent.size(), 1u) << "no event to anyone refused";
}

// Both limits protect the device from subscribers that pile up or stop answering.
TEST_F(EventPublisherTest, BoundsOnSubscribersAndWaitingEvents) {
    PLT_EventPublisher::Options options;
    options.maxSubscribers = 1;
    options.maxQueuedEvents = 2;
    sender.hold = true;  // a subscriber that never answers
    PLT_EventPublisher pub(loop, sender, options);
    pub.AddEventedVariable("A", "0");
    ASSERT_EQ(pub.Subscribe(NewSubscription()).status, 200);
    EXPECT_EQ(pub.Subscribe(NewSubscription()).status, 503) << "no room for a second subscriber";
    loop.advance(100ms);  // the initial event is in flight and stays there
    // The event in flight does not count towards maxQueuedEvents: one is in flight and "1" and "2"
    // wait, which is exactly the limit. The "3" would be a third waiting event.
    for (int i = 1; i <= 2; ++i) {
        pub.SetValue("A", std::to_string(i));
        loop.advance(1s);
    }
    EXPECT_EQ(pub.Subscribers().size(), 1u) << "two events may wait";
    pub.SetValue("A", "3");
    loop.advance(1s);
    EXPECT_TRUE(pub.Subscribers().empty()) << "a third one drops the subscriber";
    // The place is free at once, although the dropped subscriber's NOTIFY is still unanswered. Its
    // late completion must then find no subscription and do no harm.
    EXPECT_EQ(pub.Subscribe(NewSubscription()).status, 200) << "which makes room again";
    while (!sender.held.empty()) sender.release();
}

// Two caps work together: an address at its own cap replaces its oldest subscription, and a full
// table makes the address holding the most give way to one holding clearly less.
TEST_F(EventPublisherTest, OneAddressAtItsCapReplacesItsOldestSubscription) {
    PLT_EventPublisher::Options options;
    options.maxSubscribers = 6;
    options.maxSubscribersPerAddress = 3;
    PLT_EventPublisher pub(loop, sender, options);
    pub.AddEventedVariable("A", "0");
    // A controller that re-subscribes without ever unsubscribing.
    std::vector<std::string> sids;
    // From the fourth request on, each new subscription pushes out the oldest of the three, so
    // that indexes 5, 6 and 7 remain after eight requests.
    for (int i = 0; i < 8; ++i) {
        PLT_SubscribeAnswer a = pub.Subscribe(NewSubscription());
        ASSERT_EQ(a.status, 200) << i;
        sids.push_back(a.sid);
    }
    // Asks the publisher anew on each call, so it reflects removals made in the meantime.
    auto has = [&](const std::string& sid) {
        for (const auto& s : pub.Subscribers())
            if (s.sid == sid) return true;
        return false;
    };
    EXPECT_EQ(pub.Subscribers().size(), 3u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(has(sids[i]), i >= 5) << i;
    EXPECT_EQ(pub.Subscribe(Renewal(sids[0])).status, 412) << "a replaced subscription is gone";

    // Other hosts still find room, up to the overall cap.
    for (int host = 20; host < 23; ++host) {
        PLT_SubscribeRequest r = NewSubscription();
        r.remoteAddress = "192.0.2." + std::to_string(host);
        r.callback = "<http://" + r.remoteAddress + ":5000/evt/1>";
        EXPECT_EQ(pub.Subscribe(r).status, 200) << host;
    }
    // With the table full, a new address takes the oldest subscription of
    // the address that holds the most, up to an even share.
    PLT_SubscribeRequest late = NewSubscription();
    late.remoteAddress = "192.0.2.30";
    late.callback = "<http://192.0.2.30:5000/evt/1>";
    // The newcomer holds none and the largest holder three, so one moves over and the counts
    // become one and two.
    EXPECT_EQ(pub.Subscribe(late).status, 200);
    EXPECT_FALSE(has(sids[5])) << "the oldest of the address holding three";
    EXPECT_TRUE(has(sids[6]) && has(sids[7]));
    // Now the newcomer holds one and the largest holder two. Moving another would merely swap
    // those counts, so the request is refused and the table stays as it is.
    EXPECT_EQ(pub.Subscribe(late).status, 503) << "two against two: no one gives way";
    EXPECT_EQ(pub.Subscribers().size(), 6u);
    loop.advance(1s);
}

// With the default limits, eight addresses at four each fill all 32 places. The later rounds
// replace their own oldest entries, so the total stays at 32.
TEST_F(EventPublisherTest, AFewAddressesAtTheirCapCannotShutAnotherOut) {
    PLT_EventPublisher pub(loop, sender);  // 32 in all, 4 per address
    pub.AddEventedVariable("A", "0");
    auto from = [&](int host) {
        PLT_SubscribeRequest r = NewSubscription();
        r.remoteAddress = "192.0.2." + std::to_string(host);
        r.callback = "<http://" + r.remoteAddress + ":5000/evt/1>";
        return r;
    };
    // Eight addresses hold four each and keep re-subscribing.
    for (int round = 0; round < 3; ++round)
        for (int host = 20; host < 28; ++host)
            for (int i = 0; i < 4; ++i) ASSERT_EQ(pub.Subscribe(from(host)).status, 200);
    ASSERT_EQ(pub.Subscribers().size(), 32u);
    // Each newcomer takes a place from an address that holds four, so the total does not grow.
    EXPECT_EQ(pub.Subscribe(from(40)).status, 200) << "another control point finds room";
    EXPECT_EQ(pub.Subscribe(from(41)).status, 200);
    EXPECT_EQ(pub.Subscribers().size(), 32u);
    // The attackers refilling take back nothing from the newcomers.
    for (int host = 20; host < 28; ++host) pub.Subscribe(from(host));
    std::map<std::string, int> held;
    // Each address uses a callback URL of its own, so counting by URL counts by address.
    for (const auto& s : pub.Subscribers()) ++held[s.callbackUrls.at(0)];
    EXPECT_EQ(held["http://192.0.2.40:5000/evt/1"], 1);
    EXPECT_EQ(held["http://192.0.2.41:5000/evt/1"], 1);
    loop.advance(1s);
}

// SEQ 0 marks the initial event, so after the largest 32-bit value, 4294967295, the count goes on
// at 1. A wrap to 0 would look like the start of a new subscription.
TEST(EventSequence, WrapsToOneNeverZero) {
    EXPECT_EQ(PLT_EventPublisher::NextSequence(0), 1u);
    EXPECT_EQ(PLT_EventPublisher::NextSequence(41), 42u);
    EXPECT_EQ(PLT_EventPublisher::NextSequence(4294967295u), 1u);
}

// The publisher dies at the end of the inner block while its initial NOTIFY is unanswered, so the
// sender still holds a callback that was made by it.
TEST_F(EventPublisherTest, DestroyedPublisherIgnoresLateCompletions) {
    sender.hold = true;
    {
        PLT_EventPublisher pub(loop, sender);
        pub.AddEventedVariable("A", "0");
        pub.Subscribe(NewSubscription());
        loop.advance(100ms);
    }
    sender.release(true);  // must not touch the gone publisher
    // Goes well past the 300 s lease granted above, so a lease timer left behind in the loop would
    // run now.
    loop.advance(2000s);   // nor its timers
    EXPECT_EQ(sender.sent.size(), 1u);
}

} // namespace
