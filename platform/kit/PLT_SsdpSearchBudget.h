#pragma once
// How many search answers a device host sends one source address: a budget
// per address that refills at a steady rate up to a small burst, charged one
// token per answer datagram. A real control point searches a few times when
// it starts and then every few tens of seconds, well inside it; a source
// that queries faster (a flood, or forged queries that make us answer a
// victim's address) gets no answers until its budget has refilled.
//
// Threads: Take may be called from any thread.
#include <chrono>
#include <mutex>
#include <unordered_map>

#include "platform/kit/NPT_Network.h"

class PLT_SsdpSearchBudget {
public:
    using Clock = std::chrono::steady_clock;
    // A burst of `burst` answers, then `per_second` answers a second.
    explicit PLT_SsdpSearchBudget(double burst = 24, double per_second = 2);

    // True, and the answers charged, when `source` may have `answers` more now.
    bool Take(const NPT_IpAddress& source, unsigned int answers, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    // Addresses remembered at most; past it, those whose budget is full again go.
    static constexpr std::size_t kMaxSources = 1024;

    const double burst_;
    const double perSecond_;
    std::mutex mutex_;
    std::unordered_map<NPT_UInt32, Bucket> buckets_;
};
