/*
 * Creates tasks and ties their callbacks to the session's lifetime. The session is a thin front
 * over a shared core, which holds the configuration, the list of tasks, spare buffers and the
 * transfer engine. Work for callbacks is posted to the delivery queue given at construction, and
 * the gate tracks which threads are inside one. Shutting down closes that gate before it stops the
 * engine.
 */
#include "platform/net/URLSession.h"

#include <algorithm>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSessionCore.h"

namespace lv {

// ---- DeliveryGate ----

bool DeliveryGate::enter() {
    // A true result must be paired with leave on the same thread. The thread's id is added per
    // entry, so nested entries are counted.
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    inside_.push_back(std::this_thread::get_id());
    return true;
}

void DeliveryGate::leave() {
    std::lock_guard lock(mutex_);
    auto it = std::find(inside_.begin(), inside_.end(), std::this_thread::get_id());
    // Removes a single entry, so an outer callback on this thread still counts as inside.
    if (it != inside_.end()) inside_.erase(it);
    idle_.notify_all();
}

void DeliveryGate::close() {
    std::unique_lock lock(mutex_);
    // Set before waiting, so no new callback can enter. The wait releases the mutex, which lets
    // leave run and wake it.
    closed_ = true;
    // A callback that ends the session itself is not waited for.
    auto self = std::this_thread::get_id();
    idle_.wait(lock, [&] { return std::all_of(inside_.begin(), inside_.end(), [&](auto id) { return id == self; }); });
}

bool DeliveryGate::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// ---- URLSessionCore ----

URLSessionCore::URLSessionCore(URLSession* owner, URLSessionConfiguration configuration,
                               URLSessionDelegate* delegate, URLSession::DeliveryQueue queue)
    : owner(owner), configuration(std::move(configuration)), delegate(delegate), queue(std::move(queue)) {}

URLSessionTaskRef URLSessionCore::makeTask(URLSessionTask::Kind kind, const URLRequest& request) {
    std::lock_guard lock(mutex_);
    // Static, so ids are unique across all sessions in the process, not just within one.
    static std::atomic<std::uint64_t> nextId{1};
    URLSessionTaskRef task(new URLSessionTask(nextId++, kind, request, self, this));
    // The list holds weak references and does not keep tasks alive; expired ones are cleared
    // whenever a task is made.
    std::erase_if(tasks_, [](const auto& w) { return w.expired(); });
    tasks_.push_back(task);
    return task;
}

void URLSessionCore::scheduleDrain(const URLSessionTaskRef& task) {
    if (!queue) return;
    // The closure carries its own copies of gate and task, but core is a plain pointer that does
    // not keep the core alive.
    queue([core = this, gate = gate, task] { task->drain(core, gate); });
}

Data URLSessionCore::takeSpareChunk() {
    std::lock_guard lock(spareMutex_);
    if (spareChunks_.empty()) return Data();
    Data d = std::move(spareChunks_.back());
    spareChunks_.pop_back();
    return d;
}

// The caller's limit applies to the whole pool. When it is full, the buffer is not taken and stays
// with the caller, emptied.
void URLSessionCore::keepSpareChunk(Data&& buffer, std::size_t most) {
    buffer.clear();
    std::lock_guard lock(spareMutex_);
    if (spareChunks_.size() < most) spareChunks_.push_back(std::move(buffer));
}

bool URLSessionCore::invalidated() const {
    std::lock_guard lock(mutex_);
    return invalidated_;
}

void URLSessionCore::invalidateAndCancel() {
    std::vector<std::weak_ptr<URLSessionTask>> tasks;
    {
        std::lock_guard lock(mutex_);
        invalidated_ = true;
        // Taking the list out under the lock lets cancel run without mutex_ held, and a second
        // call finds none of these tasks again.
        tasks.swap(tasks_);
    }
    for (auto& w : tasks)
        if (auto t = w.lock()) t->cancel();
}

// mutex_ is released before the gate closes: a running callback may ask invalidated(), which needs
// it, and waiting with it held would deadlock.
void URLSessionCore::shutdown() {
    {
        std::lock_guard lock(mutex_);
        invalidated_ = true;
    }
    gate->close();
    engine.stop();
}

// ---- URLSession ----

URLSession::URLSession(URLSessionConfiguration configuration, URLSessionDelegate* delegate, DeliveryQueue queue)
    : core_(std::make_shared<URLSessionCore>(this, std::move(configuration), delegate, std::move(queue))) {
    // Possible only here, since the shared pointer does not exist until the core is built.
    // makeTask hands self to the tasks it creates.
    core_->self = core_;
}

// Blocks until callbacks on other threads have left the gate. Destroying the session from inside
// its own callback does not wait for that callback.
URLSession::~URLSession() { core_->shutdown(); }

URLSession& URLSession::sharedSession() {
    // Declared before the session so that it is destroyed after it; the session's delivery
    // function refers to this queue.
    static DispatchQueue queue("lv.net.shared-session");
    static URLSession session(URLSessionConfiguration::defaultSessionConfiguration(), nullptr, onQueue(queue));
    return session;
}

URLSession::DeliveryQueue URLSession::mainQueue() { return onRunLoop(RunLoop::main()); }

URLSession::DeliveryQueue URLSession::onRunLoop(RunLoop& loop) {
    // The loop is captured by reference and must outlive any use of the returned function. The
    // same holds for the queue in onQueue.
    return [&loop](std::function<void()> task) { loop.post(std::move(task)); };
}

URLSession::DeliveryQueue URLSession::onQueue(DispatchQueue& queue) {
    return [&queue](std::function<void()> task) { queue.async(std::move(task)); };
}

const URLSessionConfiguration& URLSession::configuration() const { return core_->configuration; }

URLSessionDelegate* URLSession::delegate() const { return core_->delegate; }

URLSessionTaskRef URLSession::dataTaskWithRequest(const URLRequest& request, DataTaskCompletion completion,
                                                  std::int64_t maxBodyLength) {
    auto task = core_->makeTask(URLSessionTask::Kind::DataWithCompletion, request);
    // The completion and body limit are set before the caller gets the task, so they are in place
    // before the caller can act on it.
    task->completion_ = std::move(completion);
    task->maxBody_ = maxBodyLength;
    return task;
}

URLSessionTaskRef URLSession::dataTaskWithRequest(const URLRequest& request) {
    return core_->makeTask(URLSessionTask::Kind::DataWithDelegate, request);
}

URLSessionTaskRef URLSession::downloadTaskWithRequest(const URLRequest& request, DownloadTaskHandlers handlers) {
    auto task = core_->makeTask(URLSessionTask::Kind::Download, request);
    task->download_ = std::move(handlers);
    return task;
}

void URLSession::invalidateAndCancel() { core_->invalidateAndCancel(); }

} // namespace lv
