/*
 * Runs queued jobs on a fixed set of worker threads, with no two jobs of one lane at the same
 * time. Add appends to a lane's queue and wakes a worker; Work picks a job through TakeNext, runs
 * it without the lock and then frees the lane. mutex_ guards the queues, the set of busy lanes and
 * the list of clients. Add is refused until Start has been called.
 */
#include "platform/kit/PLT_DescriptionFetcher.h"

#include "platform/foundation/Log.h"

// Zero is raised to one: without threads no job would run, and with a limit of zero Add would
// refuse every job.
PLT_DescriptionFetcher::PLT_DescriptionFetcher(unsigned threads, std::size_t max_per_lane)
    : threads_(threads ? threads : 1), maxPerLane_(max_per_lane ? max_per_lane : 1) {}

PLT_DescriptionFetcher::~PLT_DescriptionFetcher() { Stop(); }

void PLT_DescriptionFetcher::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return;
    running_ = true;
    for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { Work(); });
}

void PLT_DescriptionFetcher::Stop() {
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        lanes_.clear();
        // A fetch from a slow peer must not hold up the stop.
        for (NPT_HttpClient* c : clients_) c->Abort();
        workers.swap(workers_);
    }
    wake_.notify_all();
    // Joined without the lock, which the workers need in order to finish.
    for (auto& t : workers) t.join();
}

bool PLT_DescriptionFetcher::Add(const std::string& lane, Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return false;
        std::deque<Job>& queue = lanes_[lane];
        // Counts waiting jobs only, as a running one has left the queue: with a limit of 2, a lane
        // can have one running and two waiting.
        if (queue.size() >= maxPerLane_) return false;
        queue.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

bool PLT_DescriptionFetcher::TakeNext(std::string& lane, Job& job) {
    if (lanes_.empty()) return false;
    // Round robin: the first free lane after the one taken last.
    auto start = lanes_.upper_bound(lastLane_);
    // Two passes make the sorted map a ring. With lanes a, b, c and b taken last, pass 0 tries c
    // and pass 1 tries a, then b. The lane taken last need not exist any more.
    for (int pass = 0; pass < 2; ++pass) {
        auto begin = pass == 0 ? start : lanes_.begin();
        auto end = pass == 0 ? lanes_.end() : start;
        for (auto it = begin; it != end; ++it) {
            if (busy_.count(it->first) || it->second.empty()) continue;
            lane = it->first;
            job = std::move(it->second.front());
            it->second.pop_front();
            // Emptied lanes are removed so the map does not grow with each host seen; the iterator
            // is not used after this.
            if (it->second.empty()) lanes_.erase(it);
            lastLane_ = lane;
            busy_.insert(lane);
            return true;
        }
    }
    return false;
}

void PLT_DescriptionFetcher::Work() {
    NPT_HttpClient client;
    std::unique_lock<std::mutex> lock(mutex_);
    clients_.insert(&client);
    while (running_) {
        std::string lane;
        Job job;
        if (!TakeNext(lane, job)) {
            // No predicate is needed: after any wake-up, spurious ones included, the loop tests
            // running_ and looks for a job again.
            wake_.wait(lock);
            continue;
        }
        lock.unlock();
        try {
            job(client);
        } catch (...) {
            lv::Log::error("kit.ctrlpoint", "a description fetch threw");
        }
        lock.lock();
        busy_.erase(lane);
        // The lane may have more work for another worker.
        wake_.notify_one();
    }
    clients_.erase(&client);
}
