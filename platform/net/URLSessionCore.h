#pragma once
// The shared state of one session: configuration, delegate, delivery queue,
// the gate that keeps callbacks from running after the session ended, the
// task list and the libcurl thread. Internal to URL loading.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/URLSession.h"
#include "platform/net/URLTransferEngine.h"

namespace lv {

// Lets callbacks run until close(); close() waits for callbacks running on
// other threads and lets none start afterwards.
class DeliveryGate {
public:
    bool enter();
    void leave();
    void close();
    bool closed() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    bool closed_ = false;
    std::vector<std::thread::id> inside_;
};

class URLSessionCore {
public:
    URLSessionCore(URLSession* owner, URLSessionConfiguration configuration, URLSessionDelegate* delegate,
                   URLSession::DeliveryQueue queue);

    URLSession* owner;
    const URLSessionConfiguration configuration;
    URLSessionDelegate* const delegate;
    const URLSession::DeliveryQueue queue;
    const std::shared_ptr<DeliveryGate> gate = std::make_shared<DeliveryGate>();
    URLTransferEngine engine;

    URLSessionTaskRef makeTask(URLSessionTask::Kind kind, const URLRequest& request);
    // Schedules the task's delivery on the queue (task's mutex held by the caller).
    void scheduleDrain(const URLSessionTaskRef& task);
    void invalidateAndCancel();
    void shutdown();
    bool invalidated() const;
    // Delivered chunks' buffers, shared by the session's tasks: a relay makes
    // a task per segment, and a fresh megabyte per chunk would be faulted in
    // page by page on the transfer thread. Empty when there is none.
    Data takeSpareChunk();
    void keepSpareChunk(Data&& buffer, std::size_t most);

    std::weak_ptr<URLSessionCore> self;

private:
    mutable std::mutex mutex_;
    bool invalidated_ = false;
    std::mutex spareMutex_;
    std::vector<Data> spareChunks_;
    std::vector<std::weak_ptr<URLSessionTask>> tasks_;
};

} // namespace lv
