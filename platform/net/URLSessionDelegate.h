#pragma once
// What a session tells its delegate about the data tasks made without a
// completion handler. Every call arrives on the session's delivery queue.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/net/Error.h"
#include "platform/net/URLResponse.h"

namespace lv {

class URLSession;
class URLSessionTask;

enum class URLSessionResponseDisposition { Cancel = 0, Allow = 1 };

class URLSessionDelegate {
public:
    using DispositionHandler = std::function<void(URLSessionResponseDisposition)>;
    virtual ~URLSessionDelegate() = default;

    // The final response (after redirects). The transfer holds until
    // `completionHandler` is called (from any thread, once): Allow lets the
    // body come, Cancel cancels the task (its completion then reports -999).
    virtual void didReceiveResponse(URLSession&, URLSessionTask&, const URLResponse&,
                                    DispositionHandler completionHandler) {
        completionHandler(URLSessionResponseDisposition::Allow);
    }
    // Body bytes in order.
    virtual void didReceiveData(URLSession&, URLSessionTask&, const Data&) {}
    // The same call for a delegate that keeps the bytes: it may move them
    // out of `data` instead of copying them (and may give the buffer back
    // later with URLSessionTask::giveBackBuffer). By default didReceiveData.
    virtual void didReceiveDataToKeep(URLSession& session, URLSessionTask& task, Data& data) {
        didReceiveData(session, task, data);
    }
    // For a task with a body sink (URLSessionTask::setBodySink), in place of
    // the two calls above: how many body bytes the sink took on the transfer
    // thread since the last call.
    virtual void didWriteData(URLSession&, URLSessionTask&, std::int64_t) {}
    // A notice: the task follows a redirect to `newURL` (at most 10 in a row).
    virtual void willPerformHTTPRedirection(URLSession&, URLSessionTask&, const URLResponse&, const std::string&) {}
    // The end of the task; no call about it follows.
    virtual void didCompleteWithError(URLSession&, URLSessionTask&, const std::optional<Error>&) {}
};

} // namespace lv
