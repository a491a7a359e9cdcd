/*
 * Wakes blocked readers through a change count, with each waiting reader's need kept in a sorted
 * set so that an append too short for the lowest need wakes nobody.
 */
#include "server/RelayReaderSignal.h"

namespace lv {

void RelayReaderSignal::notify() {
    {
        std::lock_guard lock(mutex_);
        lastEvent_ = ++count_;
        if (needs_.empty()) return;
    }
    changed_.notify_all();
}

void RelayReaderSignal::notifyAppended(std::int64_t end) {
    {
        std::lock_guard lock(mutex_);
        ++count_;
        end_ = end;
        if (needs_.empty() || *needs_.begin() > end) return;
    }
    changed_.notify_all();
}

bool RelayReaderSignal::awaited(std::int64_t end) const {
    std::lock_guard lock(mutex_);
    return !needs_.empty() && *needs_.begin() <= end;
}

std::uint64_t RelayReaderSignal::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

std::uint64_t RelayReaderSignal::waitUntil(std::uint64_t seen, TimePoint until, std::int64_t need) const {
    std::unique_lock lock(mutex_);
    const std::int64_t want = need < 0 ? 0 : need;
    // With `seen` 5 and `need` 200, an append to 100 makes the count 6 and the wait goes on;
    // notify then sets lastEvent_ to 7 and ends it.
    auto done = [&] { return count_ != seen && (lastEvent_ > seen || end_ >= want); };
    if (done()) return count_;
    auto mine = needs_.insert(want);
    changed_.wait_until(lock, until, done);
    needs_.erase(mine);
    return count_;
}

} // namespace lv
