#pragma once
// A process-wide, thread-safe list of what a small stand-in was asked to do
// (speech, haptics...), kept so that tests can see it.
#include <mutex>
#include <utility>
#include <vector>

namespace lv {

template <class T>
class CallRecord {
public:
    void add(T entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<T> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> entries_;
};

} // namespace lv
