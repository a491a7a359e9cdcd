#include "server/LVHLSFileTask.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLError.h"
#include "server/LVHLSManager.h"
#include "server/RelayCacheFile.h"
#include "shell/LVDataCenter.h"

namespace lv {
namespace {

constexpr const char* kTag = "hls.file";

std::mutex& sleepLock() {
    static std::mutex m;
    return m;
}
std::function<void(Duration)>& sleeper() {
    static std::function<void(Duration)> s;
    return s;
}

} // namespace

void LVHLSFileTask::setSleep(std::function<void(Duration)> sleep) {
    std::lock_guard lock(sleepLock());
    sleeper() = std::move(sleep);
}

static DispatchQueue& windowQueue() {
    static DispatchQueue queue("com.lumivo.hls.file-task");
    return queue;
}

LVHLSFileTask::LVHLSFileTask(LVHLSManager* manager)
    : manager_(manager), managerRef_(manager ? manager->weak_from_this() : std::weak_ptr<LVHLSManager>()),
      taskQueue_(windowQueue()) {
    cancelTask();
}

LVHLSFileTask::~LVHLSFileTask() {
    std::unique_ptr<URLSession> session;
    {
        std::lock_guard lock(fileLock_);
        session = std::move(urlSession_);
    }
    session.reset();
    std::error_code ec;
    if (!cacheFilePath_.empty()) std::filesystem::remove(cacheFilePath_, ec);
}

std::shared_ptr<LVHLSManager> LVHLSFileTask::owner() const {
    auto m = managerRef_.lock();
    return m && LVHLSManager::currentInstance(m.get()) ? m : nullptr;
}

void LVHLSFileTask::onQueue(const std::function<void()>& f) { taskQueue_.sync(f); }

template <class F>
void LVHLSFileTask::toDelegate(F f) {
    std::weak_ptr<LVHLSFileTask> weak = weak_from_this();
    dispatchMainAsync([weak, f] {
        auto self = weak.lock();
        auto manager = self ? self->owner() : nullptr;
        if (!self || !manager) return;
        if (LVHLSManagerDelegate* d = manager->delegate()) f(*d, *self);
    });
}

HLSFileTaskState LVHLSFileTask::taskState() const {
    std::lock_guard lock(fileLock_);
    return taskState_;
}
std::int64_t LVHLSFileTask::firstSegment() const {
    std::lock_guard lock(fileLock_);
    return firstSegment_;
}
void LVHLSFileTask::setFirstSegment(std::int64_t s) {
    std::lock_guard lock(fileLock_);
    firstSegment_ = s;
}
std::int64_t LVHLSFileTask::cacheOffset() const {
    std::lock_guard lock(fileLock_);
    return cacheOffset_;
}
void LVHLSFileTask::setCacheOffset(std::int64_t o) {
    std::lock_guard lock(fileLock_);
    cacheOffset_ = o;
}
std::int64_t LVHLSFileTask::cacheLength() const {
    std::lock_guard lock(fileLock_);
    return cacheLength_;
}
std::int64_t LVHLSFileTask::cachedEnd() const {
    std::lock_guard lock(fileLock_);
    return cacheOffset_ + cacheLength_;
}
std::int64_t LVHLSFileTask::readingOffset() const {
    std::lock_guard lock(fileLock_);
    return readingOffset_;
}
std::int64_t LVHLSFileTask::currentSegment() const {
    std::lock_guard lock(fileLock_);
    return currentSegment_;
}
std::optional<std::string> LVHLSFileTask::taskFile() const {
    std::lock_guard lock(fileLock_);
    return taskFile_;
}
void LVHLSFileTask::setTaskFile(std::optional<std::string> path) {
    std::lock_guard lock(fileLock_);
    taskFile_ = std::move(path);
}

int LVHLSFileTask::fileDescriptorFor(std::int64_t offset, std::int64_t length, std::int64_t& fileOffset) {
    std::lock_guard lock(fileLock_);
    int fd = taskState_ == HLSFileTaskState::Finished
                 ? cacheFile_.duplicateRange(cacheOffset_, cacheLength_, offset, length, fileOffset)
                 : -1;
    if (fd >= 0) readingOffset_ = fileOffset + length;  // served, as a read of the range would have
    return fd;
}

std::string LVHLSFileTask::cacheFilePath() const {
    std::lock_guard lock(fileLock_);
    return cacheFilePath_;
}
bool LVHLSFileTask::hasSession() const {
    std::lock_guard lock(fileLock_);
    return urlSession_ != nullptr;
}

// ---- life cycle ----

void LVHLSFileTask::cancelTask() { onQueue([this] { _cancelTask(); }); }
void LVHLSFileTask::resumeTask() { onQueue([this] { _resumeTask(); }); }
void LVHLSFileTask::downloadSegment(std::int64_t index) { onQueue([&] { _downloadSegment(index, false); }); }

void LVHLSFileTask::pauseTask() {
    std::lock_guard lock(fileLock_);
    if (taskState_ == HLSFileTaskState::Downloading) taskState_ = HLSFileTaskState::Paused;
    readers_.notify();  // a paused window's read ends short
}

void LVHLSFileTask::_cancelTask() {
    std::unique_ptr<URLSession> session;
    URLSessionTaskRef task;
    {
        std::lock_guard lock(fileLock_);
        session = std::move(urlSession_);
        task = std::move(urlTask_);
        taskState_ = HLSFileTaskState::Idle;
        currentSegment_ = currentSegmentLength_ = currentFailedTimes_ = lastUpdateSize_ = 0;
        firstSegment_ = cacheOffset_ = cacheLength_ = readingOffset_ = segmentStart_ = 0;
        lastUpdateTime_ = std::chrono::steady_clock::now();
        cacheFile_.close();
        ++fileGeneration_;
        std::error_code ec;
        if (!cacheFilePath_.empty()) std::filesystem::remove(cacheFilePath_, ec);
    }
    readers_.notify();  // blocked reads see the session gone
    if (task) task->cancel();
    session.reset();
}

void LVHLSFileTask::createCacheFile() {
    ++fileGeneration_;
    if (taskFile_) {
        cacheFilePath_ = *taskFile_;
    } else {
        cacheFilePath_ = LVDataCenter::ourCachePath() + "/" + RelayCacheFile::newName("stream", ".ts");
    }
    if (!cacheFile_.create(cacheFilePath_))
        Log::warning(kTag, "window %lld: no cache file %s", static_cast<long long>(taskIndex()), cacheFilePath_.c_str());
}

void LVHLSFileTask::_resumeTask() {
    HLSFileTaskState state;
    {
        std::lock_guard lock(fileLock_);
        state = taskState_;
    }
    if (state == HLSFileTaskState::Downloading || state == HLSFileTaskState::Finished) return;
    if (auto m = owner()) m->pauseTasksExcept(this);
    std::int64_t from;
    {
        std::lock_guard lock(fileLock_);
        if (state == HLSFileTaskState::Paused || state == HLSFileTaskState::Failed) {
            from = currentSegment_;  // a failed window retries its current segment into the same file
        } else {
            createCacheFile();
            cacheLength_ = readingOffset_ = 0;
            from = firstSegment_;
        }
    }
    _downloadSegment(from, false);
}

void LVHLSFileTask::_downloadSegment(std::int64_t index, bool retry) {
    // What the manager holds is read first: its lock comes before fileLock.
    auto m = owner();
    if (!m) return;
    HLSSegmentList segments = m->segments();
    if (index < 0 || index >= static_cast<std::int64_t>(segments.size())) return;
    URLRequest request(segments[static_cast<std::size_t>(index)]->url, URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 15);
    if (auto u = m->mediaUrl()) request.setValue(*u, "Referer");
    request.setValue(m->sessionID(), "X-Playback-Session-Id");
    if (auto agent = LVHLSManager::webViewUserAgent()) request.setValue(*agent, "User-Agent");
    std::lock_guard lock(fileLock_);
    if (urlTask_) {
        // A download in flight is given up (a paused window resumed
        // mid-segment): its partial segment goes, so the file keeps whole
        // segments and every later offset stays where it belongs. Its bytes
        // still on their way are dropped, as they are no longer the task's.
        urlTask_->cancel();
        urlTask_.reset();
        cutCacheFileBySize(segmentStart_);
    }
    taskState_ = HLSFileTaskState::Downloading;
    currentSegmentLength_ = 0;
    if (!retry) currentFailedTimes_ = 0;
    currentSegment_ = index;
    segmentStart_ = cacheLength_;
    if (!urlSession_)
        urlSession_ = std::make_unique<URLSession>(URLSessionConfiguration::defaultSessionConfiguration(), this,
                                                   URLSession::mainQueue());
    urlTask_ = urlSession_->dataTaskWithRequest(request);
    const URLSessionTask* task = urlTask_.get();
    // The session, and with it the transfer thread, ends before this window.
    urlTask_->setBodySink([this, task](const std::uint8_t* data, std::size_t size) { return takeBody(task, data, size); },
                          [this, task](bool ending) { return flushBody(task, ending); });
    urlTask_->resume();
}

// ---- session delegate (main loop) ----

void LVHLSFileTask::didReceiveResponse(URLSession&, URLSessionTask& task, const URLResponse& response,
                                       DispositionHandler completionHandler) {
    auto m = owner();
    HLSSegmentList segments = m ? m->segments() : HLSSegmentList{};
    std::unique_lock lock(fileLock_);
    if (urlTask_.get() != &task || taskState_ != HLSFileTaskState::Downloading) {
        completionHandler(URLSessionResponseDisposition::Cancel);
        return;
    }
    if (response.statusCode >= 400) {
        // An error page is no segment: a failed try.
        lock.unlock();
        completionHandler(URLSessionResponseDisposition::Cancel);
        std::weak_ptr<LVHLSFileTask> weak = weak_from_this();
        // Held weakly: a freed task's address can come back as a new one's.
        std::weak_ptr<URLSessionTask> t = task.weak_from_this();
        taskQueue_.async([weak, t] {
            if (auto self = weak.lock()) self->segmentEnded(t, makeURLError(URLErrorCode::BadServerResponse));
        });
        return;
    }
    if (response.expectedContentLength > 0 && currentSegment_ < static_cast<std::int64_t>(segments.size()))
        m->setSegmentSize(*segments[static_cast<std::size_t>(currentSegment_)], response.expectedContentLength);
    lock.unlock();
    completionHandler(URLSessionResponseDisposition::Allow);
}

// Transfer thread: the segment's bytes go into the cache file here, so the
// main loop neither copies nor writes them, and no hop to the queue is made
// per chunk (the main loop hears only how much came, didWriteData). libcurl
// hands them over 16 KiB or so at a time: they are gathered and written a
// block at a time, and whatever is gathered when the transfer waits for more
// (flushBody).
bool LVHLSFileTask::takeBody(const URLSessionTask* task, const std::uint8_t* data, std::size_t size) {
    std::lock_guard lock(fileLock_);
    if (urlTask_.get() != task) return true;  // given up: dropped
    if (stagedFor_ != task) {
        staged_.clear();  // an earlier download's bytes, given up with it
        stagedSince_.reset();
        stagedFor_ = task;
    }
    currentSegmentLength_ += static_cast<std::int64_t>(size);
    if (staged_.empty() && size >= kStageBlock) return storeBody(data, size);
    if (staged_.capacity() < kStageBlock) staged_.reserve(kStageBlock + 256 * 1024);
    staged_.insert(staged_.end(), data, data + size);
    // A reader waiting for these bytes (the first of a body) has them at
    // once, not after the block.
    if (staged_.size() < kStageBlock &&
        !readers_.awaited(cacheOffset_ + cacheLength_ + static_cast<std::int64_t>(staged_.size())))
        return true;
    return storeBody(staged_.data(), staged_.size());
}

bool LVHLSFileTask::flushBody(const URLSessionTask* task, bool ending) {
    std::lock_guard lock(fileLock_);
    if (urlTask_.get() != task || stagedFor_ != task || staged_.empty()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (!stagedSince_) stagedSince_ = now;
    // From a slow origin the transfer waits after each piece: the pieces are
    // stored together unless a reader waits for them, they have waited long
    // enough or the transfer ends.
    if (!ending && now - *stagedSince_ < kStageDelay &&
        !readers_.awaited(cacheOffset_ + cacheLength_ + static_cast<std::int64_t>(staged_.size())))
        return true;
    storeBody(staged_.data(), staged_.size());
    return false;
}

bool LVHLSFileTask::storeBody(const std::uint8_t* data, std::size_t size) {
    const bool fromStage = !staged_.empty() && data == staged_.data();
    int error = 0;
    std::size_t written = cacheFile_.append(data, size, &error);
    cacheLength_ += static_cast<std::int64_t>(written);
    readers_.notifyAppended(cacheOffset_ + cacheLength_);
    if (fromStage) {
        staged_.clear();
        stagedSince_.reset();
    }
    if (written == size) {
        // The pages of what the reader passed make room for the next appends.
        cacheFile_.releaseBelow(readingOffset_);
        return true;
    }
    failWrite(error);
    return false;
}

void LVHLSFileTask::didWriteData(URLSession&, URLSessionTask& task, std::int64_t bytes) {
    std::optional<std::uint64_t> bps;
    {
        std::lock_guard lock(fileLock_);
        if (urlTask_.get() != &task) return;
        lastUpdateSize_ += bytes;
        auto now = std::chrono::steady_clock::now();
        double elapsed = lastUpdateTime_ ? std::chrono::duration<double>(now - *lastUpdateTime_).count() : 0;
        if (!lastUpdateTime_) lastUpdateTime_ = now;
        if (elapsed > 1.0) {
            bps = static_cast<std::uint64_t>(static_cast<double>(lastUpdateSize_) / elapsed);
            lastUpdateSize_ = 0;
            lastUpdateTime_ = now;
        }
    }
    if (bps) toDelegate([b = *bps](LVHLSManagerDelegate& d, LVHLSFileTask& t) { d.HLSFileTaskBpsUpdated(t, b); });
}

void LVHLSFileTask::didCompleteWithError(URLSession&, URLSessionTask& task, const std::optional<Error>& error) {
    std::weak_ptr<LVHLSFileTask> weak = weak_from_this();
    std::weak_ptr<URLSessionTask> t = task.weak_from_this();
    taskQueue_.async([weak, t, error] {
        if (auto self = weak.lock()) self->segmentEnded(t, error);
    });
}

void LVHLSFileTask::clearDataBitRate() {
    toDelegate([](LVHLSManagerDelegate& d, LVHLSFileTask& t) { d.HLSFileTaskBpsUpdated(t, 0); });
}

// On the queue, after the segment's appends.
void LVHLSFileTask::segmentEnded(const std::weak_ptr<URLSessionTask>& task, std::optional<Error> error) {
    auto m = owner();
    HLSSegmentList segments = m ? m->segments() : HLSSegmentList{};
    std::unique_lock lock(fileLock_);
    if (!urlTask_ || urlTask_ != task.lock()) return;  // a download given up or already handled
    urlTask_.reset();
    if (!urlSession_ || !m) return;
    const std::int64_t count = static_cast<std::int64_t>(segments.size());
    const std::int64_t index = currentSegment_;
    if (error) {
        if (error->code == URLErrorCode::Cancelled) return;
        // The file keeps whole segments: the partial one goes before the retry.
        cutCacheFileBySize(segmentStart_);
        clearDataBitRate();
        Log::info(kTag, "window %lld: segment %lld failed: %s", static_cast<long long>(taskIndex()),
                  static_cast<long long>(index + 1), error->description.c_str());
        if (currentFailedTimes_ > 2) {
            taskState_ = HLSFileTaskState::Failed;
            readers_.notify();
            toDelegate([n = index + 1, e = *error](LVHLSManagerDelegate& d, LVHLSFileTask& t) {
                d.HLSFileTaskSegmentDownloadFailed(t, n, e);
            });
            return;
        }
        ++currentFailedTimes_;
        lock.unlock();
        _downloadSegment(index, true);
        return;
    }
    if (index < count) {
        auto& r = segments[static_cast<std::size_t>(index)];
        r->downloaded = true;
        if (currentSegmentLength_ > 0 && currentSegmentLength_ != r->size) m->setSegmentSize(*r, currentSegmentLength_);
    }
    toDelegate([n = index + 1, count](LVHLSManagerDelegate& d, LVHLSFileTask& t) { d.HLSFileTask(t, n, count); });
    currentSegment_ = index + 1;
    if (currentSegment_ >= count) {
        taskState_ = HLSFileTaskState::Finished;
        readers_.notify();  // a read of the last bytes takes what is there
        toDelegate([](LVHLSManagerDelegate& d, LVHLSFileTask& t) { d.HLSFileTaskFinished(t); });
        return;
    }
    if (taskState_ != HLSFileTaskState::Downloading) return;  // paused meanwhile: stop at the boundary
    if (shouldSuspendDownloading()) {
        taskState_ = HLSFileTaskState::Paused;
        readers_.notify();
        clearDataBitRate();
        return;
    }
    std::int64_t next = currentSegment_;
    lock.unlock();
    _downloadSegment(next, false);
}

bool LVHLSFileTask::shouldSuspendDownloading() const { return !taskFile_ && cacheLength_ - readingOffset_ > kSuspendUnread; }

bool LVHLSFileTask::shouldResumeDownloading() const { return cacheLength_ - readingOffset_ < kResumeUnread; }

// ---- the cache file ----

// Under fileLock: a write fell short (a full disk). The window fails with the
// error instead of going on at wrong offsets; it keeps its whole segments
// and a later resumption retries the segment.
void LVHLSFileTask::failWrite(int error) {
    Error e = RelayCacheFile::writeError(error);
    Log::warning(kTag, "window %lld: %s", static_cast<long long>(taskIndex()), e.description.c_str());
    if (urlTask_) {
        urlTask_->cancel();
        urlTask_.reset();
    }
    cutCacheFileBySize(segmentStart_);
    taskState_ = HLSFileTaskState::Failed;
    readers_.notify();
    clearDataBitRate();
    toDelegate([n = currentSegment_ + 1, e](LVHLSManagerDelegate& d, LVHLSFileTask& t) {
        d.HLSFileTaskSegmentDownloadFailed(t, n, e);
    });
}

void LVHLSFileTask::cutCacheFileBySize(std::int64_t size) {
    std::lock_guard lock(fileLock_);
    if (size >= cacheLength_) return;
    ++fileGeneration_;  // a trim under way gives up: the tail it copies changed
    if (::truncate(cacheFilePath_.c_str(), static_cast<off_t>(size)) == 0) {
        cacheLength_ = size;
        cacheFile_.reopen(cacheFilePath_);  // its appends start again from the new end
    }
    readingOffset_ = std::min(readingOffset_, cacheLength_);
}

// On the reader's thread, not under fileLock: the copy runs without the
// lock (the download's appends take it), which only the last bytes and the
// swap take.
void LVHLSFileTask::cutReadedSegmentsInCache() {
    auto m = owner();
    if (!m) return;
    HLSSegmentList segments = m->segments();
    std::int64_t sum = 0, first;
    std::uint64_t generation;
    std::string path;
    {
        std::lock_guard lock(fileLock_);
        if (trimming_) return;
        const auto target = static_cast<std::int64_t>(static_cast<double>(readingOffset_) * 0.9);
        first = firstSegment_;
        while (first < currentSegment_ && first < static_cast<std::int64_t>(segments.size())) {
            std::int64_t size = segments[static_cast<std::size_t>(first)]->size;
            if (sum + size >= target) break;
            sum += size;
            ++first;
        }
        if (sum <= 0) return;
        trimming_ = true;
        generation = fileGeneration_;
        path = cacheFilePath_;
    }
    // Each window trims through a file of its own.
    bool done = RelayCacheFile::trimFront(
        fileLock_, path, sum, [this] { return cacheLength_; }, [&] { return fileGeneration_ == generation; },
        [&] {
            // The copy took the file's place: the open one is the old, deleted file.
            if (!cacheFile_.reopen(cacheFilePath_))
                Log::warning(kTag, "window %lld: the trimmed cache file cannot be opened", static_cast<long long>(taskIndex()));
            firstSegment_ = first;
            cacheOffset_ += sum;
            cacheLength_ -= sum;
            readingOffset_ = std::max<std::int64_t>(0, readingOffset_ - sum);
            segmentStart_ = std::max<std::int64_t>(0, segmentStart_ - sum);
        });
    std::lock_guard lock(fileLock_);
    trimming_ = false;
    if (!done && fileGeneration_ == generation)
        Log::warning(kTag, "window %lld: the cache file could not be trimmed", static_cast<long long>(taskIndex()));
}

// Under fileLock. `trim`: the read leaves the file past `cap` and more than
// half of it read; the caller checks the manager's cap (read outside
// fileLock) and trims on the queue once it has let go of fileLock (the
// queue's appends wait for that lock).
std::size_t LVHLSFileTask::readCacheDataFromOffset(std::int64_t offset, std::uint8_t* buffer, std::int64_t length,
                                                   std::int64_t cap, bool& trim) {
    std::lock_guard lock(fileLock_);
    std::int64_t want = std::max<std::int64_t>(0, std::min(length, cacheLength_ - offset));
    std::size_t got = cacheFile_.read(offset, buffer, static_cast<std::size_t>(want));
    if (static_cast<std::int64_t>(got) < want)
        Log::info(kTag, "short cache read: %zu of %lld", got, static_cast<long long>(want));
    trim = !taskFile_ && cacheLength_ > cap && readingOffset_ > cacheLength_ / 2;
    return got;
}

// ---- reading ----

std::optional<Data> LVHLSFileTask::readDataFromOffset(std::int64_t offset, std::int64_t length) {
    return RelayCacheFile::readIntoData(length,
                                        [&](std::uint8_t* b, std::size_t n) { return readFromOffset(offset, b, n); });
}

std::optional<std::size_t> LVHLSFileTask::readFromOffset(std::int64_t offset, std::uint8_t* buffer, std::size_t size) {
    return readOrSend(offset, buffer, size, -1);
}

std::int64_t LVHLSFileTask::sendFromOffset(std::int64_t offset, std::int64_t length, int socket) {
    return RelayCacheFile::sendInPieces(offset, length, cachedEnd(), [&](std::int64_t at, std::size_t want, bool) {
        return readOrSend(at, nullptr, want, socket);
    });
}

std::optional<std::size_t> LVHLSFileTask::readOrSend(std::int64_t offset, std::uint8_t* buffer, std::size_t size,
                                                     int socket) {
    auto length = static_cast<std::int64_t>(size);
    auto m = owner();
    if (!m || !m->fileMode()) return std::nullopt;
    const std::int64_t streamLength = m->streamLength();
    // The cap is never below the one for no free space: a file below that
    // needs no look at the free space (a statvfs) at every read.
    static const std::int64_t smallestCap = LVDataCenter::maxCacheFileSizeForFreeSpace(0);
    bool resume = false;
    {
        std::lock_guard lock(fileLock_);
        if (offset < cacheOffset_ || offset >= streamLength) return std::nullopt;
        // The last read of the stream asks for no more than is left.
        length = std::min(length, streamLength - offset);
        readingOffset_ = offset - cacheOffset_;
        resume = taskState_ == HLSFileTaskState::Paused && shouldResumeDownloading();
    }
    if (resume) {
        onQueue([this] {
            std::int64_t next;
            {
                std::lock_guard lock(fileLock_);
                if (taskState_ != HLSFileTaskState::Paused) return;
                next = currentSegment_;
            }
            _downloadSegment(next, false);
        });
        m->pauseTasksExcept(this);
    }
    std::function<void(Duration)> sleep;
    {
        std::lock_guard lock(sleepLock());
        sleep = sleeper();
    }
    using Steady = std::chrono::steady_clock;
    constexpr auto kCheck = std::chrono::milliseconds(100);
    const auto deadline = Steady::now() + kReadChecks * kCheck;
    std::uint64_t seen = readers_.count();  // before the checks: no append slips between check and wait
    std::optional<std::size_t> result;
    bool trim = false;
    int sendFd = -1;
    std::int64_t sendAt = 0, sendLength = 0;
    for (int check = 1;; ++check) {
        {
            std::lock_guard lock(fileLock_);
            std::int64_t rel = offset - cacheOffset_;  // a trim may have moved the window
            if (rel < 0) return std::nullopt;
            bool whole = cacheLength_ >= rel + length;
            if (whole || (taskState_ == HLSFileTaskState::Finished && cacheLength_ > rel)) {
                if (socket < 0) {
                    result = readCacheDataFromOffset(rel, buffer, length, smallestCap, trim);
                    break;
                }
                // The send goes without fileLock, so the download goes on
                // appending meanwhile: bytes below the cached length never
                // change, and a trim replaces the file, not the bytes this
                // descriptor of its own reads.
                std::int64_t want = std::max<std::int64_t>(0, std::min(length, cacheLength_ - rel));
                trim = !taskFile_ && cacheLength_ > smallestCap && readingOffset_ > cacheLength_ / 2;
                sendFd = cacheFile_.duplicate();
                sendAt = rel;
                sendLength = want;
                break;
            }
            // A paused window's reads wait for its resumption (bounded like
            // every wait): an empty result would end a body of known length.
            if (!urlSession_) {
                result = 0;
                break;
            }
        }
        // 150 checks 0.1 s apart, 15 s in all; without an injected sleep a
        // check comes early when bytes arrive or the window stops.
        const auto now = Steady::now();
        if (sleep ? check >= kReadChecks : now >= deadline) {
            Log::info(kTag, "window %lld: no data at %lld", static_cast<long long>(taskIndex()), static_cast<long long>(offset));
            return std::nullopt;
        }
        if (sleep) sleep(seconds(0.1));
        else seen = readers_.waitUntil(seen, std::min(deadline, now + kCheck), offset + static_cast<std::int64_t>(length));
    }
    if (socket >= 0) {
        result = sendFd < 0 ? 0 : RelayCacheFile::File::sendTo(sendFd, socket, sendAt, static_cast<std::size_t>(sendLength));
        if (sendFd >= 0) ::close(sendFd);
    }
    if (trim) {
        const std::int64_t cap = m->maxCacheFileSize();
        std::lock_guard lock(fileLock_);
        trim = cacheLength_ > cap && readingOffset_ > cacheLength_ / 2;
    }
    if (trim) cutReadedSegmentsInCache();
    std::lock_guard lock(fileLock_);
    if (*result > 0) {
        readingOffset_ = offset - cacheOffset_ + static_cast<std::int64_t>(*result);
    } else if (cacheOffset_ + readingOffset_ >= streamLength) {
        readingOffset_ = 0;
    }
    return result;
}

// ---- references ----

void LVHLSFileTask::AddReference() { ++referCount_; }

void LVHLSFileTask::Release() {
    if (--referCount_ != 0) return;
    std::uint64_t release = ++releases_;
    auto self = shared_from_this();  // alive until the check
    RunLoop::main().schedule(seconds(5), [self, release] {
        self->onQueue([&] {
            if (self->referCount_ != 0 || self->releases_ != release) return;
            self->_cancelTask();
            if (auto m = self->owner()) m->removeTask(self.get());
        });
    });
}

} // namespace lv
