#include "server/PageSlices.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/foundation/DispatchQueue.h"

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

// How many threads besides the caller's may build a page's slices: one per
// CPU this process may run on (a container or taskset may give it fewer than
// the machine has), less the caller's, within the most slices.
unsigned helperCount() {
    static const unsigned helpers = [] {
        unsigned cpus = std::thread::hardware_concurrency();
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = unsigned(CPU_COUNT(&set));
        return std::min(std::max(cpus, 1u), kMaxSlices) - 1;
    }();
    return helpers;
}

} // namespace

unsigned PageSlices::sliceCount(std::size_t entries) {
    const std::size_t bySize = entries / kMinSlice;
    const std::size_t most = std::size_t(helperCount()) + 1;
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
    // The background queue's workers help; a worker that comes to the job
    // after the caller has claimed every slice finds nothing left to do.
    for (unsigned i = std::min(count - 1, helperCount()); i > 0; --i) DispatchQueue::global().async([job] { job->work(); });
    job->work();
    std::unique_lock<std::mutex> lock(job->mutex);
    job->allDone.wait(lock, [&] { return job->done == job->count; });
    return !job->failed;
}

} // namespace lv
