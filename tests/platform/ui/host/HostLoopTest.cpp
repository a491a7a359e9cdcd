// GLib's main context driving the main run loop, and the host's options.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "HostTestSupport.h"
#include "platform/ui/host/GLibRunLoopSource.h"
#include "platform/ui/host/GtkWindowHost.h"
#include "platform/ui/host/UIHostOptions.h"

namespace lv {
namespace {

using test::pumpUntil;

TEST(HostLoopTest, PostsFromAnotherThreadAndTimersRunInsideGLib) {
    GLibRunLoopSource source(RunLoop::main());
    std::atomic<int> ran{0};
    // Nothing else wakes the context: the post from the thread has to.
    std::thread([&] { RunLoop::main().post([&] { ran |= 1; }); }).join();
    EXPECT_TRUE(pumpUntil([&] { return (ran & 1) != 0; }));
    RunLoop::main().schedule(seconds(0.05), [&] { ran |= 2; });
    EXPECT_TRUE(pumpUntil([&] { return (ran & 2) != 0; }));
    EXPECT_GE(source.dispatched(), 2u);
}

TEST(HostLoopTest, StoppingTheRunLoopEndsTheGLibLoop) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // As the hosts do: the quit runs on the context's own thread, so a stop
    // that comes before the loop runs is not lost.
    GLibRunLoopSource source(RunLoop::main(), [loop] { GtkWindowHost::quitSoon(loop); });
    std::thread stopper([] { RunLoop::main().stop(); });
    g_main_loop_run(loop);  // returns only because of the stop
    stopper.join();
    g_main_loop_unref(loop);
    RunLoop::main().post([] {});
    RunLoop::main().dispatchPending();
}

TEST(HostLoopTest, OptionsPickTheDeviceAndLeaveTheRest) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        double width;
        bool headless;
        std::vector<std::string> rest;
    };
    std::vector<Case> cases = {
        {{}, true, 390, false, {}},
        {{"--device", "small", "--headless"}, true, 320, true, {}},
        {{"--device=pad", "file.mp3"}, true, 820, false, {"file.mp3"}},
        {{"--device", "watch"}, false, 0, false, {}},
        {{"--device"}, false, 0, false, {}},
    };
    for (auto& c : cases) {
        std::string error;
        auto args = c.args;
        auto o = UIHostOptions::parse(args, &error);
        ASSERT_EQ(o.has_value(), c.ok) << (c.args.empty() ? "" : c.args[0]);
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(o->profile.portraitSize.width, c.width);
        EXPECT_EQ(o->headless, c.headless);
        EXPECT_EQ(args, c.rest);
    }
}

} // namespace
} // namespace lv
