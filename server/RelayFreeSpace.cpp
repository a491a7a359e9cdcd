/*
 * Gives the free bytes from an injected provider or, without one, from a system reading reused for
 * 500 ms, and derives the cache cap from them.
 */
#include "server/RelayFreeSpace.h"

#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"

namespace lv {

std::int64_t RelayFreeSpace::freeBytes() const {
    std::function<std::int64_t()> provider;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(lock_);
        provider = provider_;
        if (!provider && realFreeBytesAt_ && now - *realFreeBytesAt_ < kRealFreeBytesAge) return realFreeBytes_;
    }
    // Called from the copy taken under the lock, so a provider that calls back into this object
    // cannot deadlock.
    if (provider) return provider();
    std::int64_t free = LVHelper::systemFreeSize();
    std::lock_guard lock(lock_);
    realFreeBytes_ = free;
    realFreeBytesAt_ = now;
    return free;
}

std::int64_t RelayFreeSpace::maxCacheFileSize() const {
    return LVDataCenter::maxCacheFileSizeForFreeSpace(freeBytes());
}

void RelayFreeSpace::setProvider(std::function<std::int64_t()> provider) {
    std::lock_guard lock(lock_);
    provider_ = std::move(provider);
    realFreeBytesAt_.reset();
}

} // namespace lv
