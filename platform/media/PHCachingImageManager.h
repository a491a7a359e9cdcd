#pragma once
// An image manager that prepares pictures ahead of their requests: the
// caller starts caching the assets it will soon show (a grid's rows around
// the visible ones) at one target size, content mode and options, and stops
// caching those that moved away. A request with the same asset, size, mode
// and options is then answered from the cache; one that finds its picture
// still being decoded waits for that decode instead of starting another.
//
// Pictures are decoded on the global queue; those only preheated fewer at a
// time than the CPUs the process may use (one is left to the main thread),
// those a request waits for at once. The cache is bounded by bytes of
// pixels: the least recently used pictures go first when it is full.
//
// Threads: every member may be called from any thread; one mutex guards the
// cache, the wanted set and the waiting requests (held only for bookkeeping,
// never while decoding or calling a handler). Asynchronous handlers run on
// the main run loop, synchronous ones on the calling thread. Decodes in
// flight keep the shared state alive, so the manager may go at any time.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/PHImageManager.h"

namespace lv {

class PHCachingImageManager : public PHImageManager {
public:
    // 96 MB of pixels: some screens of large thumbnails.
    static constexpr std::size_t kDefaultCacheBytes = std::size_t(96) << 20;

    explicit PHCachingImageManager(std::size_t cacheBytes = kDefaultCacheBytes);
    ~PHCachingImageManager();
    PHCachingImageManager(const PHCachingImageManager&) = delete;
    PHCachingImageManager& operator=(const PHCachingImageManager&) = delete;

    void startCachingImagesForAssets(const std::vector<PHAsset>& assets, CGSize targetSize,
                                     PHImageContentMode contentMode, const PHImageRequestOptions* options);
    void stopCachingImagesForAssets(const std::vector<PHAsset>& assets, CGSize targetSize,
                                    PHImageContentMode contentMode, const PHImageRequestOptions* options);
    void stopCachingImagesForAllAssets();

    // As the default manager's, answered from the cache when it can be.
    PHImageRequestID requestImageForAsset(const PHAsset& asset, CGSize targetSize, PHImageContentMode contentMode,
                                          const PHImageRequestOptions* options, ImageHandler handler);
    // A request not yet answered is answered with `cancelled` and no result.
    void cancelImageRequest(PHImageRequestID requestID);

    // What the cache did so far (for the grid's measurements and the tests).
    struct Counters {
        std::uint64_t hits = 0;        // requests answered from the cache
        std::uint64_t joined = 0;      // requests that waited for a decode under way
        std::uint64_t misses = 0;      // requests that decoded themselves
        std::uint64_t preheated = 0;   // pictures decoded ahead by startCaching
        std::uint64_t evicted = 0;     // pictures dropped for room
        std::size_t cachedBytes = 0;
        std::size_t cachedImages = 0;
        std::size_t wantedImages = 0;  // keys between startCaching and stopCaching
    };
    Counters counters() const;
    // Whether the picture of that request is in the cache now.
    bool isCached(const PHAsset& asset, CGSize targetSize, PHImageContentMode contentMode,
                  const PHImageRequestOptions* options) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace lv
