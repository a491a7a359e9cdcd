#pragma once
// A kit worker thread running its own run loop: tasks posted from any thread
// and timers, run one at a time on that thread.
//
// Threads: Post and Schedule from any thread; Cancel only from the loop's own
// thread (post a task that cancels). Stop from any thread but the loop's.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/kit/NPT_Time.h"

class PLT_TaskLoop {
public:
    explicit PLT_TaskLoop(const char* name);
    ~PLT_TaskLoop();
    PLT_TaskLoop(const PLT_TaskLoop&) = delete;
    PLT_TaskLoop& operator=(const PLT_TaskLoop&) = delete;

    void Start();
    // Ends the thread after the task running now; queued tasks and timers are dropped.
    void Stop();
    bool IsRunning() const { return thread_.joinable(); }
    bool IsCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    void Post(std::function<void()> task);
    // Runs `task` after `delay`, then every `repeat` when that is not zero.
    lv::TimerId Schedule(NPT_TimeStamp delay, std::function<void()> task, NPT_TimeStamp repeat = NPT_TimeStamp());
    void Cancel(lv::TimerId id) { loop_->cancel(id); }
    // The loop itself, for code that schedules on it directly (its timers
    // are not dropped by Stop; they run again after the next Start).
    lv::RunLoop& GetRunLoop() { return *loop_; }

private:
    const char* name_;
    std::unique_ptr<lv::RunLoop> loop_;  // never replaced, so Post is safe from any thread
    std::thread thread_;
    std::atomic<unsigned> generation_{0};
};
