#include "server/PageSlices.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace lv {

namespace {

// Below this many objects a slice is not worth a hand-over.
constexpr std::size_t kMinSlice = 48;
constexpr unsigned kMaxSlices = 4;

struct Job {
    const std::function<void(unsigned)>* build = nullptr;
    unsigned count = 0;
    std::atomic<unsigned> next{0};
    std::mutex mutex;
    std::condition_variable allDone;
    unsigned done = 0;
    bool failed = false;

    // Builds slices until none is left unclaimed. `build` is only read for a
    // claimed slice, and the caller waits for every claimed slice, so it is
    // alive whenever it is read.
    void work() {
        for (unsigned i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            bool ok = true;
            try {
                (*build)(i);
            } catch (...) {
                ok = false;
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (!ok) failed = true;
            if (++done == count) allDone.notify_all();
        }
    }
};

class Helpers {
public:
    static Helpers& shared() {
        static Helpers* helpers = new Helpers;  // its threads live for the process
        return *helpers;
    }

    unsigned size() const { return size_; }

    void post(const std::shared_ptr<Job>& job, unsigned copies) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (threads_ < size_) {
                // Started on first use: a server that is never browsed has none.
                for (; threads_ < size_; ++threads_) std::thread([this] { loop(); }).detach();
            }
            for (unsigned i = 0; i < copies; ++i) queue_.push_back(job);
        }
        if (copies == 1) cv_.notify_one();
        else cv_.notify_all();
    }

private:
    Helpers() {
        // The CPUs this process may run on (a container or taskset may give it fewer than the machine has).
        unsigned cpus = std::thread::hardware_concurrency();
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = unsigned(CPU_COUNT(&set));
        size_ = std::min(std::max(cpus, 1u), kMaxSlices) - 1;
    }

    void loop() {
        pthread_setname_np(pthread_self(), "browse-slice");
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait(lock, [&] { return !queue_.empty(); });
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            job->work();  // nothing left to claim once the caller has them all
        }
    }

    unsigned size_ = 0;
    unsigned threads_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Job>> queue_;
};

} // namespace

unsigned PageSlices::sliceCount(std::size_t entries) {
    const std::size_t bySize = entries / kMinSlice;
    const std::size_t most = std::size_t(Helpers::shared().size()) + 1;
    return unsigned(std::max<std::size_t>(1, std::min(bySize, most)));
}

bool PageSlices::run(unsigned count, const std::function<void(unsigned)>& build) {
    if (count == 0) return true;
    if (count == 1) {
        try {
            build(0);
            return true;
        } catch (...) {
            return false;
        }
    }
    auto job = std::make_shared<Job>();
    job->build = &build;
    job->count = count;
    Helpers::shared().post(job, std::min(count - 1, Helpers::shared().size()));
    job->work();
    std::unique_lock<std::mutex> lock(job->mutex);
    job->allDone.wait(lock, [&] { return job->done == job->count; });
    return !job->failed;
}

} // namespace lv
