#pragma once
// The free bytes of the documents volume as the relays see them, and the
// cache cap that follows from them. Every relay holds one; tests inject the
// free space through it instead of filling a disk.
//
// Threads: any; the provider is called outside the lock.
#include <cstdint>
#include <functional>
#include <mutex>

namespace lv {

class RelayFreeSpace {
public:
    // The provider's answer; the volume's real free bytes without one.
    std::int64_t freeBytes() const;
    // LVDataCenter::maxCacheFileSize for those free bytes.
    std::int64_t maxCacheFileSize() const;
    // An empty provider goes back to the real free bytes.
    void setProvider(std::function<std::int64_t()> provider);

private:
    mutable std::mutex lock_;
    std::function<std::int64_t()> provider_;
};

} // namespace lv
