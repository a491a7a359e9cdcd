#include <gtest/gtest.h>

#include <atomic>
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
    loop.dispatchPending();
    EXPECT_EQ(order, (std::vector<int>{0}));
    loop.advance(1500ms);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    loop.advance(500ms);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(RunLoop, RepeatingTimerFiresEveryBeatUntilCancelledFromItsOwnTask) {
    ManualClock clock;
    RunLoop loop(&clock);
    int fired = 0;
    TimerId id = 0;
    id = loop.schedule(1s, [&] {
        if (++fired == 3) loop.cancel(id);
    }, nullptr, 1s);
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
    std::thread stopper([&] { loop.post([&] { loop.stop(); }); });
    loop.run();
    stopper.join();
    EXPECT_TRUE(ran);
}
