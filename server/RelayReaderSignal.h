#pragma once
// What a relay window's blocked readers wait on: bytes appended to the cache,
// the download stopping, the window reset. A reader takes the count before it
// looks at the window, then waits for a change of it with a time limit, so a
// signal given between its look and its wait is never lost.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace lv {

class RelayReaderSignal {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    void notify();
    std::uint64_t count() const;
    // Waits until the count differs from `seen` or until `until`; the count then.
    std::uint64_t waitUntil(std::uint64_t seen, TimePoint until) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::uint64_t count_ = 0;
};

} // namespace lv
