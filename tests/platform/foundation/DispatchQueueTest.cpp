/*
 * Checks that a serial queue keeps its order and allows a nested sync, and that a concurrent queue
 * loses no task.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/foundation/DispatchQueue.h"

using namespace lv;

TEST(DispatchQueue, SerialQueueRunsInOrderAndSyncFromInsideDoesNotDeadlock) {
    DispatchQueue q("test.serial");
    std::vector<int> order;
    for (int i = 0; i < 50; ++i) q.async([&, i] { order.push_back(i); });
    bool inner = false;
    // On a serial queue this runs after the 50 tasks queued above, so order can be read afterwards
    // without a lock.
    q.sync([&] {
        EXPECT_TRUE(q.isCurrent());
        q.sync([&] { inner = true; });  // already on the queue: runs directly
    });
    EXPECT_TRUE(inner);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(q.isCurrent());
}

TEST(DispatchQueue, ConcurrentQueueRunsEveryTask) {
    DispatchQueue q("test.concurrent", DispatchQueue::Kind::Concurrent, 4);
    std::atomic<int> n{0};
    for (int i = 0; i < 200; ++i) q.async([&] { ++n; });
    // The tasks refer to the local n, so they must have finished before it is read and goes away.
    q.waitIdle();
    EXPECT_EQ(n.load(), 200);
}
