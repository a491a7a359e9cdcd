#pragma once
// A run loop: tasks posted from any thread, delayed calls, one-shot and
// repeating timers, all on the thread that runs the loop.
//
// The main run loop (RunLoop::main()) is the application's main thread:
// screens, timers, notifications observed there and every delegate call made
// "on the main queue" run on it.
//
// The dispatch step (dispatchPending) is separate from the blocking wait
// (run / runUntil), so the loop can also be driven from another event loop
// (GLib's main context for GTK/WebKit) by calling dispatchPending() from it
// and asking nextDeadline() for its timeout.
//
// Threads: post, schedule, cancel and cancelTarget may be called from any
// thread; tasks and timers run on the loop's thread only.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/foundation/Clock.h"

namespace lv {

using TimerId = std::uint64_t;

class RunLoop {
public:
    using Task = std::function<void()>;

    explicit RunLoop(Clock* clock = nullptr);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The process-wide main loop. The first thread that runs it (or calls
    // dispatchPending on it) becomes the main thread.
    static RunLoop& main();
    static bool isMainThread();

    // The clock of this loop. setClock is meant for tests, before anything is scheduled.
    void setClock(Clock* clock);
    Clock& clock() const;
    TimePoint now() const;

    // Runs `task` on the loop soon, without waiting. Tasks run in posting order.
    void post(Task task);

    // Runs `task` after `delay` (0 allowed). With `repeat` > 0 it runs again
    // every `repeat` until cancelled. `target` groups calls so that
    // cancelTarget(target) drops all of them (performSelector:afterDelay: /
    // cancelPreviousPerformRequestsWithTarget:).
    TimerId schedule(Duration delay, Task task, const void* target = nullptr, Duration repeat = Duration::zero());
    // Cancels a timer or delayed call; a repeating timer cancelled from its own
    // task does not run again. Unknown or already-run ids are ignored.
    void cancel(TimerId id);
    void cancelTarget(const void* target);
    bool isScheduled(TimerId id) const;

    // Runs every posted task and every timer that is due now. Returns the
    // number of tasks and timers run.
    std::size_t dispatchPending();
    // When the next timer is due, if any.
    std::optional<TimePoint> nextDeadline() const;

    // Blocks and dispatches until stop() is called.
    void run();
    // Dispatches until `done()` is true or `timeout` passed on the system
    // clock; returns done(). For tests of threads that report to the loop.
    bool runUntil(const std::function<bool()>& done, Duration timeout);
    void stop();

    // For a ManualClock: moves the clock forward by `d`, running each timer at
    // its own deadline in order (a repeating timer fires as often as it would
    // have), then every posted task.
    void advance(Duration d);

    bool isCurrentThread() const;

    // For an outside event loop that drives this one (GLib's main context):
    // `wake` is called, from any thread, whenever a task is posted, a timer
    // is scheduled or stop() is called; `stop` is called by stop() so that
    // the outside loop can end too. Empty functions detach it.
    void setDriver(std::function<void()> wake, std::function<void()> stop);
    bool hasPostedTasks() const;

private:
    struct Timer {
        TimePoint deadline;
        Duration repeat;
        const void* target;
        Task task;
    };

    bool popDueTimer(TimePoint now, TimerId& id, Task& task);
    std::size_t runPosted();
    void claimThread();
    void wakeDriver();

    Clock* clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> posted_;
    std::map<TimerId, Timer> timers_;
    std::map<TimerId, Timer> rearm_;  // repeating timers that ran in this pass
    std::multimap<TimePoint, TimerId> byDeadline_;
    TimerId nextId_ = 1;
    TimerId running_ = 0;  // the timer whose task is running now
    bool runningCancelled_ = false;
    const void* runningTarget_ = nullptr;
    Duration runningRepeat_{};
    TimePoint runningDeadline_{};
    bool stopRequested_ = false;
    std::optional<std::thread::id> thread_;
    std::function<void()> driverWake_;
    std::function<void()> driverStop_;
};

} // namespace lv
