/*
 * Answers picture requests from a byte-bounded cache and decodes the rest, with all bookkeeping in
 * one State shared by the manager and its queued tasks. A key made from asset, size, mode and
 * options ties the parts together: starting to cache marks the key as wanted and opens an
 * in-flight entry, and an asynchronous request finds the picture cached, joins that entry or opens
 * its own. The decode task closes the entry, stores the picture if it still has a use, and posts
 * it to the requests that waited. Synchronous requests skip the queue and decode on the calling
 * thread.
 */
#include "platform/media/PHCachingImageManager.h"

#include <sched.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

namespace lv {

namespace {

// What a picture is made from: the asset and everything of the request that changes its pixels.
std::string keyOf(const PHAsset& asset, CGSize size, PHImageContentMode mode, const PHImageRequestOptions* options) {
    // Null options count as default ones, so both give the same key. The synchronous flag is left
    // out, which lets synchronous and asynchronous requests share pictures. Sizes are cut to whole
    // numbers: 100.6 x 80.2 becomes "100x80".
    PHImageRequestOptions o = options ? *options : PHImageRequestOptions{};
    return asset.localIdentifier() + '|' + std::to_string(long(size.width)) + 'x' + std::to_string(long(size.height)) +
           '|' + std::to_string(int(mode)) + '|' + std::to_string(int(o.deliveryMode)) + '|' +
           std::to_string(int(o.resizeMode)) + '|' + std::to_string(int(o.version));
}

std::size_t bytesOf(const UIImage& image) {
    // Counts four bytes a pixel, so 100 x 50 pixels cost 20000 bytes. The casts come before the
    // multiplication so that it is done in size_t.
    return std::size_t(image.pixelWidth()) * std::size_t(image.pixelHeight()) * 4;
}

} // namespace

// Must be owned by a shared_ptr, because run and decode call shared_from_this to keep it alive in
// their tasks. `mutex` and `gateMutex` are never held together; keep it so, or fix one order for
// taking them.
struct PHCachingImageManager::State : std::enable_shared_from_this<State> {
    struct Entry {
        UIImage image;
        std::size_t bytes = 0;
        // Points at this key's node in `uses`, so a hit or a drop reaches it without searching the
        // list.
        std::list<std::string>::iterator use;
    };
    struct Waiter {
        PHImageRequestID id;
        ImageHandler handler;
    };

    explicit State(std::size_t capacity) : capacity(capacity) {}

    std::size_t capacity;
    mutable std::mutex mutex;
    // `cache` and `uses` hold the same keys, one node for each entry, and counters.cachedBytes is
    // the sum of the entries' bytes. Change them together.
    std::map<std::string, Entry> cache;
    std::list<std::string> uses;  // most recent first
    std::set<std::string> wanted;
    // An entry exists from the moment a queued decode is decided on until its task removes it. An
    // empty list means that no request waits, as with a plain preheat.
    std::map<std::string, std::vector<Waiter>> inflight;
    // Maps a waiting request to its key so that a cancel can find it; entries go when the request
    // is answered or cancelled.
    std::map<PHImageRequestID, std::string> pending;
    Counters counters;
    std::atomic<PHImageRequestID> nextId{1};

    // Under the lock.
    std::optional<UIImage> lookup(const std::string& key) {
        auto it = cache.find(key);
        if (it == cache.end()) return std::nullopt;
        // splice moves the node without invalidating iterators, so the entry's `use` stays valid.
        uses.splice(uses.begin(), uses, it->second.use);
        return it->second.image;
    }
    void store(const std::string& key, const UIImage& image) {
        // A failed decode leaves no trace in the cache, so the next request for it tries again.
        if (image.isNil()) return;
        // An older picture under this key goes first; otherwise its bytes would be counted twice
        // and emplace would keep the old one.
        drop(key);
        uses.push_front(key);
        Entry e{image, bytesOf(image), uses.begin()};
        counters.cachedBytes += e.bytes;
        cache.emplace(key, std::move(e));
        // The newest picture stays even when it alone exceeds the capacity. With the default
        // 100663296 bytes, 25 pictures of 1000 x 1000 pixels (4000000 bytes each) fit; the 26th
        // makes 104000000 and pushes out the least recently used.
        while (counters.cachedBytes > capacity && uses.size() > 1) {
            drop(uses.back());
            ++counters.evicted;
        }
    }
    void drop(const std::string& key) {
        auto it = cache.find(key);
        if (it == cache.end()) return;
        counters.cachedBytes -= it->second.bytes;
        // `key` may refer to the very node erased here, as when store evicts uses.back(), so it
        // must not be read after this line.
        uses.erase(it->second.use);
        cache.erase(it);
    }

    // Decodes run on the global queue. Those only preheated run at most
    // `preheatLimit` at a time: one CPU of those the process may use is left
    // to the main thread, so that a burst of preheating never takes turns
    // with the drawing of a frame. A decode a request waits for runs at once
    // (also one queued for preheating that a request joins).
    struct Queued {
        std::string key;
        std::function<void()> job;
    };
    // Guards only the preheat queue and the running count, apart from the cache's mutex.
    std::mutex gateMutex;
    std::deque<Queued> queuedPreheats;
    unsigned runningPreheats = 0;
    const unsigned preheatLimit = preheatLimitForCpus();

    static unsigned preheatLimitForCpus() {
        cpu_set_t set;
        CPU_ZERO(&set);
        // Counts the CPUs in the affinity mask, so 8 allowed give a limit of 7. With one CPU, or
        // when hardware_concurrency reports 0, the limit is still 1, as preheats would otherwise
        // never start.
        const int allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                        : int(std::thread::hardware_concurrency());
        return unsigned(std::max(1, allowed - 1));
    }

    void submit(const std::string& key, std::function<void()> job, bool requested) {
        if (!requested) {
            std::lock_guard<std::mutex> lock(gateMutex);
            if (runningPreheats >= preheatLimit) {
                queuedPreheats.push_back({key, std::move(job)});
                return;
            }
            // Takes a slot, which run gives back or passes on. Requested decodes neither take a
            // slot nor wait for one.
            ++runningPreheats;
        }
        run(std::move(job), !requested);
    }

    // A request joined the decode of `key`: if it still waits for its turn, it goes now.
    void hurry(const std::string& key) {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> lock(gateMutex);
            auto it = std::find_if(queuedPreheats.begin(), queuedPreheats.end(),
                                   [&](const Queued& q) { return q.key == key; });
            if (it == queuedPreheats.end()) return;
            job = std::move(it->job);
            queuedPreheats.erase(it);
        }
        // Runs as a requested decode: the job never held a slot while queued, so it must not
        // release one.
        run(std::move(job), false);
    }

    // The next preheat is queued before this one's task ends, so that waiting
    // for the global queue to be idle also waits for the preheats still queued here.
    void run(std::function<void()> job, bool preheat) {
        DispatchQueue::global().async([self = shared_from_this(), job = std::move(job), preheat] {
            job();
            if (!preheat) return;
            std::function<void()> next;
            {
                std::lock_guard<std::mutex> lock(self->gateMutex);
                if (self->queuedPreheats.empty()) {
                    // The slot is freed only when nothing is queued; otherwise the next job
                    // inherits it and the count stays. With a limit of 3 and 5 preheats, the first
                    // to finish starts the fourth while the count remains 3.
                    --self->runningPreheats;
                    return;
                }
                next = std::move(self->queuedPreheats.front().job);
                self->queuedPreheats.pop_front();
            }
            self->run(std::move(next), true);
        });
    }

    static void deliver(ImageHandler handler, UIImage image, PHImageResultInfo info) {
        RunLoop::main().post([handler = std::move(handler), image = std::move(image), info] { handler(image, info); });
    }

    // Decodes `key` on the global queue unless nobody wants it any more by then.
    void decode(const PHAsset& asset, const std::string& key, CGSize size, PHImageContentMode mode,
                PHImageRequestOptionsResizeMode resize, bool requested) {
        // The task captures copies, since the caller's references may be gone when it runs.
        submit(key, [self = shared_from_this(), asset, key, size, mode, resize] {
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                auto it = self->inflight.find(key);
                // The entry is erased in the same locked step as the test, so a request arriving
                // later opens a new decode instead of joining one that has given up.
                if (it != self->inflight.end() && it->second.empty() && !self->wanted.count(key)) {
                    self->inflight.erase(it);  // stopped before its turn
                    return;
                }
            }
            UIImage image = PHImageManager::imageForAsset(asset, size, mode, resize);
            std::vector<Waiter> waiters;
            {
                // Closing the entry and storing the picture share one lock, so no request can slip
                // between them and decode a kept picture again.
                std::lock_guard<std::mutex> lock(self->mutex);
                auto it = self->inflight.find(key);
                if (it != self->inflight.end()) {
                    waiters = std::move(it->second);
                    self->inflight.erase(it);
                }
                // A picture whose preheat was stopped or whose requests were all cancelled during
                // the decode is not kept.
                if (self->wanted.count(key) || !waiters.empty()) self->store(key, image);
                // From here on a cancel finds nothing and the picture is delivered.
                for (const auto& w : waiters) self->pending.erase(w.id);
            }
            for (auto& w : waiters) {
                PHImageResultInfo info;
                info.requestID = w.id;
                if (image.isNil()) info.error = "the picture cannot be read";
                deliver(std::move(w.handler), image, info);
            }
        }, requested);
    }
};

PHCachingImageManager::PHCachingImageManager(std::size_t cacheBytes)
    : state_(std::make_shared<State>(cacheBytes)) {}

// Drops only the manager's share of the state; queued tasks hold their own, so waiting requests
// are still answered.
PHCachingImageManager::~PHCachingImageManager() = default;

void PHCachingImageManager::startCachingImagesForAssets(const std::vector<PHAsset>& assets, CGSize targetSize,
                                                        PHImageContentMode contentMode,
                                                        const PHImageRequestOptions* options) {
    const auto resize = options ? options->resizeMode : PHImageRequestOptions{}.resizeMode;
    for (const auto& asset : assets) {
        if (!asset) continue;
        const std::string key = keyOf(asset, targetSize, contentMode, options);
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            // Marked before the check below, so that a decode already in flight for someone else
            // also keeps its picture.
            state_->wanted.insert(key);
            if (state_->cache.count(key) || state_->inflight.count(key)) continue;
            // Creates the empty waiter list that later requests join, and that makes a duplicate
            // asset in the same call be skipped.
            state_->inflight[key];
            ++state_->counters.preheated;
        }
        state_->decode(asset, key, targetSize, contentMode, resize, false);
    }
}

void PHCachingImageManager::stopCachingImagesForAssets(const std::vector<PHAsset>& assets, CGSize targetSize,
                                                       PHImageContentMode contentMode,
                                                       const PHImageRequestOptions* options) {
    // Decodes are not interrupted: a queued one gives up at its turn if no request waits, and
    // waiting requests still get their pictures.
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const auto& asset : assets) {
        if (!asset) continue;
        const std::string key = keyOf(asset, targetSize, contentMode, options);
        state_->wanted.erase(key);
        state_->drop(key);
    }
}

void PHCachingImageManager::stopCachingImagesForAllAssets() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->wanted.clear();
    state_->cache.clear();
    state_->uses.clear();
    // Must be reset with the cache, or later stores would evict against bytes no longer held.
    // In-flight entries and waiting requests are left alone.
    state_->counters.cachedBytes = 0;
}

PHImageRequestID PHCachingImageManager::requestImageForAsset(const PHAsset& asset, CGSize targetSize,
                                                             PHImageContentMode contentMode,
                                                             const PHImageRequestOptions* options,
                                                             ImageHandler handler) {
    const PHImageRequestID id = state_->nextId.fetch_add(1);
    PHImageResultInfo info;
    info.requestID = id;
    if (!asset) {
        info.error = "no asset";
        if (!handler) return id;
        if (options && options->synchronous)
            handler(UIImage(), info);
        else
            State::deliver(std::move(handler), UIImage(), info);
        return id;
    }
    const bool synchronous = options && options->synchronous;
    const auto resize = options ? options->resizeMode : PHImageRequestOptions{}.resizeMode;
    const std::string key = keyOf(asset, targetSize, contentMode, options);
    std::optional<UIImage> cached;
    bool decodeHere = false, joined = false;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        cached = state_->lookup(key);
        if (cached) {
            ++state_->counters.hits;
        } else if (!synchronous && state_->inflight.count(key)) {
            ++state_->counters.joined;
            state_->inflight[key].push_back({id, std::move(handler)});
            state_->pending[id] = key;
            joined = true;
        } else if (synchronous) {
            ++state_->counters.misses;
            decodeHere = true;
        } else {
            ++state_->counters.misses;
            state_->inflight[key].push_back({id, std::move(handler)});
            state_->pending[id] = key;
        }
    }
    if (joined) {
        // Called after the lock is released, since hurry takes the gate's mutex.
        state_->hurry(key);
        return id;
    }
    if (cached) {
        if (!handler) return id;
        if (synchronous)
            handler(*cached, info);
        else
            State::deliver(std::move(handler), *cached, info);
        return id;
    }
    if (decodeHere) {
        UIImage image = PHImageManager::imageForAsset(asset, targetSize, contentMode, resize);
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->store(key, image);
        }
        if (image.isNil()) info.error = "the picture cannot be read";
        if (handler) handler(image, info);
        return id;
    }
    state_->decode(asset, key, targetSize, contentMode, resize, true);
    return id;
}

void PHCachingImageManager::cancelImageRequest(PHImageRequestID requestID) {
    ImageHandler handler;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        auto p = state_->pending.find(requestID);
        if (p == state_->pending.end()) return;
        auto w = state_->inflight.find(p->second);
        if (w != state_->inflight.end()) {
            for (auto it = w->second.begin(); it != w->second.end(); ++it)
                if (it->id == requestID) {
                    // Taking the handler out under the lock ensures that either the decode or this
                    // cancel answers the request, not both.
                    handler = std::move(it->handler);
                    w->second.erase(it);
                    break;
                }
        }
        state_->pending.erase(p);
    }
    if (!handler) return;
    PHImageResultInfo info;
    info.requestID = requestID;
    info.cancelled = true;
    State::deliver(std::move(handler), UIImage(), info);
}

PHCachingImageManager::Counters PHCachingImageManager::counters() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    Counters c = state_->counters;
    // These two are filled in on reading; the state's own copies are not maintained.
    c.cachedImages = state_->cache.size();
    c.wantedImages = state_->wanted.size();
    return c;
}

bool PHCachingImageManager::isCached(const PHAsset& asset, CGSize targetSize, PHImageContentMode contentMode,
                                     const PHImageRequestOptions* options) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A pure look: it neither counts as a hit nor refreshes the picture's place in the order of
    // use.
    return asset && state_->cache.count(keyOf(asset, targetSize, contentMode, options)) > 0;
}

} // namespace lv
