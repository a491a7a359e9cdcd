#pragma once
// A named in-memory cache of images by string key (the platform's NSCache as
// the data centre uses it). Entries may go at any time: when the pixels held
// pass the cost limit the least recently used entries are dropped, and
// removeAllObjects stands for the system's memory warning.
//
// Threads: every method may be called from any thread.
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/graphics/UIImage.h"

namespace lv {

class MemoryImageCache {
public:
    // 64 MiB of pixels by default.
    static constexpr std::size_t kDefaultCostLimit = std::size_t(64) << 20;

    explicit MemoryImageCache(std::string name = {}, std::size_t totalCostLimit = kDefaultCostLimit);
    MemoryImageCache(const MemoryImageCache&) = delete;
    MemoryImageCache& operator=(const MemoryImageCache&) = delete;

    const std::string& name() const { return name_; }
    void setName(std::string name);

    // Nil when absent.
    UIImage objectForKey(const std::string& key);
    // A nil image removes the key. An image costlier than the whole limit is not kept.
    void setObject(const UIImage& image, const std::string& key);
    void removeObjectForKey(const std::string& key);
    void removeAllObjects();

    std::size_t count() const;
    std::size_t totalCost() const;
    std::size_t totalCostLimit() const;
    void setTotalCostLimit(std::size_t limit);

    // The bytes of pixels an image holds.
    static std::size_t costOf(const UIImage& image);

private:
    struct Entry {
        UIImage image;
        std::size_t cost;
        std::list<std::string>::iterator use;
    };
    void removeLocked(std::unordered_map<std::string, Entry>::iterator it);
    void trimLocked();

    mutable std::mutex mutex_;
    std::string name_;
    std::size_t limit_;
    std::size_t total_ = 0;
    std::list<std::string> uses_;  // most recently used first
    std::unordered_map<std::string, Entry> entries_;
};

} // namespace lv
