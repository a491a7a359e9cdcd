#pragma once
// The libcurl thread of one session: a multi handle driving the session's
// transfers, commanded from any thread (add, re-check pause state, cancel).
// Internal to URL loading.
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <optional>

#include "platform/net/CurlMulti.h"
#include "platform/net/Error.h"

namespace lv {

class URLSessionTask;

class URLTransferEngine {
public:
    URLTransferEngine() = default;
    ~URLTransferEngine();
    URLTransferEngine(const URLTransferEngine&) = delete;
    URLTransferEngine& operator=(const URLTransferEngine&) = delete;

    void add(std::shared_ptr<URLSessionTask> task);
    void update(std::shared_ptr<URLSessionTask> task);
    void cancel(std::shared_ptr<URLSessionTask> task);
    // Drops every transfer without reporting it and joins the thread.
    void stop();

private:
    enum class Op { Add, Update, Cancel };
    struct Command {
        Op op;
        std::shared_ptr<URLSessionTask> task;
    };

    void command(Op op, std::shared_ptr<URLSessionTask> task);
    void run();
    void apply(const Command& c);
    void detach(URLSessionTask& task);
    void finish(const std::shared_ptr<URLSessionTask>& task, std::optional<Error> error);
    void applyPause(URLSessionTask& task);
    void checkIdle();

    std::mutex mutex_;
    std::deque<Command> commands_;
    bool stopping_ = false;
    bool started_ = false;
    std::thread thread_;
    CurlMulti multi_;
    // Engine thread only: transfers added and not yet finished.
    std::vector<std::shared_ptr<URLSessionTask>> active_;
};

} // namespace lv
