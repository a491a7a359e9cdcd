#include "platform/net/HTTPDownloadOperation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net/URLError.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"
#include "platform/net/URLSession.h"
#include "platform/net/URLSessionTask.h"

namespace lv {

namespace {

// Shared by every operation; it lives as long as the process so that no
// operation's completion ever runs into the session's teardown.
URLSession& downloadSession() {
    static URLSession* session =
        new URLSession(URLSessionConfiguration::defaultSessionConfiguration(), nullptr, URLSession::mainQueue());
    return *session;
}

// The error of a status outside 200-299.
Error statusError(int status) {
    Error e{"HTTPStatus", status, "The server answered with HTTP status " + std::to_string(status) + "."};
    return e;
}

} // namespace

HTTPDownloadOperation::HTTPDownloadOperation(std::string url, std::string outputPath)
    : url_(std::move(url)), outputPath_(std::move(outputPath)) {}

HTTPDownloadOperation::~HTTPDownloadOperation() {
    if (task_) task_->cancel();
}

void HTTPDownloadOperation::start() {
    if (state_ != State::Ready) return;
    state_ = State::Executing;
    // The output starts empty: nothing of an earlier file is appended to. A
    // link at its place is not followed (the file it names stays as it is),
    // and a missing output is made new, for this user only.
    int fd = ::open(outputPath_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        fd = ::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        Error e = makeURLError(URLErrorCode::CannotCreateFile);
        e.description += " (" + outputPath_ + ": " + std::strerror(errno) + ")";
        std::weak_ptr<HTTPDownloadOperation> weak = weak_from_this();
        URLSession::mainQueue()([weak, e] {
            if (auto me = weak.lock()) me->complete(State::Error, e);
        });
        return;
    }
    ::close(fd);

    std::weak_ptr<HTTPDownloadOperation> weak = weak_from_this();
    DownloadTaskHandlers handlers;
    handlers.progress = [weak](std::int64_t bytes, std::int64_t total, std::int64_t expected) {
        auto me = weak.lock();
        if (me && me->state_ == State::Executing && me->progress) me->progress(bytes, total, expected);
    };
    handlers.destination = [weak](const URLResponse& response) -> std::string {
        auto me = weak.lock();
        if (!me || me->state_ != State::Executing) return {};
        me->statusCode_ = response.statusCode;
        if (response.statusCode < 200 || response.statusCode > 299) return {};
        return me->outputPath_;
    };
    handlers.completion = [weak](const URLResponse*, const std::string& path, const std::optional<Error>& error) {
        auto me = weak.lock();
        if (!me || me->state_ != State::Executing) return;
        me->task_.reset();
        if (error) me->complete(error->code == URLErrorCode::Cancelled ? State::Cancelled : State::Error, error);
        else if (me->statusCode_ < 200 || me->statusCode_ > 299) me->complete(State::Error, statusError(me->statusCode_));
        else if (path.empty()) me->complete(State::Error, makeURLError(URLErrorCode::CannotCreateFile));
        else me->complete(State::Finished, std::nullopt);
    };
    task_ = downloadSession().downloadTaskWithRequest(URLRequest(url_), std::move(handlers));
    task_->resume();
}

void HTTPDownloadOperation::cancel() {
    if (state_ != State::Ready && state_ != State::Executing) return;
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    // The completion still runs, on the next turn of the main queue.
    state_ = State::Executing;
    auto self = shared_from_this();
    URLSession::mainQueue()([self] { self->complete(State::Cancelled, std::nullopt); });
}

void HTTPDownloadOperation::complete(State state, std::optional<Error> error) {
    if (state_ != State::Executing) return;
    state_ = state;
    error_ = std::move(error);
    if (state_ != State::Finished) {
        // No partial body and no error page stays behind in the output.
        int fd = ::open(outputPath_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    Completion done = std::move(completion);
    completion = nullptr;
    progress = nullptr;
    if (done) done(*this);
}

} // namespace lv
