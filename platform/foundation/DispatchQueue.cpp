/*
 * Runs tasks on worker threads that are started on demand and share one deque guarded by a mutex.
 * async adds a task and starts or wakes a worker; worker takes tasks from the front and runs them
 * with the mutex released, so a running task can post more. A thread-local pointer set by worker
 * tells isCurrent whose thread this is, which lets sync run its task in place. The last two
 * functions hand their tasks to the main run loop instead.
 */
#include "platform/foundation/DispatchQueue.h"

#include <sched.h>

#include <algorithm>
#include <future>

#include "platform/foundation/RunLoop.h"

namespace lv {
namespace {
thread_local const DispatchQueue* tCurrentQueue = nullptr;
}

DispatchQueue::DispatchQueue(std::string label, Kind kind, unsigned threads)
    : label_(std::move(label)), kind_(kind) {
    if (kind_ == Kind::Serial) {
        maxThreads_ = 1;
    } else {
        // The CPUs this process may run on (a taskset or a container counts),
        // not the machine's: more workers than those only take turns.
        cpu_set_t set;
        CPU_ZERO(&set);
        const unsigned allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set))
                                                                               : std::thread::hardware_concurrency();
        unsigned hw = std::max(2u, allowed);
        // A nonzero `threads` is taken as given; otherwise the pool may grow to at least four: 2
        // allowed CPUs give 4, 16 give 16.
        maxThreads_ = threads ? threads : std::max(4u, hw);
    }
}

DispatchQueue::~DispatchQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) {
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
}

DispatchQueue& DispatchQueue::global() {
    static DispatchQueue* queue = new DispatchQueue("global", Kind::Concurrent);  // lives for the process
    return *queue;
}

void DispatchQueue::async(Task task) {
    if (!task) return;
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    // Start a worker lazily when none is free to take the task.
    if (idleThreads_ == 0 && threads_.size() < maxThreads_) {
        threads_.emplace_back([this] { worker(); });
        threadIds_.push_back(threads_.back().get_id());
    }
    cv_.notify_one();
}

void DispatchQueue::sync(const Task& task) {
    if (!task) return;
    // Queueing and waiting here would deadlock a serial queue, whose one worker would wait for a
    // task that it alone can run.
    if (isCurrent()) {
        task();
        return;
    }
    std::promise<void> done;
    auto fut = done.get_future();
    async([&] {
        task();
        done.set_value();
    });
    fut.wait();
}

bool DispatchQueue::isCurrent() const { return tCurrentQueue == this; }

void DispatchQueue::waitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    // busy_ counts tasks already taken from the deque but still running, so an empty deque alone
    // is not enough.
    idle_.wait(lock, [&] { return tasks_.empty() && busy_ == 0; });
}

void DispatchQueue::worker() {
    tCurrentQueue = this;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idleThreads_;
        cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        --idleThreads_;
        if (tasks_.empty()) {
            if (stopping_) break;
            continue;
        }
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        ++busy_;
        lock.unlock();
        task();
        // Captured objects are destroyed while the mutex is free, so their destructors may call
        // async, and before busy_ drops, so waitIdle covers them too.
        task = nullptr;
        lock.lock();
        --busy_;
        if (tasks_.empty() && busy_ == 0) idle_.notify_all();
    }
    tCurrentQueue = nullptr;
}

void dispatchMainAsync(std::function<void()> task) { RunLoop::main().post(std::move(task)); }

void dispatchMainAfter(Duration delay, std::function<void()> task) {
    RunLoop::main().schedule(delay, std::move(task));
}

} // namespace lv
