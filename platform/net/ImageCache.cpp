/*
 * Keeps decoded images in a recency list, with a map of iterators into it, and encoded bytes in
 * files named from the key. A lookup tries memory first; a disk hit is decoded and put back in
 * memory. The mutex guards the list and the map, which must change together, while file reads,
 * decoding and writes run outside it.
 */
#include "platform/net/ImageCache.h"

#include <cstdio>
#include <filesystem>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Sandbox.h"

namespace lv {

namespace fs = std::filesystem;

namespace {
// FNV-1a: stable across runs and builds, unlike std::hash.
std::uint64_t fnv1a(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}
} // namespace

ImageCache& ImageCache::sharedImageCache() {
    static auto* cache = new ImageCache(Sandbox::cachesPath() + "/ImageCache");
    return *cache;
}

ImageCache::ImageCache(std::string directory, std::size_t limit) : directory_(std::move(directory)), limit_(limit) {}

std::string ImageCache::cachePathForKey(const std::string& key) const {
    char name[32];
    // Sixteen zero-padded hex digits and the terminator need 17 bytes. The fixed form keeps
    // characters of a URL such as "/" out of the file name.
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(fnv1a(key)));
    return directory_ + "/" + name;
}

// The caller must hold mutex_, since nothing is locked here. An old entry for the key is unlinked
// first, so the list never has two nodes for one key.
void ImageCache::remember(const std::string& key, const UIImage& image) {
    auto it = index_.find(key);
    if (it != index_.end()) lru_.erase(it->second);
    lru_.emplace_front(key, image);
    index_[key] = lru_.begin();
    while (lru_.size() > limit_) {
        // The map entry goes first, because its key is read from the node that pop_back destroys.
        // With a limit of 200, the 201st distinct key drops the least recently used one.
        index_.erase(lru_.back().first);
        lru_.pop_back();
    }
}

UIImage ImageCache::imageFromMemoryCacheForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return {};
    // splice relinks the node without copying it, so the iterator in index_ stays valid.
    lru_.splice(lru_.begin(), lru_, it->second);
    return lru_.front().second;
}

UIImage ImageCache::imageFromDiskCacheForKey(const std::string& key) {
    if (key.empty()) return {};
    auto bytes = AtomicFile::read(cachePathForKey(key));
    if (!bytes) return {};
    UIImage image = UIImage::imageWithData(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    if (!image) return {};
    std::lock_guard lock(mutex_);
    remember(key, image);
    return image;
}

UIImage ImageCache::imageFromCacheForKey(const std::string& key) {
    if (UIImage m = imageFromMemoryCacheForKey(key)) return m;
    return imageFromDiskCacheForKey(key);
}

bool ImageCache::diskImageDataExistsWithKey(const std::string& key) {
    std::error_code ec;
    return !key.empty() && fs::is_regular_file(cachePathForKey(key), ec);
}

void ImageCache::storeImage(const UIImage& image, const Data& data, const std::string& key, bool toDisk) {
    if (!image || key.empty()) return;
    {
        std::lock_guard lock(mutex_);
        remember(key, image);
    }
    if (!toDisk) return;
    // PNG encoding runs only when the caller passed no bytes; if that fails too, the image stays
    // in memory only.
    Data bytes = data;
    if (bytes.empty())
        if (auto png = UIImagePNGRepresentation(image)) bytes = std::move(*png);
    if (bytes.empty() || !Sandbox::ensureDirectory(directory_)) return;
    AtomicFile::write(cachePathForKey(key), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void ImageCache::removeImageForKey(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it != index_.end()) {
            lru_.erase(it->second);
            index_.erase(it);
        }
    }
    std::error_code ec;
    fs::remove(cachePathForKey(key), ec);
}

void ImageCache::clearMemory() {
    std::lock_guard lock(mutex_);
    lru_.clear();
    index_.clear();
}

void ImageCache::clearDisk() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(directory_, ec)) fs::remove_all(e.path(), ec);
}

std::uint64_t ImageCache::getSize() {
    std::uint64_t total = 0;
    // With an error code, a missing directory gives an empty loop and a total of 0 instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(directory_, ec))
        if (e.is_regular_file(ec)) total += e.file_size(ec);
    return total;
}

std::size_t ImageCache::getDiskCount() {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(directory_, ec))
        if (e.is_regular_file(ec)) ++n;
    return n;
}

} // namespace lv
