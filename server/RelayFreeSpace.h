#pragma once
// The free bytes of the documents volume as the relays see them, and the
// cache cap that follows from them. Every relay holds one; tests inject the
// free space through it instead of filling a disk.
//
// Threads: any; the provider is called outside the lock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace lv {

class RelayFreeSpace {
public:
    // The provider's answer; the volume's real free bytes without one, as
    // they stood at most kRealFreeBytesAge ago (reads ask for the cap, which
    // follows the free space, dozens of times a megabyte; the volume's
    // answer costs two system calls).
    std::int64_t freeBytes() const;
    static constexpr std::chrono::milliseconds kRealFreeBytesAge{500};
    // LVDataCenter::maxCacheFileSize for those free bytes.
    std::int64_t maxCacheFileSize() const;
    // An empty provider goes back to the real free bytes.
    void setProvider(std::function<std::int64_t()> provider);

private:
    mutable std::mutex lock_;
    std::function<std::int64_t()> provider_;
    mutable std::int64_t realFreeBytes_ = 0;
    mutable std::optional<std::chrono::steady_clock::time_point> realFreeBytesAt_;
};

} // namespace lv
