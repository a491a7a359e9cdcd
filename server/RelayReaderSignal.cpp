#include "server/RelayReaderSignal.h"

namespace lv {

void RelayReaderSignal::notify() {
    {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    changed_.notify_all();
}

std::uint64_t RelayReaderSignal::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

std::uint64_t RelayReaderSignal::waitUntil(std::uint64_t seen, TimePoint until) const {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, until, [&] { return count_ != seen; });
    return count_;
}

} // namespace lv
