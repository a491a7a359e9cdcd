/*
 * Checks the order, cancelling and threading of the run loop's timers and posted tasks. Tests
 * about time use a manual clock that moves only when the loop is advanced, so they need no real
 * waiting; tests about threads use the default clock with a time limit. The later tests have tasks
 * whose captured objects call back into the loop when destroyed, which would deadlock if the loop
 * dropped a task while holding its own lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"

using namespace lv;
using namespace std::chrono_literals;

TEST(RunLoop, TimersFireAtTheirDeadlinesInOrderOnAManualClock) {
    ManualClock clock;
    RunLoop loop(&clock);
    std::vector<int> order;
    loop.schedule(2s, [&] { order.push_back(2); });
    loop.schedule(1s, [&] { order.push_back(1); });
    loop.schedule(0s, [&] { order.push_back(0); });
    // Runs what is due without moving the clock: only the timer with no delay.
    loop.dispatchPending();
    EXPECT_EQ(order, (std::vector<int>{0}));
    loop.advance(1500ms);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    // The clock now stands at exactly 2 s, and a timer due at that very moment counts as due.
    loop.advance(500ms);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(RunLoop, RepeatingTimerFiresEveryBeatUntilCancelledFromItsOwnTask) {
    ManualClock clock;
    RunLoop loop(&clock);
    int fired = 0;
    TimerId id = 0;
    // The task captures id by reference, because the value is known only after schedule returns.
    id = loop.schedule(1s, [&] {
        if (++fired == 3) loop.cancel(id);
    }, nullptr, 1s);
    // Leaves time for ten beats, so stopping at three shows that the cancel took effect.
    loop.advance(10s);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(loop.isScheduled(id));
}

TEST(RunLoop, CancelTargetDropsOnlyThatTargetsCalls) {
    ManualClock clock;
    RunLoop loop(&clock);
    int a = 0, b = 0;
    int targetA, targetB;
    loop.schedule(1s, [&] { ++a; }, &targetA);
    loop.schedule(2s, [&] { ++a; }, &targetA);
    loop.schedule(1s, [&] { ++b; }, &targetB);
    // Drops both of the first target's timers, although they have different deadlines.
    loop.cancelTarget(&targetA);
    loop.advance(5s);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

TEST(RunLoop, PostsFromOtherThreadsRunOnTheLoopThreadInOrder) {
    RunLoop loop;
    std::vector<int> seen;
    std::thread::id loopThread = std::this_thread::get_id();
    std::atomic<bool> wrongThread{false};
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            loop.post([&, i] {
                if (std::this_thread::get_id() != loopThread) wrongThread = true;
                // Needs no lock, because the tasks run only on the thread that drives the loop.
                seen.push_back(i);
            });
    });
    poster.join();
    ASSERT_TRUE(loop.runUntil([&] { return seen.size() == 100; }, 5s));
    EXPECT_FALSE(wrongThread);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(RunLoop, StopFromAnotherThreadEndsRun) {
    RunLoop loop;
    bool ran = false;
    loop.post([&] { ran = true; });
    // The stop is itself a posted task, so it takes effect inside run() even if this thread gets
    // there first. The task posted before it comes earlier in the queue and still runs.
    std::thread stopper([&] { loop.post([&] { loop.stop(); }); });
    loop.run();
    stopper.join();
    EXPECT_TRUE(ran);
}

namespace {

// Runs `body` on its own thread; a body that has not ended within `limit`
// (a deadlocked loop) fails the test and ends the process, since its thread
// can be neither joined nor stopped.
void withWatchdog(std::chrono::seconds limit, const std::function<void()>& body) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        body();
        done.set_value();
    });
    if (finished.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "the run loop did not come back within " << limit.count() << " s (deadlock)";
        // _Exit runs no destructors and need not write out buffered output, so the failure message
        // has to be flushed first.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    worker.join();
}

// What a navigation pop's completion holds: the last reference to a screen
// whose destructor cancels its delayed calls and schedules a last one.
struct ScreenLike {
    ScreenLike(RunLoop& l, std::atomic<int>& d) : loop(l), destroyed(d) {}
    RunLoop& loop;
    std::atomic<int>& destroyed;
    // Every call here goes back into the loop that may just be dropping this object. The timer
    // made with this object as target is cancelled at once, so none is left that names a dead
    // target; the last one has no target and captures nothing. The count goes up last, so it
    // covers only destructors that got through.
    ~ScreenLike() {
        loop.cancelTarget(this);
        loop.cancel(loop.schedule(1s, [] {}, this));
        loop.schedule(0s, [] {});
        ++destroyed;
    }
};

} // namespace

TEST(RunLoop, ATaskIsDestroyedOutsideTheLoopsLockWhereverTheLoopDropsIt) {
    withWatchdog(10s, [] {
        ManualClock clock;
        RunLoop loop(&clock);
        std::atomic<int> destroyed{0};
        // The result goes straight into a task's capture, which then holds the only reference, so
        // the screen dies exactly when the loop drops that task.
        auto screen = [&] { return std::make_shared<ScreenLike>(loop, destroyed); };
        int ran = 0;
        // A one-shot timer followed by another: the first task dies when the next is taken.
        loop.schedule(1s, [s = screen(), &ran] { ++ran; });
        loop.schedule(1s, [&ran] { ++ran; });
        // A cancelled timer, by id and by target.
        TimerId cancelled = loop.schedule(5s, [s = screen(), &ran] { ++ran; });
        int target;
        loop.schedule(5s, [s = screen(), &ran] { ++ran; }, &target);
        // A posted task, and a repeating timer cancelled after its last beat.
        loop.post([s = screen(), &ran] { ++ran; });
        TimerId repeat = 0;
        int beats = 0;
        repeat = loop.schedule(1s, [s = screen(), &beats, &loop, &repeat] {
            if (++beats == 2) loop.cancel(repeat);
        }, nullptr, 1s);
        loop.cancel(cancelled);
        loop.cancelTarget(&target);
        // The two cancelled timers release their screens during the cancel calls, before the loop
        // has run anything.
        EXPECT_EQ(destroyed, 2);
        loop.advance(3s);
        // The two one-shot timers and the posted task; the cancelled ones must not add to it.
        EXPECT_EQ(ran, 3);
        EXPECT_EQ(beats, 2);
        // Two from the cancels, then one each from the first one-shot timer, the posted task and
        // the repeating timer.
        EXPECT_EQ(destroyed, 5);
        EXPECT_FALSE(loop.isScheduled(repeat));
    });
}

TEST(RunLoop, ARepeatingTimerCancelledByAnotherTimerOfTheSamePassStaysCancelled) {
    ManualClock clock;
    RunLoop loop(&clock);
    int beats = 0;
    TimerId repeat = loop.schedule(1s, [&] { ++beats; }, nullptr, 1s);
    // Due at the same moment as the first beat but scheduled after it, so the repeating timer has
    // already fired once in this pass and must not be set up again for the next second.
    loop.schedule(1s, [&] { loop.cancel(repeat); });
    loop.advance(5s);
    EXPECT_EQ(beats, 1);
    EXPECT_FALSE(loop.isScheduled(repeat));
}

TEST(RunLoop, TasksWhoseDestructorsScheduleAndCancelDoNotDeadlockUnderPostsFromOtherThreads) {
    withWatchdog(60s, [] {
        RunLoop loop;
        std::atomic<int> destroyed{0};
        std::atomic<int> ran{0};
        constexpr int kThreads = 4, kPosts = 500;
        std::vector<std::thread> posters;
        for (int t = 0; t < kThreads; ++t) {
            posters.emplace_back([&] {
                for (int i = 0; i < kPosts; ++i) {
                    auto s = std::make_shared<ScreenLike>(loop, destroyed);
                    if (i % 2) {
                        loop.post([s, &ran] { ++ran; });
                    } else {
                        loop.schedule(0s, [s, &ran] { ++ran; }, s.get());
                        // Cancels every second scheduled task. The poster still holds s, so in
                        // this case the screen is destroyed on the poster's thread at the end of
                        // the round.
                        if (i % 4 == 0) loop.cancelTarget(s.get());
                    }
                }
            });
        }
        // The loop starts running only after all posts are in, so no task can have run before its
        // cancel, and the count below is exact.
        for (auto& p : posters) p.join();
        ASSERT_TRUE(loop.runUntil([&] { return destroyed == kThreads * kPosts; }, 30s));
        // Each thread cancels for i = 0, 4, ... 496, which is 125 tasks, so 1500 of the 2000 run.
        EXPECT_EQ(ran, kThreads * kPosts - kThreads * kPosts / 4);
    });
}
