#pragma once
// Background queues: serial (one worker, tasks in order) and concurrent
// (a small pool). A task posted with async never waits for the caller;
// sync runs a task and waits for it, or runs it directly when the caller
// is already on this queue (the "run my private twin on my queue" pattern).
//
// Destroying a queue runs the tasks already queued, then joins its threads.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"

namespace lv {

class DispatchQueue {
public:
    using Task = std::function<void()>;
    enum class Kind { Serial, Concurrent };

    explicit DispatchQueue(std::string label, Kind kind = Kind::Serial, unsigned threads = 0);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    // The shared concurrent background queue.
    static DispatchQueue& global();

    const std::string& label() const { return label_; }
    void async(Task task);
    void sync(const Task& task);
    bool isCurrent() const;
    // Waits until every task queued so far has finished (tests, shutdown).
    void waitIdle();

private:
    void worker();

    std::string label_;
    Kind kind_;
    unsigned maxThreads_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> threadIds_;
    unsigned busy_ = 0;
    unsigned idleThreads_ = 0;
    bool stopping_ = false;
};

// Posts to the main run loop without waiting (dispatch_async on the main queue).
void dispatchMainAsync(std::function<void()> task);
// Runs on the main run loop after `delay` (dispatch_after on the main queue).
void dispatchMainAfter(Duration delay, std::function<void()> task);

} // namespace lv
