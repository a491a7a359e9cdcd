#pragma once
// One HTTP GET whose body is streamed into a file: the file is emptied when
// the operation starts (made new, 0600, when missing; never through a link)
// and holds the body once it has finished. A thin
// operation over a download task of a session that delivers on the main
// loop, so progress and completion run on the main queue.
//
// A status outside 200-299 ends in the error state with the file left
// empty (no error page is kept). Cancel ends in the cancelled state; the
// completion still runs once, with isCancelled() true.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/Error.h"

namespace lv {

class URLSessionTask;

class HTTPDownloadOperation : public std::enable_shared_from_this<HTTPDownloadOperation> {
public:
    enum class State { Ready, Executing, Cancelled, Finished, Error };
    // Bytes of this chunk, bytes read so far, expected total (-1 unknown).
    using Progress = std::function<void(std::int64_t bytes, std::int64_t totalRead, std::int64_t expected)>;
    using Completion = std::function<void(HTTPDownloadOperation& operation)>;

    HTTPDownloadOperation(std::string url, std::string outputPath);
    ~HTTPDownloadOperation();

    const std::string& url() const { return url_; }
    const std::string& outputPath() const { return outputPath_; }
    Progress progress;
    Completion completion;

    void start();
    void cancel();

    State state() const { return state_; }
    bool isCancelled() const { return state_ == State::Cancelled; }
    bool isFinished() const { return state_ == State::Finished; }
    const std::optional<Error>& error() const { return error_; }
    int statusCode() const { return statusCode_; }

private:
    void complete(State state, std::optional<Error> error);

    std::string url_;
    std::string outputPath_;
    State state_ = State::Ready;
    std::optional<Error> error_;
    int statusCode_ = 0;
    std::shared_ptr<URLSessionTask> task_;
};

} // namespace lv
