// The slices of a long browse page, built side by side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "server/PageSlices.h"

namespace {

using lv::PageSlices;

// Checks how PageSlices divides a page and runs the slices: the limits on their number, one run
// per index under load, progress while another page blocks, and the result when a slice throws.
// The counters are atomic because slices of one page may run on different threads.
TEST(PageSlices, ShortPagesAreOneSliceAndLongOnesAFewAtMost) {
    EXPECT_EQ(PageSlices::sliceCount(0), 1u);
    EXPECT_EQ(PageSlices::sliceCount(30), 1u);
    const unsigned most = PageSlices::sliceCount(100000);
    EXPECT_GE(most, 1u);
    EXPECT_LE(most, 4u);
    EXPECT_LE(PageSlices::sliceCount(500), most);
}

TEST(PageSlices, EverySliceRunsOnceWhileManyPagesAreBuiltAtOnce) {
    constexpr unsigned kSlices = 7;
    std::vector<std::future<void>> pages;
    for (int page = 0; page < 16; ++page) {
        pages.push_back(std::async(std::launch::async, [] {
            for (int round = 0; round < 50; ++round) {
                // Fresh counters each round, read as soon as run returns, so run must not return
                // before all seven slices have ended.
                std::vector<std::atomic<int>> runs(kSlices);
                ASSERT_TRUE(PageSlices::run(kSlices, [&](unsigned i) { runs[i].fetch_add(1); }));
                for (unsigned i = 0; i < kSlices; ++i) ASSERT_EQ(runs[i].load(), 1) << "slice " << i;
            }
        }));
    }
    for (auto& p : pages) p.get();
}

TEST(PageSlices, APageIsNotHeldUpByHelpersBusyWithAnother) {
    // A page whose slices block keeps every helper busy; another page still
    // ends, its caller building the slices no helper takes.
    std::atomic<bool> release{false};
    std::atomic<int> blocked{0};
    auto slow = std::async(std::launch::async, [&] {
        PageSlices::run(4, [&](unsigned) {
            ++blocked;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
    while (blocked == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<int> done{0};
    auto quick = std::async(std::launch::async, [&] { PageSlices::run(4, [&](unsigned) { ++done; }); });
    // This expectation does not end the test: leaving here would skip the release below, and the
    // slow page's future would wait forever in its destructor.
    EXPECT_EQ(quick.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    release = true;
    slow.get();
    quick.get();
    EXPECT_EQ(done, 4);
}

TEST(PageSlices, ASliceThatThrowsFailsThePageOnceAllHaveEnded) {
    for (unsigned thrower : {0u, 2u}) {  // the caller's own first slice, and one a helper may take
        std::atomic<int> ended{0};
        EXPECT_FALSE(PageSlices::run(5, [&](unsigned i) {
            if (i == thrower) throw std::runtime_error("slice");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++ended;
        }));
        // Five slices less the thrower leave four. Their 20 ms sleep makes a return before they
        // end show up as a lower count.
        EXPECT_EQ(ended, 4);
    }
    EXPECT_TRUE(PageSlices::run(3, [](unsigned) {}));
    // With a single slice the exception must still come back as false and not reach the caller.
    EXPECT_FALSE(PageSlices::run(1, [](unsigned) { throw std::bad_alloc(); }));
}

} // namespace
