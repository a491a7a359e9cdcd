#include "platform/foundation/RunLoop.h"

#include <vector>

namespace lv {

SystemClock& SystemClock::instance() {
    static SystemClock clock;
    return clock;
}

RunLoop::RunLoop(Clock* clock) : clock_(clock ? clock : &SystemClock::instance()) {}

RunLoop::~RunLoop() {
    // Tasks left behind die after the loop's lock is released, so that one
    // whose destructor cancels or schedules finds empty lists, not a half-torn map.
    std::deque<Task> posted;
    std::map<TimerId, Timer> timers, rearm;
    std::function<void()> wake, stop;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted.swap(posted_);
        timers.swap(timers_);
        rearm.swap(rearm_);
        byDeadline_.clear();
        wake.swap(driverWake_);
        stop.swap(driverStop_);
    }
}

RunLoop& RunLoop::main() {
    static RunLoop* loop = new RunLoop();  // never destroyed: threads may post late
    return *loop;
}

bool RunLoop::isMainThread() { return main().isCurrentThread(); }

void RunLoop::setClock(Clock* clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    clock_ = clock ? clock : &SystemClock::instance();
}

Clock& RunLoop::clock() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return *clock_;
}

TimePoint RunLoop::now() const { return clock().now(); }

bool RunLoop::isCurrentThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_ && *thread_ == std::this_thread::get_id();
}

void RunLoop::claimThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_) thread_ = std::this_thread::get_id();
}

void RunLoop::setDriver(std::function<void()> wake, std::function<void()> stop) {
    // The replaced functions are destroyed after the lock is released.
    std::lock_guard<std::mutex> lock(mutex_);
    driverWake_.swap(wake);
    driverStop_.swap(stop);
}

bool RunLoop::hasPostedTasks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !posted_.empty();
}

void RunLoop::wakeDriver() {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wake = driverWake_;
    }
    if (wake) wake();
}

void RunLoop::post(Task task) {
    if (!task) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(std::move(task));
    }
    wake_.notify_all();
    wakeDriver();
}

TimerId RunLoop::schedule(Duration delay, Task task, const void* target, Duration repeat) {
    if (!task) return 0;
    if (delay < Duration::zero()) delay = Duration::zero();
    if (repeat < Duration::zero()) repeat = Duration::zero();
    TimerId id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = nextId_++;
        TimePoint deadline = clock_->now() + delay;
        timers_.emplace(id, Timer{deadline, repeat, target, std::move(task)});
        byDeadline_.emplace(deadline, id);
    }
    wake_.notify_all();
    wakeDriver();
    return id;
}

void RunLoop::cancel(TimerId id) {
    // The cancelled task is destroyed once the lock is released: its destructor
    // may release a screen that cancels or schedules timers of its own.
    Task doomed;
    std::lock_guard<std::mutex> lock(mutex_);
    if (id == running_) runningCancelled_ = true;
    if (auto r = rearm_.find(id); r != rearm_.end()) {
        doomed.swap(r->second.task);
        rearm_.erase(r);
        return;
    }
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    auto range = byDeadline_.equal_range(it->second.deadline);
    for (auto d = range.first; d != range.second; ++d) {
        if (d->second == id) {
            byDeadline_.erase(d);
            break;
        }
    }
    doomed.swap(it->second.task);
    timers_.erase(it);
}

void RunLoop::cancelTarget(const void* target) {
    if (!target) return;
    std::vector<TimerId> ids;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [id, t] : timers_)
            if (t.target == target) ids.push_back(id);
        for (auto& [id, t] : rearm_)
            if (t.target == target) ids.push_back(id);
        // A repeating timer of this target cancelling from inside its own task.
        if (running_ != 0 && runningTarget_ == target) runningCancelled_ = true;
    }
    for (TimerId id : ids) cancel(id);
}

bool RunLoop::isScheduled(TimerId id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.count(id) != 0 || rearm_.count(id) != 0 || (id == running_ && !runningCancelled_);
}

bool RunLoop::popDueTimer(TimePoint now, TimerId& id, Task& task) {
    // `task` comes in empty, so nothing is destroyed here under the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    if (byDeadline_.empty()) return false;
    auto first = byDeadline_.begin();
    if (first->first > now) return false;
    id = first->second;
    byDeadline_.erase(first);
    auto it = timers_.find(id);
    Timer& timer = it->second;
    running_ = id;
    runningCancelled_ = false;
    runningTarget_ = timer.target;
    runningRepeat_ = timer.repeat;
    runningDeadline_ = timer.deadline;
    task.swap(timer.task);
    timers_.erase(it);
    return true;
}

std::size_t RunLoop::runPosted() {
    std::deque<Task> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.swap(posted_);
    }
    // Each task is destroyed right after it ran, outside the lock.
    std::size_t ran = 0;
    while (!batch.empty()) {
        Task task;
        task.swap(batch.front());
        batch.pop_front();
        task();
        ++ran;
    }
    return ran;
}

std::size_t RunLoop::dispatchPending() {
    claimThread();
    std::size_t ran = runPosted();
    TimePoint now = clock().now();
    // Timers scheduled by a running timer with no delay run in this pass too,
    // but a repeating timer runs at most once per pass: it waits in rearm_
    // (where cancel still finds it) until the pass ends.
    for (;;) {
        TimerId id;
        Task task;  // declared before the lock below, so destroyed after it is released
        if (!popDueTimer(now, id, task)) break;
        task();
        ++ran;
        std::lock_guard<std::mutex> lock(mutex_);
        if (runningRepeat_ > Duration::zero() && !runningCancelled_) {
            TimePoint next = runningDeadline_ + runningRepeat_;
            if (next <= now) next = now + runningRepeat_;  // a late loop skips missed beats
            rearm_.emplace(id, Timer{next, runningRepeat_, runningTarget_, std::move(task)});
        }
        running_ = 0;
        runningCancelled_ = false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [rid, t] : rearm_) byDeadline_.emplace(t.deadline, rid);
        timers_.merge(rearm_);
    }
    ran += runPosted();
    return ran;
}

std::optional<TimePoint> RunLoop::nextDeadline() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (byDeadline_.empty()) return std::nullopt;
    return byDeadline_.begin()->first;
}

void RunLoop::run() {
    claimThread();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = false;
    }
    for (;;) {
        dispatchPending();
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopRequested_) break;
        if (!posted_.empty()) continue;
        if (byDeadline_.empty() || clock_->isManual()) {
            wake_.wait(lock, [&] { return stopRequested_ || !posted_.empty() || (!clock_->isManual() && !byDeadline_.empty()); });
        } else {
            TimePoint deadline = byDeadline_.begin()->first;
            Duration wait = deadline - clock_->now();
            if (wait > Duration::zero())
                wake_.wait_for(lock, wait, [&] {
                    return stopRequested_ || !posted_.empty() || byDeadline_.empty() || byDeadline_.begin()->first < deadline;
                });
        }
        if (stopRequested_) break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = false;
}

bool RunLoop::runUntil(const std::function<bool()>& done, Duration timeout) {
    claimThread();
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        dispatchPending();
        if (done()) return true;
        auto realNow = std::chrono::steady_clock::now();
        if (realNow >= end) return done();
        std::unique_lock<std::mutex> lock(mutex_);
        if (!posted_.empty()) continue;
        Duration wait = end - realNow;
        if (!clock_->isManual() && !byDeadline_.empty()) {
            Duration untilTimer = byDeadline_.begin()->first - clock_->now();
            if (untilTimer < wait) wait = untilTimer;
        }
        // Poll at least every 20 ms so conditions set by other threads without a post are seen.
        if (wait > std::chrono::milliseconds(20)) wait = std::chrono::milliseconds(20);
        if (wait > Duration::zero()) wake_.wait_for(lock, wait, [&] { return !posted_.empty(); });
    }
}

void RunLoop::stop() {
    std::function<void()> stopDriver;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
        stopDriver = driverStop_;
    }
    wake_.notify_all();
    if (stopDriver) stopDriver();
}

void RunLoop::advance(Duration d) {
    claimThread();
    auto* manual = dynamic_cast<ManualClock*>(&clock());
    if (!manual) {
        dispatchPending();
        return;
    }
    TimePoint target = manual->now() + d;
    runPosted();
    for (;;) {
        std::optional<TimePoint> next = nextDeadline();
        if (!next || *next > target) break;
        if (*next > manual->now()) manual->set(*next);
        dispatchPending();
    }
    manual->set(target);
    dispatchPending();
}

} // namespace lv
