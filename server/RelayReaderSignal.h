#pragma once
// What a relay window's blocked readers wait on: bytes appended to the cache,
// the download stopping, the window reset. A reader takes the count before it
// looks at the window, then waits for a change of it with a time limit, so a
// signal given between its look and its wait is never lost.
//
// A reader may say how far the window's bytes must reach before an append
// wakes it (its read's end, in the medium's offsets): the download appends
// a piece at a time, and waking the reader for each piece costs the writer
// and the reader a switch each. Every other change wakes every reader.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace lv {

class RelayReaderSignal {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Any change: every reader wakes.
    void notify();
    // Bytes appended: the window's bytes now reach `end`. Wakes the readers
    // that wait for no more than that.
    void notifyAppended(std::int64_t end);
    std::uint64_t count() const;
    // Whether a reader waits for bytes that reaching `end` would give it.
    bool awaited(std::int64_t end) const;
    // Waits until the count differs from `seen` or until `until`; the count
    // then. With `need` (>= 0), appends reaching less than `need` do not end
    // the wait (any other change does).
    std::uint64_t waitUntil(std::uint64_t seen, TimePoint until, std::int64_t need = -1) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::uint64_t count_ = 0;
    // The count at the last change other than an append.
    std::uint64_t lastEvent_ = 0;
    std::int64_t end_ = 0;
    // What the waiting readers need (0: any append).
    mutable std::multiset<std::int64_t> needs_;
};

} // namespace lv
