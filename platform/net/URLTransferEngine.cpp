/*
 * Runs a session's transfers on one thread of its own. Callers queue commands under mutex_; run()
 * takes the queue in one go, applies it, lets the multi handle move data, collects completions,
 * expires quiet transfers and then sleeps until curl has work or a wakeup arrives. active_ decides
 * which tasks a command or completion may still touch, and it needs no lock because the engine
 * thread alone uses it. A started task is reported through finish(), while stop() drops what is
 * left without a report.
 */
#include "platform/net/URLTransferEngine.h"

#include <algorithm>
#include <chrono>

#include "platform/foundation/Log.h"
#include "platform/net/URL.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSessionCore.h"
#include "platform/net/URLSessionTask.h"

namespace lv {
namespace {
constexpr const char* kTag = "net.engine";
}

// Joins before the members are destroyed, since run() uses multi_ and active_ until it returns.
URLTransferEngine::~URLTransferEngine() { stop(); }

void URLTransferEngine::add(std::shared_ptr<URLSessionTask> task) { command(Op::Add, std::move(task)); }
void URLTransferEngine::update(std::shared_ptr<URLSessionTask> task) { command(Op::Update, std::move(task)); }
void URLTransferEngine::cancel(std::shared_ptr<URLSessionTask> task) { command(Op::Cancel, std::move(task)); }

// The thread starts with the first command, so an engine that gets none never has one. Commands
// keep their order, so an add followed by a cancel is applied that way round. After stop() a
// command is dropped and its task hears nothing from here.
void URLTransferEngine::command(Op op, std::shared_ptr<URLSessionTask> task) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    commands_.push_back({op, std::move(task)});
    if (!started_) {
        started_ = true;
        thread_ = std::thread([this] { run(); });
    }
    multi_.wakeup();
}

void URLTransferEngine::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        commands_.clear();
        multi_.wakeup();
    }
    // Joined with the mutex released: run() takes it at the top of each round to see stopping_,
    // and would otherwise block forever. For the same reason this must not be called on the engine
    // thread. A second call finds nothing to join.
    if (thread_.joinable()) thread_.join();
}

// The flag makes this repeatable: a held completion is detached when it arrives and passes through
// here again in finish().
void URLTransferEngine::detach(URLSessionTask& task) {
    if (task.inMulti_) {
        curl_multi_remove_handle(multi_.get(), task.easy_.get());
        task.inMulti_ = false;
    }
}

// The caller's pointer must live outside active_, because the erase would destroy or overwrite an
// element that is still needed for the last line. The task leaves the list before it is told, so
// later commands for it find it unknown.
void URLTransferEngine::finish(const std::shared_ptr<URLSessionTask>& task, std::optional<Error> error) {
    detach(*task);
    std::erase(active_, task);
    task->finishTransfer(std::move(error));
}

void URLTransferEngine::applyPause(URLSessionTask& task) {
    if (!task.inMulti_) return;
    bool want = task.wantsPause();
    if (want && !task.curlPaused_) {
        task.curlPaused_ = true;
        curl_easy_pause(task.easy_.get(), CURLPAUSE_ALL);
    } else if (!want && task.curlPaused_) {
        // Cleared before curl resumes, so that a pause recorded during the call is not overwritten
        // afterwards.
        task.curlPaused_ = false;
        task.lastActivity_ = std::chrono::steady_clock::now();
        // May hand over buffered data at once, which may pause again.
        curl_easy_pause(task.easy_.get(), CURLPAUSE_CONT);
    }
}

void URLTransferEngine::apply(const Command& c) {
    const auto& task = c.task;
    bool known = std::find(active_.begin(), active_.end(), task) != active_.end();
    switch (c.op) {
    case Op::Add: {
        if (known) return;
        // Failures up to the hand-over call finishTransfer directly: the task is in neither the
        // multi handle nor active_, so finish() would have nothing to undo.
        auto url = URL::withString(task->request_.url);
        if (!url) {
            task->finishTransfer(makeURLError(URLErrorCode::BadURL));
            return;
        }
        if (!url->isHTTP()) {
            task->finishTransfer(makeURLError(URLErrorCode::UnsupportedURL));
            return;
        }
        if (!task->setupTransfer(task->coreRaw_->configuration.HTTPAdditionalHeaders)) {
            task->finishTransfer(makeURLError(URLErrorCode::Unknown));
            return;
        }
        // The idle clock starts at the hand-over, or time spent before it could expire the
        // transfer in its first round.
        task->lastActivity_ = std::chrono::steady_clock::now();
        if (curl_multi_add_handle(multi_.get(), task->easy_.get()) != CURLM_OK) {
            task->finishTransfer(makeURLError(URLErrorCode::Unknown));
            return;
        }
        task->inMulti_ = true;
        active_.push_back(task);
        applyPause(*task);
        return;
    }
    case Op::Update:
        if (!known) return;
        // An update is what releases a held completion, once the response is answered or the task
        // cancelled. The task's lock covers just the read, so finishTransfer does not run under
        // it.
        if (task->doneHeld_) {
            bool cancelled;
            {
                std::lock_guard lock(task->mutex_);
                cancelled = task->cancelled_;
            }
            if (task->answered_ || cancelled) finish(task, task->heldError_);
            return;
        }
        applyPause(*task);
        return;
    case Op::Cancel:
        if (known) finish(task, makeURLError(URLErrorCode::Cancelled));
        return;
    }
}

void URLTransferEngine::checkIdle() {
    auto now = std::chrono::steady_clock::now();
    // Gathered first, because finish() erases from active_ and would invalidate the loop over it.
    std::vector<std::shared_ptr<URLSessionTask>> expired;
    for (const auto& task : active_) {
        if (!task->inMulti_ || task->doneHeld_) continue;
        if (task->curlPaused_) {
            task->lastActivity_ = now;  // a paused transfer is not idle
            continue;
        }
        double timeout = task->request_.timeoutInterval > 0 ? task->request_.timeoutInterval
                                                            : URLRequest::kDefaultTimeoutInterval;
        if (now - task->lastActivity_ > std::chrono::duration<double>(timeout)) expired.push_back(task);
    }
    for (const auto& task : expired) finish(task, makeURLError(URLErrorCode::TimedOut));
}

void URLTransferEngine::run() {
    for (;;) {
        std::deque<Command> commands;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            // Swapping the queue out lets the commands run without mutex_, so code they call can
            // queue further ones without deadlock.
            commands.swap(commands_);
        }
        for (const auto& c : commands) apply(c);
        int running = 0;
        curl_multi_perform(multi_.get(), &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            void* priv = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
            auto it = std::find_if(active_.begin(), active_.end(),
                                   [&](const auto& t) { return t.get() == priv; });
            if (it == active_.end()) continue;
            // A copy, as finish() erases the list's own pointer. The result is also read before
            // any detach, since curl's message is invalid once its handle is removed.
            auto task = *it;
            CURLcode result = msg->data.result;
            if (result == CURLE_OK && task->finalSeen_ && !task->answered_) {
                // The body is complete before the delegate allowed the
                // response: the completion waits for its answer.
                detach(*task);
                // The task stays in active_ although curl is done with it, so that a later update
                // or cancel still finds it.
                task->doneHeld_ = true;
                task->heldError_.reset();
                continue;
            }
            if (result != CURLE_OK) Log::debug(kTag, "%s: %s", task->request_.url.c_str(), curl_easy_strerror(result));
            finish(task, result == CURLE_OK ? std::nullopt : std::optional<Error>(urlErrorFromCurl(result)));
        }
        checkIdle();
        const auto now = std::chrono::steady_clock::now();
        // Sets the longest sleep: 20 ms while a sink has bytes pending, 50 ms with other transfers
        // active, 1000 ms with none. A wakeup cuts it short.
        bool unreported = false;
        for (const auto& task : active_) {
            task->flushSink(false);  // the engine waits now: a sink stores what it gathered
            task->reportSunkIfDue(now);
            unreported = unreported || task->sinkUnreported_ > 0 || task->sinkUnflushed_;
        }
        // Bytes a sink took wait no longer than about the report delay, to be
        // reported or stored.
        curl_multi_poll(multi_.get(), nullptr, 0, active_.empty() ? 1000 : unreported ? 20 : 50, nullptr);
    }
    for (const auto& task : active_) detach(*task);
    active_.clear();
}

} // namespace lv
