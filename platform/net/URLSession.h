#pragma once
// URL sessions (NSURLSession): data tasks with a completion handler or with
// the session's delegate, HEAD requests, and download tasks, fetched by
// libcurl's multi interface on a thread of the session's own. Only http and
// https are fetched, redirects included.
//
// Each session delivers every callback on its delivery queue: the shared
// session on a serial queue of its own, other sessions on the queue given
// (the main loop for the relays). Destroying a session (or invalidating it)
// cancels its tasks; the destructor waits for a callback in flight on
// another thread, and no callback of the session runs after it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/URLSessionConfiguration.h"
#include "platform/net/URLSessionDelegate.h"
#include "platform/net/URLSessionTask.h"

namespace lv {

class DispatchQueue;
class RunLoop;

class URLSession {
public:
    using DeliveryQueue = std::function<void(std::function<void()>)>;
    static constexpr std::int64_t kDefaultMaxBodyLength = 64 * 1024 * 1024;

    // `delegate` (may be null) must outlive the session or its invalidation.
    URLSession(URLSessionConfiguration configuration, URLSessionDelegate* delegate, DeliveryQueue queue);
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    // The process-wide session without delegate, delivering on its own serial queue.
    static URLSession& sharedSession();
    static DeliveryQueue mainQueue();
    static DeliveryQueue onRunLoop(RunLoop& loop);
    static DeliveryQueue onQueue(DispatchQueue& queue);

    const URLSessionConfiguration& configuration() const;
    URLSessionDelegate* delegate() const;

    // The body is kept in memory up to `maxBodyLength` bytes; a longer one
    // fails with -1103.
    URLSessionTaskRef dataTaskWithRequest(const URLRequest& request, DataTaskCompletion completion,
                                          std::int64_t maxBodyLength = kDefaultMaxBodyLength);
    // Reports to the session's delegate.
    URLSessionTaskRef dataTaskWithRequest(const URLRequest& request);
    URLSessionTaskRef downloadTaskWithRequest(const URLRequest& request, DownloadTaskHandlers handlers);

    // Cancels every task; tasks made afterwards fail with -999 when resumed.
    void invalidateAndCancel();

private:
    std::shared_ptr<URLSessionCore> core_;
};

} // namespace lv
