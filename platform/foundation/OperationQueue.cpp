/*
 * Runs an operation's main() on the dispatch queue, then sets the finished flag under the mutex
 * and wakes its waiters.
 */
#include "platform/foundation/OperationQueue.h"

namespace lv {

bool Operation::isFinished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

void Operation::waitUntilFinished() const {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return finished_; });
}

void Operation::run() {
    main();
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    cv_.notify_all();
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
    if (!operation) return;
    // The captured pointer keeps the operation alive until it has run.
    queue_.async([operation] { operation->run(); });
}

} // namespace lv
