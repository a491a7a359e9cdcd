#pragma once
// Runs the control point's description fetches on a few worker threads, in
// lanes: the fetches of one lane (one announcing host) run one after another,
// lanes run side by side, and a free worker takes the next lane in turn. A
// host whose descriptions never answer thus holds one worker at most, and a
// device announced by another host is fetched at once.
//
// Threads: Add from any thread; jobs run on the workers, each handed a
// client of its own. Stop (not from a worker) drops queued jobs, aborts the
// running ones' clients and waits for them.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/kit/NPT_HttpClient.h"

class PLT_DescriptionFetcher {
public:
    using Job = std::function<void(NPT_HttpClient& client)>;

    PLT_DescriptionFetcher(unsigned threads, std::size_t max_per_lane);
    ~PLT_DescriptionFetcher();
    PLT_DescriptionFetcher(const PLT_DescriptionFetcher&) = delete;
    PLT_DescriptionFetcher& operator=(const PLT_DescriptionFetcher&) = delete;

    void Start();
    void Stop();
    // False (and `job` dropped) when `lane` already holds max_per_lane jobs or
    // the fetcher is stopped.
    bool Add(const std::string& lane, Job job);

private:
    void Work();
    // With the lock held: a lane with work and nothing running, in turn.
    bool TakeNext(std::string& lane, Job& job);

    const unsigned threads_;
    const std::size_t maxPerLane_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    std::map<std::string, std::deque<Job>> lanes_;
    std::set<std::string> busy_;
    std::string lastLane_;
    std::set<NPT_HttpClient*> clients_;
    std::vector<std::thread> workers_;
};
