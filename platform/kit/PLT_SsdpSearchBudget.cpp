/*
 * Keeps one token bucket per source address, all under one mutex, and refills a bucket only when
 * its source asks again, from the time gone by since.
 */
#include "platform/kit/PLT_SsdpSearchBudget.h"

#include <algorithm>

PLT_SsdpSearchBudget::PLT_SsdpSearchBudget(double burst, double per_second)
    : burst_(burst), perSecond_(per_second) {}

bool PLT_SsdpSearchBudget::Take(const NPT_IpAddress& source, unsigned int answers, Clock::time_point now) {
    auto refilled = [&](const Bucket& b) {
        double seconds = std::chrono::duration<double>(now - b.at).count();
        return std::min(burst_, b.tokens + std::max(0.0, seconds) * perSecond_);
    };
    std::lock_guard<std::mutex> lock(mutex_);
    if (buckets_.size() >= kMaxSources && !buckets_.count(source.AsLong())) {
        for (auto it = buckets_.begin(); it != buckets_.end();)
            it = refilled(it->second) >= burst_ ? buckets_.erase(it) : std::next(it);
        // Every one of them busy: the budget of a new source starts empty.
        if (buckets_.size() >= kMaxSources) return false;
    }
    auto [it, fresh] = buckets_.try_emplace(source.AsLong(), Bucket{burst_, now});
    Bucket& b = it->second;
    b.tokens = refilled(b);
    // Time never moves back here, so a call with an older `now` cannot make the same interval
    // refill twice.
    b.at = std::max(b.at, now);
    // A refusal charges nothing: with 3 tokens a request for 4 fails and the 3 stay.
    if (b.tokens < answers) return false;
    b.tokens -= answers;
    return true;
}
