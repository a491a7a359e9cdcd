#include "server/LVProxyTask.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <utility>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLError.h"
#include "server/LVHLSManager.h"
#include "server/LVProxyManager.h"
#include "server/RelayCacheFile.h"
#include "shell/LVDataCenter.h"

namespace lv {
namespace {

constexpr const char* kTag = "relay.url";

std::int64_t number(const std::string& s) {
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size() ? v : 0;
}

} // namespace

LVProxyTask::LVProxyTask(LVProxyManager* manager, std::int64_t taskIndex, std::int64_t fileLength,
                         std::int64_t cacheOffset)
    : manager_(manager), managerRef_(manager ? manager->weak_from_this() : std::weak_ptr<LVProxyManager>()),
      taskIndex_(taskIndex) {
    resetTask();
    std::lock_guard lock(fileLock_);
    fileLength_ = fileLength;
    cacheOffset_ = cacheOffset;
}

LVProxyTask::~LVProxyTask() {
    std::unique_ptr<URLSession> session;
    {
        std::lock_guard lock(fileLock_);
        session = std::move(urlSession_);
    }
    session.reset();
    cacheFile_.reset();
    std::error_code ec;
    if (!cacheFilePath_.empty()) std::filesystem::remove(cacheFilePath_, ec);
}

std::shared_ptr<LVProxyManager> LVProxyTask::owner() const {
    auto m = managerRef_.lock();
    return m && LVProxyManager::current(m.get()) ? m : nullptr;
}

std::int64_t LVProxyTask::downloadedOffset() const {
    std::lock_guard lock(fileLock_);
    return cacheOffset_ + cacheLength_;
}
ProxyTaskState LVProxyTask::taskState() const {
    std::lock_guard lock(fileLock_);
    return taskState_;
}
std::int64_t LVProxyTask::fileLength() const {
    std::lock_guard lock(fileLock_);
    return fileLength_;
}
std::int64_t LVProxyTask::cacheOffset() const {
    std::lock_guard lock(fileLock_);
    return cacheOffset_;
}
std::int64_t LVProxyTask::cacheLength() const {
    std::lock_guard lock(fileLock_);
    return cacheLength_;
}
std::int64_t LVProxyTask::cachedEnd() const {
    std::lock_guard lock(fileLock_);
    return cacheOffset_ + cacheLength_;
}
std::int64_t LVProxyTask::readingOffset() const {
    std::lock_guard lock(fileLock_);
    return readingOffset_;
}

int LVProxyTask::fileDescriptorFor(std::int64_t offset, std::int64_t length, std::int64_t& fileOffset) {
    std::lock_guard lock(fileLock_);
    // Cached bytes never change, whether the download goes on or not.
    int fd = cacheFile_->duplicateRange(cacheOffset_, cacheLength_, offset, length, fileOffset);
    if (fd >= 0) readingOffset_ = fileOffset + length;  // served, as a read of the range would have
    return fd;
}

std::string LVProxyTask::cacheFilePath() const {
    std::lock_guard lock(fileLock_);
    return cacheFilePath_;
}
bool LVProxyTask::hasSession() const {
    std::lock_guard lock(fileLock_);
    return urlSession_ != nullptr;
}

// ---- life cycle ----

void LVProxyTask::resetTask() {
    std::unique_ptr<URLSession> session;
    URLSessionTaskRef task;
    std::shared_ptr<RelayCacheFile::File> oldFile;
    {
        std::lock_guard lock(fileLock_);
        task = std::move(urlTask_);
        session = std::move(urlSession_);
        taskState_ = ProxyTaskState::Idle;
        lastCacheLength_ = 0;
        lastUpdateTime_.reset();
        fileLength_ = cacheOffset_ = cacheLength_ = readingOffset_ = 0;
        skipBytes_ = requestOffset_ = taskReceived_ = 0;
        oldFile = std::exchange(cacheFile_, std::make_shared<RelayCacheFile::File>());  // closed once no read holds it
        ++fileGeneration_;  // a trim under way gives up
        // Unlinked while still open, so that freeing its blocks and pages
        // (hundreds of megabytes) waits for the last close, off this thread.
        std::error_code ec;
        if (!cacheFilePath_.empty()) std::filesystem::remove(cacheFilePath_, ec);
    }
    if (oldFile) DispatchQueue::global().async([file = std::move(oldFile)]() mutable { file.reset(); });
    readers_.notify();  // a blocked read ends with nil
    if (task) task->cancel();
    if (session) {
        session.reset();  // outside the lock: it waits for a callback in flight
        // Its transfer thread has ended: what it gathered goes with it.
        dropStaged();
        stagedFor_ = nullptr;
    }
}

void LVProxyTask::createTempFile() {
    ++fileGeneration_;
    cacheFilePath_ = LVDataCenter::ourCachePath() + "/" + RelayCacheFile::newName("download", ".tmp");
    cacheFile_ = std::make_shared<RelayCacheFile::File>();
    if (!cacheFile_->create(cacheFilePath_))
        Log::warning(kTag, "window %lld: no cache file %s", static_cast<long long>(taskIndex_), cacheFilePath_.c_str());
}

void LVProxyTask::createUrlTaskWithOffset(std::int64_t offset) {
    auto m = owner();
    if (!m) return;
    auto request = m->windowRequest();
    if (!request) return;
    if (urlTask_) urlTask_->cancel();
    urlTask_.reset();
    if (offset > 0) {
        request->setValue(fileLength_ < 1 ? "bytes=" + std::to_string(offset) + "-"
                                          : "bytes=" + std::to_string(offset) + "-" + std::to_string(fileLength_ - 1),
                          "Range");
    }
    request->setValue(m->sessionID(), "X-Playback-Session-Id");
    if (auto agent = LVHLSManager::webViewUserAgent()) request->setValue(*agent, "User-Agent");
    requestOffset_ = offset;
    skipBytes_ = 0;
    taskReceived_ = 0;
    requestWasSuspended_ = false;
    urlTask_ = urlSession_->dataTaskWithRequest(*request);
    const URLSessionTask* task = urlTask_.get();
    // The session, and with it the transfer thread, ends before this window.
    urlTask_->setBodySink([this, task](const std::uint8_t* data, std::size_t size) { return takeBody(task, data, size); },
                          [this, task](bool ending) { return flushBody(task, ending); });
}

void LVProxyTask::startTask() {
    std::lock_guard lock(fileLock_);
    if (fileLength_ > 0 && cacheOffset_ + cacheLength_ >= fileLength_) return;
    if (urlTask_) {
        if (urlTask_->state() == URLSessionTask::State::Suspended) {
            urlTask_->resume();
            taskState_ = ProxyTaskState::Downloading;
        }
        return;
    }
    if (!urlSession_) {
        createTempFile();
        urlSession_ = std::make_unique<URLSession>(URLSessionConfiguration::defaultSessionConfiguration(), this,
                                                   URLSession::mainQueue());
        createUrlTaskWithOffset(cacheOffset_);
    } else {
        createUrlTaskWithOffset(cacheOffset_ + cacheLength_);
    }
    if (urlTask_) urlTask_->resume();
}

void LVProxyTask::pauseTask() {
    std::lock_guard lock(fileLock_);
    taskState_ = ProxyTaskState::Paused;
    if (urlTask_) {
        urlTask_->suspend();
        requestWasSuspended_ = true;
    }
    readers_.notify();  // a read waiting near the front stops waiting
}

// ---- session delegate (main loop) ----

void LVProxyTask::didReceiveResponse(URLSession&, URLSessionTask& task, const URLResponse& response,
                                     DispositionHandler completionHandler) {
    LVProxyManagerDelegate* delegate = nullptr;
    bool first = false;
    {
        std::lock_guard lock(fileLock_);
        if (!urlTask_ || urlTask_.get() != &task) {
            completionHandler(URLSessionResponseDisposition::Cancel);
            return;
        }
        if (response.statusCode >= 400) {
            // An error page is not the medium: nothing of it is cached.
            Error e = makeURLError(URLErrorCode::BadServerResponse);
            e.description += " (HTTP " + std::to_string(response.statusCode) + ")";
            urlTask_.reset();
            completionHandler(URLSessionResponseDisposition::Cancel);
            taskState_ = ProxyTaskState::Failed;
            readers_.notify();
            fail(e);
            return;
        }
        // A whole-file answer to a ranged request starts at byte 0.
        skipBytes_ = response.statusCode == 206 ? 0 : requestOffset_;
        taskState_ = ProxyTaskState::Downloading;
        std::int64_t total = 0;
        if (const std::string* range = response.valueForHTTPHeaderField("Content-Range")) {
            std::size_t slash = range->rfind('/');
            if (slash != std::string::npos) total = number(range->substr(slash + 1));
        } else if (const std::string* len = response.valueForHTTPHeaderField("Content-Length")) {
            total = number(*len);
        }
        if (total > 0) fileLength_ = total;
        else if (fileLength_ <= 0 && response.expectedContentLength > 0) fileLength_ = response.expectedContentLength;
        auto m = owner();
        // Later ranges go where this answer came from.
        if (m && !response.url.empty()) m->setFinalUrl(response.url);
        if (m && m->fileLength() == 0) {
            m->setFileLength(fileLength_);
            first = true;
            delegate = m->delegate();
        }
    }
    completionHandler(URLSessionResponseDisposition::Allow);
    if (first && delegate) delegate->ProxyTaskDidReceiveResponse(*this);
}

// Transfer thread: the body goes into the cache file here, so the main loop
// neither copies nor writes it (it hears only how much came, didWriteData).
// libcurl hands the body over in pieces of 16 KiB or so; a write of each
// into the page cache cost several times the copy, so the pieces are
// gathered and written a block at a time, each write ending on a block
// boundary of the file, and whatever is gathered when the transfer waits
// for more (flushBody). The transfer thread is the only writer.
bool LVProxyTask::takeBody(const URLSessionTask* task, const std::uint8_t* data, std::size_t size) {
    std::size_t from = 0;
    std::int64_t stored = 0;
    {
        std::lock_guard lock(fileLock_);
        if (!urlSession_ || urlTask_.get() != task) {  // given up: dropped
            dropStaged();
            return true;
        }
        taskReceived_ += static_cast<std::int64_t>(size);
        if (skipBytes_ > 0) {
            std::size_t drop = static_cast<std::size_t>(std::min<std::int64_t>(skipBytes_, static_cast<std::int64_t>(size)));
            skipBytes_ -= static_cast<std::int64_t>(drop);
            from = drop;
        }
        stored = cacheLength_;
    }
    if (stagedFor_ != task) {
        dropStaged();  // an earlier request's bytes, never stored: asked for again
        stagedFor_ = task;
    }
    if (from == size) return true;
    if (staged_.empty() && size - from >= kStageBlock) return storeStaged(task, data + from, size - from);
    if (staged_.capacity() < kStageBlock + kStageSlack) staged_.reserve(kStageBlock + kStageSlack);
    staged_.insert(staged_.end(), data + from, data + size);
    const auto block = static_cast<std::int64_t>(kStageBlock);
    const std::int64_t boundary = (stored + static_cast<std::int64_t>(staged_.size())) / block * block;
    if (boundary <= stored) return true;
    return storeStaged(task, staged_.data(), static_cast<std::size_t>(boundary - stored));
}

bool LVProxyTask::flushBody(const URLSessionTask* task, bool ending) {
    if (stagedFor_ != task || staged_.empty()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (!stagedSince_) stagedSince_ = now;
    // From a slow origin the transfer waits after each piece: the pieces are
    // stored together unless a reader waits for them, they have waited long
    // enough (the engine comes back within its report delay) or the
    // transfer ends.
    if (!ending && now - *stagedSince_ < kStageDelay) {
        std::int64_t end = 0;
        {
            std::lock_guard lock(fileLock_);
            end = cacheOffset_ + cacheLength_ + static_cast<std::int64_t>(staged_.size());
        }
        if (!readers_.awaited(end)) return true;
    }
    storeStaged(task, staged_.data(), staged_.size());
    return false;
}

// Transfer thread. The write goes without fileLock: readers check the
// window and the trim copies meanwhile, instead of waiting for the write
// (and the writer for the wake-up of a reader blocked on the lock).
// `data` is either the start of staged_ (whose stored bytes then leave it)
// or a piece of libcurl's own.
bool LVProxyTask::storeStaged(const URLSessionTask* task, const std::uint8_t* data, std::size_t size) {
    const bool fromStage = !staged_.empty() && data == staged_.data();
    std::optional<Error> failure;
    std::shared_ptr<RelayCacheFile::File> file;
    std::int64_t readTo = 0;
    {
        std::lock_guard lock(fileLock_);
        if (!urlSession_ || urlTask_.get() != task) {
            dropStaged();
            return true;
        }
        file = cacheFile_;
    }
    int error = 0;
    std::size_t written = file->append(data, size, &error);
    {
        std::lock_guard lock(fileLock_);
        if (!urlSession_ || urlTask_.get() != task) {  // reset meanwhile
            dropStaged();
            return true;
        }
        if (cacheFile_ != file && written > 0) {
            // A trim moved the window onto its copy while this write went to
            // the old file, past what the copy took: the bytes go again.
            error = 0;
            written = cacheFile_->append(data, written, &error);
        }
        cacheLength_ += static_cast<std::int64_t>(written);  // what was written is in place
        readers_.notifyAppended(cacheOffset_ + cacheLength_);
        if (written != size) {
            // A write fell short (a full disk): the window fails with the
            // error instead of going on at wrong offsets.
            failure = RelayCacheFile::writeError(error);
        } else if (fileLength_ <= 0 && cacheLength_ >= kSmallestCap) {
            // Without a length nothing is read before the end, so nothing
            // trims: a medium without an end (a radio stream) stops at the cap.
            auto m = owner();
            if (cacheLength_ >= (m ? m->maxCacheFileSize() : kSmallestCap)) {
                failure = makeURLError(URLErrorCode::DataLengthExceedsMaximum);
                failure->description += ": a medium without a length reached the cache's cap";
            }
        }
        if (!failure) {
            if (fromStage) staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(size));
            if (staged_.empty()) stagedSince_.reset();
            file = cacheFile_;
            readTo = readingOffset_;
        } else {
            Log::warning(kTag, "window %lld: %s", static_cast<long long>(taskIndex_), failure->description.c_str());
            urlTask_->cancel();
            urlTask_.reset();
            taskState_ = ProxyTaskState::Failed;
            readers_.notify();
        }
    }
    if (!failure) {
        // The pages of what the readers passed make room for the next appends.
        file->releaseBelow(readTo);
        return true;
    }
    dropStaged();
    std::weak_ptr<LVProxyTask> weak = weak_from_this();
    dispatchMainAsync([weak, e = *failure] {
        auto self = weak.lock();
        auto m = self ? self->owner() : nullptr;
        if (LVProxyManagerDelegate* d = m ? m->delegate() : nullptr) {
            d->ProxyTaskBpsUpdated(0);
            d->ProxyTaskDidFailWithError(*self, e);
        }
    });
    return false;
}

void LVProxyTask::didWriteData(URLSession&, URLSessionTask& task, std::int64_t) {
    std::int64_t downloaded, total;
    bool suspended = false;
    std::optional<std::uint64_t> bps;
    {
        std::lock_guard lock(fileLock_);
        if (!urlSession_ || urlTask_.get() != &task) return;
        bps = updateDataBitRate();
        if (shouldSuspendDownloading()) {
            urlTask_->suspend();
            requestWasSuspended_ = true;
            taskState_ = ProxyTaskState::Paused;
            suspended = true;
            readers_.notify();
        }
        downloaded = cacheOffset_ + cacheLength_;
        total = fileLength_;
    }
    auto m = owner();
    LVProxyManagerDelegate* d = m ? m->delegate() : nullptr;
    if (d && bps) d->ProxyTaskBpsUpdated(*bps);
    if (d && suspended) d->ProxyTaskBpsUpdated(0);
    if (d) d->ProxyTaskDownloaded(downloaded, total);
}

void LVProxyTask::didCompleteWithError(URLSession&, URLSessionTask& task, const std::optional<Error>& error) {
    auto m = owner();
    LVProxyManagerDelegate* d = m ? m->delegate() : nullptr;
    bool failed = false;
    {
        std::lock_guard lock(fileLock_);
        if (urlTask_.get() != &task) return;  // a request given up for a newer one
        urlTask_.reset();
        if (!urlSession_) return;
        const std::int64_t downloaded = cacheOffset_ + cacheLength_;
        const bool whole = fileLength_ > 0 && downloaded >= fileLength_;
        if (error) {
            if (taskState_ == ProxyTaskState::Paused || error->code == URLErrorCode::Cancelled) return;
            if (requestWasSuspended_ && !whole) {
                // An error of the pause, seen after the resumption: not
                // reported; the download goes on from downloadedOffset.
                Log::info(kTag, "window %lld: the paused request failed (%s); asking again at %lld",
                          static_cast<long long>(taskIndex_), error->description.c_str(),
                          static_cast<long long>(downloaded));
                createUrlTaskWithOffset(downloaded);
                if (urlTask_) urlTask_->resume();
                return;
            }
            failed = true;
        }
        if (failed) {
            taskState_ = ProxyTaskState::Failed;
        } else {
            taskState_ = ProxyTaskState::Finished;
            if (fileLength_ <= 0) {
                fileLength_ = downloaded;
                if (m) m->setFileLength(fileLength_);
            }
        }
        readers_.notify();
    }
    if (failed) {
        Log::info(kTag, "window %lld failed: %s", static_cast<long long>(taskIndex_), error->description.c_str());
        if (d) d->ProxyTaskDidFailWithError(*this, *error);
    } else if (d) {
        d->ProxyTaskDidComplete(*this);
    }
}

void LVProxyTask::fail(const Error& error) {
    auto m = owner();
    if (LVProxyManagerDelegate* d = m ? m->delegate() : nullptr) d->ProxyTaskDidFailWithError(*this, error);
}

std::optional<std::uint64_t> LVProxyTask::updateDataBitRate() {
    auto now = std::chrono::steady_clock::now();
    if (!lastUpdateTime_) {
        lastUpdateTime_ = now;
        return std::nullopt;
    }
    double elapsed = std::chrono::duration<double>(now - *lastUpdateTime_).count();
    if (elapsed < 1.0) return std::nullopt;
    lastUpdateTime_ = now;
    std::uint64_t bps = cacheOffset_ + cacheLength_ >= fileLength_ && fileLength_ > 0
                            ? 0
                            : static_cast<std::uint64_t>(static_cast<double>(taskReceived_ - lastCacheLength_) / elapsed);
    lastCacheLength_ = taskReceived_;
    return bps;
}

bool LVProxyTask::shouldSuspendDownloading() const {
    return cacheLength_ - readingOffset_ > kSuspendUnread && fileLength_ - (cacheOffset_ + cacheLength_) > kSuspendLeft;
}

bool LVProxyTask::shouldResumeDownloading() const { return cacheLength_ - readingOffset_ < kResumeUnread; }

// ---- the cache file ----

std::optional<std::size_t> LVProxyTask::readCachedData(std::int64_t offset, std::uint8_t* buffer, std::size_t length,
                                                      std::int64_t& cut, int socket) {
    std::shared_ptr<RelayCacheFile::File> file;
    std::int64_t relative = 0;
    std::size_t n = 0;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(fileLock_);
        relative = offset - cacheOffset_;
        if (relative < 0) return std::nullopt;
        n = static_cast<std::size_t>(std::clamp<std::int64_t>(cacheLength_ - relative, 0, static_cast<std::int64_t>(length)));
        file = cacheFile_;
        generation = fileGeneration_;
    }
    // Without the lock, so the download goes on appending: bytes below the
    // cached length never change, and a trim or a reset replaces the file
    // object this read holds instead of closing it.
    std::size_t got = n == 0 ? 0 : socket >= 0 ? file->sendTo(socket, relative, n) : file->read(relative, buffer, n);
    bool resume = false;
    {
        std::lock_guard lock(fileLock_);
        if (fileGeneration_ != generation) return std::nullopt;  // reset meanwhile
        // A trim may have moved the window meanwhile.
        readingOffset_ = std::max<std::int64_t>(0, offset - cacheOffset_ + static_cast<std::int64_t>(got));
        // Past the cap the caller trims, once it has let go of fileLock: the
        // copy takes long, and the download's appends take that lock.
        auto m = cacheLength_ > kSmallestCap && !trimming_ ? owner() : nullptr;
        if (m && cacheLength_ > m->maxCacheFileSize()) {
            cut = static_cast<std::int64_t>(static_cast<double>(readingOffset_) * 0.9);
            trimming_ = cut > 0;
        }
        resume = taskState_ == ProxyTaskState::Paused && shouldResumeDownloading();
    }
    if (resume) {
        std::lock_guard lock(fileLock_);
        if (fileLength_ > 0 && cacheOffset_ + cacheLength_ >= fileLength_) {
            taskState_ = ProxyTaskState::Finished;  // nothing is left to fetch
        } else if (urlTask_) {
            urlTask_->resume();
        } else if (urlSession_) {
            createUrlTaskWithOffset(cacheOffset_ + cacheLength_);
            if (urlTask_) urlTask_->resume();
        }
        if (taskState_ != ProxyTaskState::Finished) taskState_ = ProxyTaskState::Downloading;
    }
    return got;
}

// Not under fileLock, with trimming_ set: the copy runs without the lock,
// which only the last bytes and the swap take.
void LVProxyTask::cutTempFileBySize(std::int64_t cut) {
    std::string path;
    std::uint64_t generation;
    {
        std::lock_guard lock(fileLock_);
        path = cacheFilePath_;
        generation = fileGeneration_;
    }
    // Each window trims through a file of its own.
    bool done = RelayCacheFile::trimFront(
        fileLock_, path, cut, [this] { return cacheLength_; }, [&] { return fileGeneration_ == generation; },
        [&] {
            // The copy took the file's place: the open one is the old, deleted file.
            auto trimmed = std::make_shared<RelayCacheFile::File>();
            if (!trimmed->reopen(cacheFilePath_))
                Log::warning(kTag, "window %lld: the trimmed cache file cannot be opened", static_cast<long long>(taskIndex_));
            cacheFile_ = trimmed;  // a read under way finishes on the old one
            cacheOffset_ += cut;
            cacheLength_ -= cut;
            readingOffset_ = std::max<std::int64_t>(0, readingOffset_ - cut);
        });
    std::lock_guard lock(fileLock_);
    trimming_ = false;
    if (done)
        Log::debug(kTag, "window %lld trimmed by %lld bytes", static_cast<long long>(taskIndex_), static_cast<long long>(cut));
    else if (fileGeneration_ == generation)
        Log::warning(kTag, "window %lld: the cache file could not be trimmed", static_cast<long long>(taskIndex_));
}

// ---- reading ----

std::optional<Data> LVProxyTask::readDataWithOffset(std::int64_t offset, std::int64_t length) {
    // A buffer of no more than the medium has left.
    return RelayCacheFile::readIntoData(std::clamp<std::int64_t>(fileLength() - offset, 0, std::max<std::int64_t>(length, 0)),
                                        [&](std::uint8_t* b, std::size_t n) { return readWithOffset(offset, b, n); });
}

std::optional<std::size_t> LVProxyTask::readWithOffset(std::int64_t offset, std::uint8_t* buffer, std::size_t length,
                                                       bool gather) {
    return readOrSend(offset, buffer, length, gather, -1);
}

std::int64_t LVProxyTask::sendWithOffset(std::int64_t offset, std::int64_t length, int socket) {
    return RelayCacheFile::sendInPieces(offset, length, cachedEnd(), [&](std::int64_t at, std::size_t want, bool first) {
        return readOrSend(at, nullptr, want, !first, socket);
    });
}

std::optional<std::size_t> LVProxyTask::readOrSend(std::int64_t offset, std::uint8_t* buffer, std::size_t length,
                                                   bool gather, int socket) {
    using Steady = std::chrono::steady_clock;
    constexpr auto kPoll = std::chrono::milliseconds(100);
    const auto start = Steady::now();
    std::uint64_t seen = readers_.count();  // before the checks: no append slips between check and wait
    bool cached = false, nearFront = false;
    {
        std::lock_guard lock(fileLock_);
        if (offset >= fileLength_ || offset < cacheOffset_) return std::nullopt;
        length = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(length), fileLength_ - offset));
        std::int64_t relative = offset - cacheOffset_;
        cached = relative < cacheLength_;
        nearFront = cached && cacheLength_ - relative < kNearFront && taskState_ == ProxyTaskState::Downloading;
    }
    if (cached) {
        // Near the download front the read waits first, so that the download
        // keeps ahead: at most 0.1 s, and no longer than until the read can be
        // answered in full or the download stops.
        for (const auto until = start + kPoll; nearFront && Steady::now() < until;) {
            seen = readers_.waitUntil(seen, until, offset + static_cast<std::int64_t>(length));
            std::lock_guard lock(fileLock_);
            nearFront = urlSession_ && taskState_ == ProxyTaskState::Downloading &&
                        cacheLength_ - (offset - cacheOffset_) < static_cast<std::int64_t>(length);
        }
        std::int64_t cut = 0;
        std::optional<std::size_t> got = readCachedData(offset, buffer, length, cut, socket);
        if (cut > 0) cutTempFileBySize(cut);
        return got;
    }
    // Polls of 0.1 s, 15 s in all; an append, the end of the download or a
    // reset ends a poll early.
    const auto deadline = start + kReadPolls * kPoll;
    // With `gather`, appends that do not reach the read's end let it wait on
    // to the end of its poll.
    const std::int64_t need = offset + (gather ? static_cast<std::int64_t>(length) : 1);
    for (auto now = start; now < deadline; now = Steady::now()) {
        seen = readers_.waitUntil(seen, std::min(deadline, now + kPoll), need);
        bool arrived = false;
        {
            std::lock_guard lock(fileLock_);
            if (!urlSession_) return std::nullopt;
            // The trim may have moved the window meanwhile.
            std::int64_t rel = offset - cacheOffset_;
            if (rel < 0) return std::nullopt;
            arrived = cacheLength_ > rel;
        }
        if (arrived) {
            std::int64_t cut = 0;
            std::optional<std::size_t> got = readCachedData(offset, buffer, length, cut, socket);
            if (cut > 0) cutTempFileBySize(cut);
            return got;
        }
    }
    Log::info(kTag, "window %lld: no data at %lld within 15 s", static_cast<long long>(taskIndex_),
              static_cast<long long>(offset));
    return std::size_t{0};
}

// ---- references ----

void LVProxyTask::AddReference() { ++referCount_; }

void LVProxyTask::Release() {
    if (--referCount_ != 0) return;
    std::uint64_t release = ++releases_;
    // The closure keeps the window alive until the check.
    auto self = shared_from_this();
    RunLoop::main().schedule(seconds(5), [self, release] {
        if (self->referCount_ != 0 || self->releases_ != release) return;
        self->resetTask();
        if (auto m = self->owner()) m->removeTask(self);
    });
}

} // namespace lv
