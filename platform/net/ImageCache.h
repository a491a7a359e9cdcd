#pragma once
// Images by URL text: a memory cache (the most recently used entries, up to
// a count) in front of a disk cache of the original bytes in the sandbox's
// caches folder ("ImageCache", one file per key named by a 64-bit hash of
// the key). The settings screen reads the disk cache's size and file count
// and clears both caches.
//
// Thread-safe: every operation takes the cache's lock.
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/graphics/UIImage.h"

namespace lv {

class ImageCache {
public:
    // The process-wide cache under the sandbox's caches folder.
    static ImageCache& sharedImageCache();
    // A cache with its files in `directory` (tests, other callers).
    explicit ImageCache(std::string directory, std::size_t memoryCountLimit = 200);
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    UIImage imageFromMemoryCacheForKey(const std::string& key);
    // The disk entry decoded (and kept in memory too); nil when none or undecodable.
    UIImage imageFromDiskCacheForKey(const std::string& key);
    // Memory first, then disk.
    UIImage imageFromCacheForKey(const std::string& key);
    bool diskImageDataExistsWithKey(const std::string& key);
    // Keeps `image` in memory; with `toDisk`, writes `data` (or the image as
    // PNG when `data` is empty) to disk.
    void storeImage(const UIImage& image, const Data& data, const std::string& key, bool toDisk = true);
    void removeImageForKey(const std::string& key);
    void clearMemory();
    void clearDisk();
    // Bytes and files of the disk cache.
    std::uint64_t getSize();
    std::size_t getDiskCount();
    std::string cachePathForKey(const std::string& key) const;
    const std::string& directory() const { return directory_; }

private:
    void remember(const std::string& key, const UIImage& image);
    std::string directory_;
    std::size_t limit_;
    std::mutex mutex_;
    std::list<std::pair<std::string, UIImage>> lru_;  // most recent first
    std::map<std::string, std::list<std::pair<std::string, UIImage>>::iterator> index_;
};

} // namespace lv
