#include "platform/net/URLSessionTask.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/foundation/Log.h"
#include "platform/net/HttpHeaderLine.h"
#include "platform/net/URL.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSessionCore.h"

namespace lv {
namespace {

constexpr const char* kTag = "net.task";
// Body bytes handed to the delivery queue and not yet delivered; beyond this
// the transfer pauses until the delegate catches up.
constexpr std::int64_t kFlowLimit = 8 * 1024 * 1024;
// While the delegate's queue is busy, body bytes that arrive join the chunk
// still waiting for it, up to this size: one delivery (one lock, one write
// into a cache file) instead of one per libcurl buffer.  An idle queue still
// gets each chunk as soon as it arrives.
constexpr std::size_t kCoalesceLimit = 1024 * 1024;
// What a body sink took is reported to the delegate once per this many
// bytes, or once the oldest unreported byte has waited kSinkReportDelay: a
// report per piece libcurl hands over (16 to 128 KiB) woke the delegate's
// queue, the main loop, tens of thousands of times a gigabyte.
constexpr std::int64_t kSinkReportBytes = 1024 * 1024;
constexpr auto kSinkReportDelay = std::chrono::milliseconds(20);
constexpr std::size_t kSpareChunks = 4;
constexpr std::size_t kDownloadWrite = 256 * 1024;
constexpr std::size_t kDirectDownloadWrite = 64 * 1024;

bool moveFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (!ec) return true;
    // Another file system: copy, then drop the temporary file.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
    std::filesystem::remove(from, ec);
    return true;
}

} // namespace

URLSessionTask::URLSessionTask(std::uint64_t id, Kind kind, URLRequest request, std::weak_ptr<URLSessionCore> core,
                               URLSessionCore* coreRaw)
    : id_(id), kind_(kind), request_(std::move(request)), core_(std::move(core)), coreRaw_(coreRaw) {}

URLSessionTask::~URLSessionTask() {
    if (tempFd_ >= 0) ::close(tempFd_);
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

URLSessionTask::State URLSessionTask::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::optional<URLResponse> URLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

std::optional<Error> URLSessionTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void URLSessionTask::resume() {
    auto core = core_.lock();
    bool start = false, drain = false, refused = false;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Suspended || cancelled_) return;
        if (!core || core->invalidated()) {
            cancelled_ = refused = true;
            state_ = State::Canceling;
        } else {
            state_ = State::Running;
            userPaused_ = false;
            start = !started_;
            started_ = true;
            drain = !outbox_.empty() && !draining_;
            if (drain) draining_ = true;
        }
    }
    if (!core) return;
    if (refused) {
        post(core.get(), CompleteEvent{makeURLError(URLErrorCode::Cancelled)});
        return;
    }
    if (drain) core->scheduleDrain(shared_from_this());
    if (start) core->engine.add(shared_from_this());
    else core->engine.update(shared_from_this());
}

void URLSessionTask::suspend() {
    auto core = core_.lock();
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Running) return;
        state_ = State::Suspended;
        userPaused_ = true;
        if (!started_) return;
    }
    if (core) core->engine.update(shared_from_this());
}

void URLSessionTask::cancel() {
    auto core = core_.lock();
    bool started;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Completed || completeQueued_ || cancelled_) return;
        cancelled_ = true;
        state_ = State::Canceling;
        outbox_.clear();  // nothing but the completion is delivered after a cancel
        started = started_;
    }
    if (!core) return;
    if (started) core->engine.cancel(shared_from_this());
    else post(core.get(), CompleteEvent{makeURLError(URLErrorCode::Cancelled)});
}

void URLSessionTask::answer(URLSessionResponseDisposition disposition) {
    if (disposition == URLSessionResponseDisposition::Cancel) {
        cancel();
        return;
    }
    if (answered_.exchange(true)) return;
    if (auto core = core_.lock()) core->engine.update(shared_from_this());
}

void URLSessionTask::post(URLSessionCore* core, Event event) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        bool complete = std::holds_alternative<CompleteEvent>(event);
        if (completeQueued_ || (cancelled_ && !complete)) return;
        if (complete) completeQueued_ = true;
        // Written bytes reported while the last report still waits for the
        // queue join it, up to the same size as body chunks (a download's
        // writes come 16 KiB at a time).
        auto* p = std::get_if<ProgressEvent>(&event);
        auto* waiting = p && !outbox_.empty() ? std::get_if<ProgressEvent>(&outbox_.back()) : nullptr;
        if (waiting && waiting->written + p->written <= static_cast<std::int64_t>(kCoalesceLimit)) {
            waiting->written += p->written;
            waiting->total = p->total;
            waiting->expected = p->expected;
            return;
        }
        // Bytes a sink took join the report still waiting, whatever their number.
        auto* w = std::get_if<WrittenEvent>(&event);
        auto* waitingWritten = w && !outbox_.empty() ? std::get_if<WrittenEvent>(&outbox_.back()) : nullptr;
        if (waitingWritten) {
            waitingWritten->bytes += w->bytes;
            return;
        }
        outbox_.push_back(std::move(event));
        if (!draining_ && state_ != State::Suspended) {
            draining_ = true;
            schedule = true;
        }
    }
    if (schedule) core->scheduleDrain(shared_from_this());
}

void URLSessionTask::postBytes(URLSessionCore* core, const std::uint8_t* bytes, std::size_t n) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        if (completeQueued_ || cancelled_) return;
        auto* waiting = outbox_.empty() ? nullptr : std::get_if<DataEvent>(&outbox_.back());
        if (waiting && waiting->bytes.size() + n <= kCoalesceLimit) {
            waiting->bytes.insert(waiting->bytes.end(), bytes, bytes + n);
            return;  // the drain already scheduled (or a resume) delivers it
        }
        Data chunk = core->takeSpareChunk();
        if (chunk.capacity() < n) chunk.reserve(std::max(n, kCoalesceLimit));
        chunk.insert(chunk.end(), bytes, bytes + n);
        outbox_.push_back(DataEvent{std::move(chunk)});
        if (!draining_ && state_ != State::Suspended) {
            draining_ = true;
            schedule = true;
        }
    }
    if (schedule) core->scheduleDrain(shared_from_this());
}

void URLSessionTask::drain(URLSessionCore* core, const std::shared_ptr<DeliveryGate>& gate) {
    if (!gate->enter()) return;
    for (;;) {
        Event event;
        {
            std::lock_guard lock(mutex_);
            if (outbox_.empty() || state_ == State::Suspended) {
                draining_ = false;
                break;
            }
            event = std::move(outbox_.front());
            outbox_.pop_front();
        }
        deliver(core, event);
        // Kept for the next chunks: a fresh megabyte would be faulted in
        // page by page on the transfer thread.
        if (auto* d = std::get_if<DataEvent>(&event)) giveBackBuffer(std::move(d->bytes));
        if (gate->closed()) break;
    }
    gate->leave();
}

void URLSessionTask::setBodySink(URLSessionBodySink sink, URLSessionBodyFlush flush) {
    std::lock_guard lock(mutex_);
    if (started_ || kind_ != Kind::DataWithDelegate) return;
    sink_ = std::move(sink);
    sinkFlush_ = std::move(flush);
}

void URLSessionTask::giveBackBuffer(Data&& buffer) {
    if (buffer.capacity() < kCoalesceLimit) return;
    if (auto core = core_.lock()) core->keepSpareChunk(std::move(buffer), kSpareChunks);
}

void URLSessionTask::deliver(URLSessionCore* core, Event& event) {
    URLSessionDelegate* delegate = kind_ == Kind::DataWithDelegate ? core->delegate : nullptr;
    URLSession& session = *core->owner;
    if (auto* r = std::get_if<ResponseEvent>(&event)) {
        if (delegate) {
            auto self = shared_from_this();
            delegate->didReceiveResponse(session, *this, r->response,
                                         [self](URLSessionResponseDisposition d) { self->answer(d); });
        }
    } else if (auto* d = std::get_if<DataEvent>(&event)) {
        std::size_t size = d->bytes.size();
        if (delegate) delegate->didReceiveDataToKeep(session, *this, d->bytes);
        dataDelivered(core, size);
    } else if (auto* rd = std::get_if<RedirectEvent>(&event)) {
        if (delegate) delegate->willPerformHTTPRedirection(session, *this, rd->response, rd->newURL);
    } else if (auto* p = std::get_if<ProgressEvent>(&event)) {
        if (download_.progress) download_.progress(p->written, p->total, p->expected);
    } else if (auto* w = std::get_if<WrittenEvent>(&event)) {
        if (delegate) delegate->didWriteData(session, *this, w->bytes);
    } else if (auto* c = std::get_if<CompleteEvent>(&event)) {
        complete(core, c->error);
    }
}

void URLSessionTask::complete(URLSessionCore* core, std::optional<Error> error) {
    std::optional<URLResponse> response;
    {
        std::lock_guard lock(mutex_);
        state_ = State::Completed;
        error_ = error;
        response = response_;
    }
    const URLResponse* r = response ? &*response : nullptr;
    switch (kind_) {
    case Kind::DataWithDelegate:
        if (core->delegate) core->delegate->didCompleteWithError(*core->owner, *this, error);
        break;
    case Kind::DataWithCompletion: {
        auto completion = std::move(completion_);
        Data body = std::move(body_);
        if (completion) completion(body, r, error);
        break;
    }
    case Kind::Download: {
        auto handlers = std::move(download_);
        std::string path;
        if (!error && r) {
            path = handlers.destination ? handlers.destination(*r) : std::string();
            if (!path.empty()) {
                if (moveFile(tempPath_, path)) {
                    tempPath_.clear();
                } else {
                    Log::warning(kTag, "cannot move the download to %s", path.c_str());
                    path.clear();
                    error = makeURLError(URLErrorCode::CannotCreateFile);
                }
            }
        }
        if (!tempPath_.empty()) {
            ::unlink(tempPath_.c_str());
            tempPath_.clear();
        }
        if (handlers.completion) handlers.completion(r, path, error);
        break;
    }
    }
}

void URLSessionTask::dataDelivered(URLSessionCore* core, std::size_t bytes) {
    std::int64_t left = pendingBytes_.fetch_sub(static_cast<std::int64_t>(bytes)) - static_cast<std::int64_t>(bytes);
    if (flowPaused_ && left < kFlowLimit / 2) core->engine.update(shared_from_this());
}

// ---- engine thread ----

bool URLSessionTask::wantsPause() {
    if (flowPaused_ && pendingBytes_ < kFlowLimit / 2) flowPaused_ = false;
    return userPaused_ || (finalSeen_ && !answered_) || flowPaused_;
}

bool URLSessionTask::setupTransfer(const HTTPHeaderFields& additional) {
    if (!easy_.valid()) return false;
    CURL* c = easy_.get();
    easy_.set(CURLOPT_URL, request_.url.c_str());
    easy_.set(CURLOPT_PROTOCOLS_STR, "http,https");
    easy_.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    easy_.set(CURLOPT_FOLLOWLOCATION, 1L);
    easy_.set(CURLOPT_MAXREDIRS, 10L);
    easy_.set(CURLOPT_NOSIGNAL, 1L);
    easy_.set(CURLOPT_PRIVATE, static_cast<void*>(this));
    easy_.set(CURLOPT_HEADERFUNCTION, &URLSessionTask::onHeader);
    easy_.set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    easy_.set(CURLOPT_WRITEFUNCTION, &URLSessionTask::onWrite);
    easy_.set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    // A body that goes to a file (a sink's or a download's) is read in larger
    // pieces: a quarter of the reads and callbacks per megabyte. Others keep
    // the smaller buffer, which each running transfer holds.
    bool toFile = kind_ == Kind::Download;
    {
        std::lock_guard lock(mutex_);
        toFile = toFile || static_cast<bool>(sink_);
    }
    easy_.set(CURLOPT_BUFFERSIZE, toFile ? 512L * 1024L : 128L * 1024L);
    easy_.set(CURLOPT_TCP_KEEPALIVE, 1L);
    double timeout = request_.timeoutInterval > 0 ? request_.timeoutInterval : URLRequest::kDefaultTimeoutInterval;
    easy_.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000));
    if (request_.HTTPMethod == "HEAD") easy_.set(CURLOPT_NOBODY, 1L);
    else if (request_.HTTPMethod != "GET") easy_.set(CURLOPT_CUSTOMREQUEST, request_.HTTPMethod.c_str());
    for (const auto& [name, value] : request_.headers.fields())
        if (!headerList_.append(name + ": " + value)) return false;
    for (const auto& [name, value] : additional.fields())
        if (!request_.headers.value(name) && !headerList_.append(name + ": " + value)) return false;
    easy_.set(CURLOPT_HTTPHEADER, headerList_.get());
    (void)c;
    if (kind_ == Kind::Download) {
        std::error_code ec;
        std::string dir = std::filesystem::temp_directory_path(ec).string();
        if (ec || dir.empty()) dir = "/tmp";
        std::string pattern = dir + "/lv-download-XXXXXX";
        tempFd_ = ::mkstemp(pattern.data());
        if (tempFd_ < 0) {
            writeFailed_ = true;
            return false;
        }
        tempPath_ = pattern;
    }
    return true;
}

size_t URLSessionTask::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<URLSessionTask*>(self);
    size_t n = size * count;
    t->lastActivity_ = std::chrono::steady_clock::now();
    if (n > HttpHeaderLine::kMaxLineLength) {
        t->badHead_ = true;
        return 0;
    }
    HttpHeaderLine line = HttpHeaderLine::parse(std::string_view(data, n));
    switch (line.kind) {
    case HttpHeaderLine::Kind::Status:
        t->building_ = URLResponse{};
        t->building_.statusCode = line.statusCode;
        t->fieldCount_ = 0;
        break;
    case HttpHeaderLine::Kind::Field:
        if (++t->fieldCount_ > HttpHeaderLine::kMaxFields) {
            t->badHead_ = true;
            return 0;
        }
        t->building_.headers.add(line.name, line.value);
        break;
    case HttpHeaderLine::Kind::End: {
        int status = t->building_.statusCode;
        if (status == 0 || (status >= 100 && status < 200)) break;  // an interim answer, or trailers
        char* effective = nullptr;
        curl_easy_getinfo(t->easy_.get(), CURLINFO_EFFECTIVE_URL, &effective);
        t->building_.url = effective ? effective : t->request_.url;
        t->building_.deriveFields();
        const std::string* location = t->building_.headers.value("Location");
        if (status >= 300 && status < 400 && status != 304 && location) {
            std::string next;
            if (auto base = URL::withString(t->building_.url))
                if (auto u = URL::withString(*location, *base)) next = u->absoluteString();
            t->post(t->coreRaw_, RedirectEvent{t->building_, next});
            break;
        }
        t->finalSeen_ = true;
        t->expected_ = t->building_.expectedContentLength;
        // A download of known length takes its file's blocks at once: a
        // write that allocates each of its blocks costs several times its copy.
        if (t->kind_ == Kind::Download && t->tempFd_ >= 0 && status < 300 && t->building_.expectedContentLength > 0)
            ::fallocate(t->tempFd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(t->building_.expectedContentLength));
        {
            std::lock_guard lock(t->mutex_);
            t->response_ = t->building_;
        }
        if (t->kind_ != Kind::DataWithDelegate) t->answered_ = true;
        t->post(t->coreRaw_, ResponseEvent{t->building_});
        break;
    }
    case HttpHeaderLine::Kind::Other:
        break;
    }
    return n;
}

size_t URLSessionTask::onWrite(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<URLSessionTask*>(self);
    size_t n = size * count;
    t->lastActivity_ = std::chrono::steady_clock::now();
    if (!t->finalSeen_) return n;  // the body of a redirect
    if (!t->answered_ || (t->kind_ == Kind::DataWithDelegate && t->pendingBytes_ > kFlowLimit)) {
        if (t->answered_) t->flowPaused_ = true;
        t->curlPaused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    switch (t->kind_) {
    case Kind::DataWithCompletion:
        if (static_cast<std::int64_t>(t->body_.size() + n) > t->maxBody_) {
            t->bodyTooLarge_ = true;
            return 0;
        }
        t->body_.insert(t->body_.end(), reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + n);
        t->received_ += static_cast<std::int64_t>(n);
        break;
    case Kind::DataWithDelegate: {
        if (t->sink_) {
            // Stored on this thread; the delegate hears the count.
            if (!t->sink_(reinterpret_cast<const std::uint8_t*>(data), n)) {
                t->writeFailed_ = true;
                return 0;
            }
            t->received_ += static_cast<std::int64_t>(n);
            t->sinkUnflushed_ = true;
            if (t->sinkUnreported_ == 0) t->sinkReported_ = t->lastActivity_;  // the oldest unreported byte
            t->sinkUnreported_ += static_cast<std::int64_t>(n);
            if (t->sinkUnreported_ >= kSinkReportBytes) t->reportSunk(t->lastActivity_);
            break;
        }
        t->received_ += static_cast<std::int64_t>(n);
        t->pendingBytes_ += static_cast<std::int64_t>(n);
        t->postBytes(t->coreRaw_, reinterpret_cast<const std::uint8_t*>(data), n);
        break;
    }
    case Kind::Download: {
        // Small pieces (libcurl hands over 16 KiB at a time from a slow
        // origin) are gathered into writes of kDownloadWrite bytes, as a write
        // per piece costs more than the copy; a large piece is written as it
        // is (the copy into a fresh buffer of each download, faulted in page
        // by page, cost more than the write).
        t->received_ += static_cast<std::int64_t>(n);
        if (t->pendingWrite_.empty() && n >= kDirectDownloadWrite) {
            if (!t->writeDownload(reinterpret_cast<const std::uint8_t*>(data), n)) return 0;
            break;
        }
        if (t->pendingWrite_.capacity() < kDownloadWrite) t->pendingWrite_.reserve(kDownloadWrite);
        // As bytes: from char, the insert would copy them one at a time.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
        t->pendingWrite_.insert(t->pendingWrite_.end(), bytes, bytes + n);
        if (t->pendingWrite_.size() >= kDownloadWrite && !t->flushDownload()) return 0;
        break;
    }
    }
    return n;
}

// Engine thread: the gathered bytes of a download into its file, and their report.
bool URLSessionTask::flushDownload() {
    bool ok = writeDownload(pendingWrite_.data(), pendingWrite_.size());
    pendingWrite_.clear();
    return ok;
}

// Engine thread: bytes of a download into its file, and their report.
bool URLSessionTask::writeDownload(const std::uint8_t* bytes, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(tempFd_, bytes + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            writeFailed_ = true;
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    if (n > 0) post(coreRaw_, ProgressEvent{static_cast<std::int64_t>(n), received_.load(), expected_.load()});
    return true;
}

void URLSessionTask::reportSunk(std::chrono::steady_clock::time_point now) {
    if (sinkUnreported_ > 0) post(coreRaw_, WrittenEvent{sinkUnreported_});
    sinkUnreported_ = 0;
    sinkReported_ = now;
}

void URLSessionTask::reportSunkIfDue(std::chrono::steady_clock::time_point now) {
    if (sinkUnreported_ > 0 && now - sinkReported_ >= kSinkReportDelay) reportSunk(now);
}

void URLSessionTask::flushSink(bool ending) {
    if (!sinkUnflushed_) return;
    sinkUnflushed_ = sinkFlush_ && sinkFlush_(ending) && !ending;
}

void URLSessionTask::finishTransfer(std::optional<Error> error) {
    flushSink(true);  // what a sink gathered is stored before the end is reported
    reportSunk(std::chrono::steady_clock::now());  // every byte is reported before the end
    if (tempFd_ >= 0 && !error) flushDownload();
    pendingWrite_ = Data();
    if (tempFd_ >= 0) {
        if (::close(tempFd_) != 0 && !error) writeFailed_ = true;
        tempFd_ = -1;
    }
    bool cancelled;
    {
        std::lock_guard lock(mutex_);
        cancelled = cancelled_;
    }
    if (cancelled) error = makeURLError(URLErrorCode::Cancelled);
    else if (bodyTooLarge_) error = makeURLError(URLErrorCode::DataLengthExceedsMaximum);
    else if (writeFailed_) error = makeURLError(URLErrorCode::CannotWriteToFile);
    else if (badHead_) error = makeURLError(URLErrorCode::BadServerResponse);
    else if (!error && !finalSeen_) error = makeURLError(URLErrorCode::BadServerResponse);
    post(coreRaw_, CompleteEvent{error});
}

} // namespace lv
