/*
 * Pairs a hash map of entries with a list of keys in order of use; each entry holds the iterator
 * of its own list node, so a hit or a removal needs no walk of the list. Under the mutex, both
 * hold the same keys and total_ is the sum of the entries' costs. The helpers ending in Locked
 * expect the caller to hold that mutex, which is not recursive.
 */
#include "shell/MemoryImageCache.h"

namespace lv {

MemoryImageCache::MemoryImageCache(std::string name, std::size_t totalCostLimit) : name_(std::move(name)), limit_(totalCostLimit) {}

void MemoryImageCache::setName(std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    name_ = std::move(name);
}

std::size_t MemoryImageCache::costOf(const UIImage& image) {
    return std::size_t(image.pixelWidth()) * std::size_t(image.pixelHeight()) * 4;
}

UIImage MemoryImageCache::objectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return {};
    // Moves the node to the front without copying it, so the stored iterator stays valid.
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return it->second.image;
}

void MemoryImageCache::setObject(const UIImage& image, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end()) removeLocked(it);
    if (!image) return;
    const std::size_t cost = costOf(image);
    // Tested before inserting, so an oversized image does not push out the others; its key's old
    // entry is already gone. A limit of 0 means no limit.
    if (limit_ && cost > limit_) return;
    uses_.push_front(key);
    entries_.emplace(key, Entry{image, cost, uses_.begin()});
    total_ += cost;
    trimLocked();
}

void MemoryImageCache::removeObjectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end()) removeLocked(it);
}

void MemoryImageCache::removeAllObjects() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    uses_.clear();
    total_ = 0;
}

std::size_t MemoryImageCache::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

std::size_t MemoryImageCache::totalCost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

std::size_t MemoryImageCache::totalCostLimit() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return limit_;
}

void MemoryImageCache::setTotalCostLimit(std::size_t limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    limit_ = limit;
    trimLocked();
}

// The map entry goes last, because the cost and the list iterator are read from it.
void MemoryImageCache::removeLocked(std::unordered_map<std::string, Entry>::iterator it) {
    total_ -= it->second.cost;
    uses_.erase(it->second.use);
    entries_.erase(it);
}

void MemoryImageCache::trimLocked() {
    while (limit_ && total_ > limit_ && !uses_.empty()) removeLocked(entries_.find(uses_.back()));
}

} // namespace lv
