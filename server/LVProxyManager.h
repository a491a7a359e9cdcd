#pragma once
// The progressive relay's session of one web medium: its request template,
// its length once known, its session id and its download windows. The
// browser resets it and starts the first window; the media server's
// "$/url" streams pick a window by offset.
//
// Threads: the browser calls it on the main thread; the media server's
// worker threads choose and create windows (createTaskWithOffset) and read
// fileLength. The window list, the counter, the request template and the
// session id are guarded by the manager's lock; fileLength is atomic.
// Lock order: the manager's lock, then a window's fileLock. The request
// template and the session id have a lock of their own, taken last: windows
// build their requests while they hold their fileLock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/URLRequest.h"
#include "server/LVProxyManagerDelegate.h"
#include "server/RelayFreeSpace.h"

namespace lv {

class LVProxyTask;
using LVProxyTaskRef = std::shared_ptr<LVProxyTask>;

class LVProxyManager : public std::enable_shared_from_this<LVProxyManager> {
public:
    static constexpr std::int64_t kHoldMargin = 65536;

    // The main thread's access. Other threads hold the instance while they
    // use it (instance, current): removeInstance may drop it meanwhile.
    static LVProxyManager& sharedInstance();
    static void removeInstance();
    // The instance when there is one; none is made.
    static std::shared_ptr<LVProxyManager> instance();
    // The live manager when it is `self` (callbacks of a removed manager do nothing).
    static std::shared_ptr<LVProxyManager> current(const LVProxyManager* self);

    void resetManager();
    void initWithUrl(const std::string& url);
    LVProxyTaskRef createTaskWithOffset(std::int64_t offset);
    void removeTask(const LVProxyTaskRef& task);

    std::string sessionID() const;
    std::optional<URLRequest> initialRequest() const;
    // The request template of a window's request: initialRequest, sent to
    // where the medium's first answer came from after redirects (its
    // "Referer" and other headers unchanged).
    std::optional<URLRequest> windowRequest() const;
    // Where a response to the medium's URL came from after redirects.
    void setFinalUrl(const std::string& url);
    void setInitialRequest(std::optional<URLRequest> request);
    // Sets one header of the request template (the browser's "Referer").
    void setInitialRequestHeader(const std::string& name, const std::string& value);
    std::int64_t fileLength() const { return fileLength_.load(); }
    void setFileLength(std::int64_t length) { fileLength_ = length; }
    std::vector<LVProxyTaskRef> tasks() const;
    std::int64_t taskIndex() const;
    LVProxyManagerDelegate* delegate() const { return delegate_.load(); }
    void setDelegate(LVProxyManagerDelegate* d) { delegate_ = d; }

    // The cap of one window's cache file; LVDataCenter::maxCacheFileSize by
    // default (tests inject the free space).
    std::int64_t maxCacheFileSize() const;
    void setFreeSpaceProvider(std::function<std::int64_t()> provider);

private:
    LVProxyManager() = default;

    mutable std::recursive_mutex lock_;
    std::int64_t taskIndex_ = 0;
    mutable std::mutex requestLock_;
    std::string sessionID_;
    std::optional<URLRequest> initialRequest_;
    std::string finalUrl_;  // empty: no redirect seen
    std::atomic<std::int64_t> fileLength_{0};
    std::vector<LVProxyTaskRef> tasks_;
    std::atomic<LVProxyManagerDelegate*> delegate_{nullptr};
    RelayFreeSpace freeSpace_;
};

} // namespace lv
