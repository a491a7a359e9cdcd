#pragma once
// One request of a session: a data task (body in memory for a completion
// handler, or in chunks for the session's delegate) or a download task
// (body streamed into a temporary file, then moved where the destination
// handler says).
//
// A new task is suspended: resume() starts it. Lengths and offsets are
// 64-bit throughout.
//
// Threads: resume, suspend, cancel and the readers may be called from any
// thread. The transfer runs on the session's libcurl thread; every callback
// runs on the session's delivery queue, in order, and none while the task
// is suspended.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"
#include "platform/net/CurlEasy.h"
#include "platform/net/CurlSlist.h"
#include "platform/net/Error.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"
#include "platform/net/URLSessionDelegate.h"

namespace lv {

class DeliveryGate;
class URLSessionCore;
class URLTransferEngine;

using DataTaskCompletion =
    std::function<void(const Data& data, const URLResponse* response, const std::optional<Error>& error)>;

struct DownloadTaskHandlers {
    // Per chunk written: bytes of this chunk, bytes so far, expected (-1 unknown).
    std::function<void(std::int64_t, std::int64_t, std::int64_t)> progress;
    // After the body is complete: the path to move the file to. An empty
    // path deletes the file.
    std::function<std::string(const URLResponse&)> destination;
    // Last: the response (nullptr when none came), the moved file ("" on
    // failure) and the error.
    std::function<void(const URLResponse*, const std::string&, const std::optional<Error>&)> completion;
};

// Takes a data task's body bytes in order on the session's transfer thread
// (a delegate that stores the body writes it there, with no copy and no hop
// to the delivery queue); false stops the transfer (-3003).
using URLSessionBodySink = std::function<bool(const std::uint8_t* bytes, std::size_t size)>;
// Called on the transfer thread when a sink took bytes and the transfer
// waits for more (after each pass of the engine), and before the transfer
// ends (`ending`): a sink that gathers bytes into larger writes stores what
// it holds, or says that it keeps some (true; never when ending), and is
// then called again within the engine's report delay.
using URLSessionBodyFlush = std::function<bool(bool ending)>;

class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
public:
    enum class State { Running = 0, Suspended = 1, Canceling = 2, Completed = 3 };
    enum class Kind { DataWithCompletion, DataWithDelegate, Download };

    ~URLSessionTask();
    URLSessionTask(const URLSessionTask&) = delete;
    URLSessionTask& operator=(const URLSessionTask&) = delete;

    std::uint64_t taskIdentifier() const { return id_; }
    const URLRequest& originalRequest() const { return request_; }
    Kind kind() const { return kind_; }
    State state() const;
    std::optional<URLResponse> response() const;
    std::optional<Error> error() const;
    std::int64_t countOfBytesReceived() const { return received_.load(); }
    std::int64_t countOfBytesExpectedToReceive() const { return expected_.load(); }

    void resume();
    void suspend();
    // Stops the task; its completion reports -999 and nothing else about it
    // is delivered after this call. Does nothing once the task has ended.
    void cancel();
    // A buffer of body bytes that a delegate kept and is done with, for the
    // task's next chunks (any thread).
    void giveBackBuffer(Data&& buffer);
    // A data task for the session's delegate, before resume(): its body goes
    // to `sink` on the transfer thread, and the delegate hears only the
    // number of bytes taken (didWriteData). The sink must not wait for the
    // delivery queue.
    void setBodySink(URLSessionBodySink sink, URLSessionBodyFlush flush = {});

private:
    friend class URLSession;
    friend class URLSessionCore;
    friend class URLTransferEngine;

    struct ResponseEvent {
        URLResponse response;
    };
    struct DataEvent {
        Data bytes;
    };
    struct RedirectEvent {
        URLResponse response;
        std::string newURL;
    };
    struct ProgressEvent {
        std::int64_t written, total, expected;
    };
    struct WrittenEvent {
        std::int64_t bytes;
    };
    struct CompleteEvent {
        std::optional<Error> error;
    };
    using Event = std::variant<ResponseEvent, DataEvent, RedirectEvent, ProgressEvent, WrittenEvent, CompleteEvent>;

    URLSessionTask(std::uint64_t id, Kind kind, URLRequest request, std::weak_ptr<URLSessionCore> core,
                   URLSessionCore* coreRaw);

    // Delivery side (session queue).
    void drain(URLSessionCore* core, const std::shared_ptr<DeliveryGate>& gate);
    void deliver(URLSessionCore* core, Event& event);
    void complete(URLSessionCore* core, std::optional<Error> error);
    void answer(URLSessionResponseDisposition disposition);
    void dataDelivered(URLSessionCore* core, std::size_t bytes);
    // Queues an event and schedules its delivery; any thread.
    void post(URLSessionCore* core, Event event);
    // Queues body bytes, joining them to a chunk still waiting for delivery.
    void postBytes(URLSessionCore* core, const std::uint8_t* bytes, std::size_t n);

    // Transfer side (engine thread).
    bool setupTransfer(const HTTPHeaderFields& additional);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    void finishTransfer(std::optional<Error> error);
    bool wantsPause();
    // The bytes a body sink took since the last report, to the delegate
    // (didWriteData): at once (reportSunk), or when they have waited
    // kSinkReportDelay (reportSunkIfDue, after each pass of the engine).
    void reportSunk(std::chrono::steady_clock::time_point now);
    void reportSunkIfDue(std::chrono::steady_clock::time_point now);
    // The sink's flush, when it took bytes since the last one or kept some.
    void flushSink(bool ending);

    const std::uint64_t id_;
    const Kind kind_;
    const URLRequest request_;
    std::weak_ptr<URLSessionCore> core_;
    URLSessionCore* coreRaw_;

    // Handlers, released after the completion ran.
    DataTaskCompletion completion_;
    DownloadTaskHandlers download_;
    URLSessionBodySink sink_;  // set before the transfer starts
    URLSessionBodyFlush sinkFlush_;

    mutable std::mutex mutex_;
    State state_ = State::Suspended;
    bool started_ = false;
    bool cancelled_ = false;
    bool completeQueued_ = false;
    bool draining_ = false;
    std::deque<Event> outbox_;
    std::optional<URLResponse> response_;
    std::optional<Error> error_;

    std::atomic<std::int64_t> received_{0};
    std::atomic<std::int64_t> expected_{-1};
    std::atomic<bool> userPaused_{false};
    std::atomic<bool> answered_{false};
    std::atomic<bool> flowPaused_{false};
    std::atomic<std::int64_t> pendingBytes_{0};

    // Engine thread only.
    std::int64_t sinkUnreported_ = 0;
    bool sinkUnflushed_ = false;
    std::chrono::steady_clock::time_point sinkReported_{};
    CurlEasy easy_{};
    CurlSlist headerList_;
    URLResponse building_;
    unsigned fieldCount_ = 0;
    bool badHead_ = false;
    bool finalSeen_ = false;
    bool curlPaused_ = false;
    bool inMulti_ = false;
    bool doneHeld_ = false;
    std::optional<Error> heldError_;
    TimePoint lastActivity_{};
    Data body_;
    std::int64_t maxBody_ = 0;
    bool bodyTooLarge_ = false;
    int tempFd_ = -1;
    Data pendingWrite_;  // engine thread: a download's bytes not yet written
    bool flushDownload();
    bool writeDownload(const std::uint8_t* bytes, std::size_t n);
    std::string tempPath_;
    bool writeFailed_ = false;
};

using URLSessionTaskRef = std::shared_ptr<URLSessionTask>;

} // namespace lv
