#include "server/RelayFreeSpace.h"

#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"

namespace lv {

std::int64_t RelayFreeSpace::freeBytes() const {
    std::function<std::int64_t()> provider;
    {
        std::lock_guard lock(lock_);
        provider = provider_;
    }
    return provider ? provider() : LVHelper::systemFreeSize();
}

std::int64_t RelayFreeSpace::maxCacheFileSize() const {
    return LVDataCenter::maxCacheFileSizeForFreeSpace(freeBytes());
}

void RelayFreeSpace::setProvider(std::function<std::int64_t()> provider) {
    std::lock_guard lock(lock_);
    provider_ = std::move(provider);
}

} // namespace lv
