#pragma once
// Operations run on a background queue, with a wait until one has finished
// (the platform's operation queue, as thin as its callers need).
// Threads: add and wait from any thread; main() runs on a queue thread.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/foundation/DispatchQueue.h"

namespace lv {

class Operation {
public:
    virtual ~Operation() = default;
    virtual void main() = 0;
    bool isFinished() const;
    // Blocks until main() has returned.
    void waitUntilFinished() const;

private:
    friend class OperationQueue;
    void run();
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool finished_ = false;
};

class OperationQueue {
public:
    OperationQueue() : queue_("operations", DispatchQueue::Kind::Concurrent) {}
    void addOperation(std::shared_ptr<Operation> operation);

private:
    DispatchQueue queue_;
};

} // namespace lv
