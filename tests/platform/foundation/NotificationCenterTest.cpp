/*
 * Checks which observers a post reaches, and what happens when observers are added or removed
 * while a post is being delivered. Callbacks run inside the post, on the thread that posts. This
 * makes two cases of removal: from within a callback it must return at once, and from another
 * thread it must wait until the running callback has ended, so that the observer can be destroyed
 * afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

using namespace lv;

TEST(NotificationCenter, DeliversTheObjectToObserversOfThatNameInOrder) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // The integers serve only as distinct addresses that identify the observers.
    int a = 0, b = 0;
    center.addObserver(&a, "mediaServerAdded", [&](const Notification& n) { calls.push_back("a:" + n.object.asString()); });
    center.addObserver(&b, "mediaServerAdded", [&](const Notification& n) { calls.push_back("b:" + n.object.asString()); });
    center.addObserver(&b, "mediaServerRemoved", [&](const Notification&) { calls.push_back("removed"); });
    center.postNotificationName("mediaServerAdded", "Living Room");
    center.postNotificationName("nobodyListens");
    EXPECT_EQ(calls, (std::vector<std::string>{"a:Living Room", "b:Living Room"}));

    calls.clear();
    // Removes b for one name only; its registration for "mediaServerRemoved" must survive, as the
    // next two posts show.
    center.removeObserver(&b, "mediaServerAdded");
    center.postNotificationName("mediaServerAdded", "x");
    center.postNotificationName("mediaServerRemoved", "x");
    EXPECT_EQ(calls, (std::vector<std::string>{"a:x", "removed"}));

    // A nil object arrives as null.
    calls.clear();
    // Starts with a text, so that a callback that never ran cannot pass for one that received
    // null.
    Value seen = "unset";
    center.addObserver(&a, "mediaServerChanged", [&](const Notification& n) { seen = n.object; });
    center.postNotificationName("mediaServerChanged");
    EXPECT_TRUE(seen.isNull());
}

TEST(NotificationCenter, ObserversChangedDuringDeliveryTakeEffectAtOnce) {
    NotificationCenter center;
    std::vector<std::string> calls;
    int first = 0, second = 0, late = 0;
    center.addObserver(&first, "n", [&](const Notification&) {
        calls.push_back("first");
        center.removeObserver(&first);   // itself: must not wait for itself
        center.removeObserver(&second);  // a later one: not called any more
        center.addObserver(&late, "n", [&](const Notification&) { calls.push_back("late"); });
    });
    center.addObserver(&second, "n", [&](const Notification&) { calls.push_back("second"); });
    center.postNotificationName("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));  // one added during the post waits for the next
    center.postNotificationName("n");
    // The list was not cleared, so "first" is from the earlier post and this one added only
    // "late".
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "late"}));

    // A token removes that one registration only.
    calls.clear();
    // A second registration of the same observer for the same name, so that removing by token can
    // be told from removing by observer.
    NotificationCenter::Token t = center.addObserver(&late, "n", [&](const Notification&) { calls.push_back("token"); });
    center.removeObserverToken(t);
    center.postNotificationName("n");
    EXPECT_EQ(calls, (std::vector<std::string>{"late"}));
}

TEST(NotificationCenter, RemovalWaitsForACallbackRunningOnAnotherThread) {
    NotificationCenter center;
    int observer = 0;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> callbackDone{false};
    std::atomic<int> calls{0};
    center.addObserver(&observer, "didGetPosition", [&](const Notification&) {
        // Only the first call blocks. Later ones must return at once, or the posts made below from
        // the test's own thread would hang before they could open the gate.
        if (calls.fetch_add(1) == 0) {
            entered.set_value();
            released.wait();
            callbackDone = true;
        }
    });
    std::thread poster([&] { center.postNotificationName("didGetPosition", 1); });
    // Makes sure the callback is already running when the removal starts; otherwise the removal
    // would have nothing to wait for.
    entered.get_future().wait();

    std::atomic<bool> doneWhenRemoved{false};
    std::thread remover([&] {
        center.removeObserver(&observer);
        // Read directly after the removal returns, so it is true only if the removal waited for
        // the callback to finish.
        doneWhenRemoved = callbackDone.load();
    });
    // Once a post from here no longer reaches the observer, the remover has
    // taken it out and is waiting; only then let the callback finish.
    int before = calls.load();
    // A count that grew, say from 1 to 2, means the observer was still registered, so it posts
    // again; a count that stays at 2 ends the loop.
    for (;;) {
        center.postNotificationName("didGetPosition", 2);
        int now = calls.load();
        if (now == before) break;
        before = now;
        std::this_thread::yield();
    }
    release.set_value();
    remover.join();
    poster.join();
    EXPECT_TRUE(doneWhenRemoved);
}

// Repeats add and remove 300 times against three threads that post without pause, to hit the
// moment in which a removal meets a callback about to start.
TEST(NotificationCenter, NoCallbackRunsAfterRemovalReturnsWhileOthersPost) {
    NotificationCenter center;
    std::atomic<bool> stop{false};
    std::atomic<int> lateCalls{0};
    std::vector<std::thread> posters;
    for (int i = 0; i < 3; ++i) {
        posters.emplace_back([&] {
            while (!stop) center.postNotificationName("transportStateChanged", 2);
        });
    }
    for (int round = 0; round < 300; ++round) {
        // Each observer owns a flag that is "destroyed" once removal returns.
        auto removed = std::make_shared<std::atomic<bool>>(false);
        int owner = 0;
        // The callback holds the flag by value through the shared pointer, so even a call that
        // came too late would read valid memory and be counted.
        center.addObserver(&owner, "transportStateChanged", [removed, &lateCalls](const Notification&) {
            if (*removed) ++lateCalls;
        });
        std::this_thread::yield();
        center.removeObserver(&owner);
        *removed = true;
    }
    stop = true;
    // With the posters joined no callback can still be running, so the count is final.
    for (auto& t : posters) t.join();
    EXPECT_EQ(lateCalls.load(), 0);
}
