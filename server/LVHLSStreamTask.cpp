#include "server/LVHLSStreamTask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLError.h"
#include "server/LVHLSManager.h"
#include "server/RelayCacheFile.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"

namespace lv {
namespace {

constexpr const char* kTag = "hls.stream";

std::mutex& classLock() {
    static std::mutex m;
    return m;
}

std::shared_ptr<LVHLSStreamTask>& slot() {
    static std::shared_ptr<LVHLSStreamTask> instance;
    return instance;
}

} // namespace

LVHLSStreamTask& LVHLSStreamTask::sharedInstance() { return *sharedRef(); }

std::shared_ptr<LVHLSStreamTask> LVHLSStreamTask::sharedRef() {
    std::lock_guard lock(classLock());
    auto& s = slot();
    if (!s) {
        RelayCacheFile::removeLeftoversOnce();
        s.reset(new LVHLSStreamTask());
    }
    return s;
}

std::shared_ptr<LVHLSStreamTask> LVHLSStreamTask::instance() {
    std::lock_guard lock(classLock());
    return slot();
}

void LVHLSStreamTask::removeInstance() {
    std::shared_ptr<LVHLSStreamTask> old;
    {
        std::lock_guard lock(classLock());
        old = std::move(slot());
    }
    if (old) old->resetTask();
}

LVHLSStreamTask::LVHLSStreamTask() { resetTask(); }

LVHLSStreamTask::~LVHLSStreamTask() { resetTask(); }

void LVHLSStreamTask::setFreeSpaceProvider(std::function<std::int64_t()> provider) {
    freeSpace_.setProvider(std::move(provider));
}

void LVHLSStreamTask::setSleep(std::function<void(Duration)> sleep) {
    std::lock_guard lock(configMutex_);
    sleep_ = std::move(sleep);
}

void LVHLSStreamTask::onQueue(const std::function<void()>& f) { taskQueue_.sync(f); }

void LVHLSStreamTask::report(std::function<void()> f) { dispatchMainAsync(std::move(f)); }

std::string LVHLSStreamTask::segmentPath(std::int64_t index) const {
    // Named by the relay, never by the server: one file per session and segment.
    auto manager = LVHLSManager::instance();
    std::string session = manager ? manager->sessionID() : "none";
    return LVDataCenter::ourCachePath() + "/hls_" + session + "_" + std::to_string(index) + ".ts";
}

bool LVHLSStreamTask::isLive() const {
    auto manager = LVHLSManager::instance();
    return manager && manager->workingMode() == HLSWorkingMode::Live;
}

LVHLSStreamTask::Snapshot LVHLSStreamTask::snapshot() {
    Snapshot s{};
    onQueue([&] {
        s = Snapshot{static_cast<std::int64_t>(taskSegments_.size()), firstSegment_, currentSegment_, readingSegment_,
                     readingSegmentOffset_, offsetInReadingSegment_, sessionSegment_, currentFailedTimes_,
                     urlSession_ != nullptr, urlTask_ != nullptr};
    });
    return s;
}

HLSSegmentList LVHLSStreamTask::taskSegments() {
    HLSSegmentList out;
    onQueue([&] { out = taskSegments_; });
    return out;
}

// ---- reset, cancel, start ----

void LVHLSStreamTask::resetTask() { onQueue([this] { _resetTask(); }); }
void LVHLSStreamTask::cancelTask() { onQueue([this] { _cancelTask(); }); }
void LVHLSStreamTask::startTask() { onQueue([this] { _startTask(); }); }
void LVHLSStreamTask::appendSegments(const HLSSegmentList& s) { onQueue([&] { _appendSegments(s); }); }
void LVHLSStreamTask::downloadCurrentSegment() { onQueue([this] { _downloadCurrentSegment(); }); }
void LVHLSStreamTask::onSegmentDownloaded(std::int64_t index) { onQueue([&] { _onSegmentDownloaded(index); }); }

void LVHLSStreamTask::_resetTask() {
    sessionSegment_ = -1;  // a reset ends the session, a pending seek with it
    _cancelTask();
    dropReadingFile();
    std::error_code ec;
    for (const auto& r : taskSegments_)
        if (r->downloaded && !r->fileName.empty())
            std::filesystem::remove(LVDataCenter::ourCachePath() + "/" + r->fileName, ec);
    taskSegments_.clear();
}

void LVHLSStreamTask::signalArrival() {
    {
        std::lock_guard lock(arrivalMutex_);
        ++arrivals_;
    }
    arrival_.notify_all();
}

void LVHLSStreamTask::_cancelTask() {
    if (sessionSegment_ >= 0) return;
    if (urlTask_) urlTask_->cancel();
    urlTask_.reset();
    urlSession_.reset();  // cancels its tasks; nothing of it is called afterwards
    signalArrival();  // waiting readers see the session gone
    dropReadingFile();
    for (const auto& r : taskSegments_) r->downloadStart.reset();
    state_ = HLSStreamTaskState::Idle;
    firstSegment_ = currentFailedTimes_ = currentSegment_ = readingSegment_ = 0;
    skippedLast_ = false;
    readToEnd_ = false;
    readingSegmentOffset_ = offsetInReadingSegment_ = 0;
    bpsBytes_ = 0;
    bpsSince_.reset();
}

void LVHLSStreamTask::_startTask() {
    if (state_ == HLSStreamTaskState::Downloading) return;
    if (sessionSegment_ >= 0) {
        readingSegment_ = sessionSegment_;
        sessionSegment_ = -1;
        readingSegmentOffset_ = offsetInReadingSegment_ = 0;
        refreshFreeSpace();
        if (systemFreeSpace_ < kEnoughFreeSpace && firstSegment_ + 10 < readingSegment_) clean();
    } else {
        refreshFreeSpace();
    }
    if (!urlSession_) {
        urlSession_ = std::make_unique<URLSession>(
            URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(taskQueue_.label()), nullptr,
            URLSession::onQueue(taskQueue_));
    }
    if (!urlTask_) {
        currentFailedTimes_ = 0;
        _downloadCurrentSegment();
    }
}

void LVHLSStreamTask::refreshFreeSpace() { systemFreeSpace_ = freeSpace_.freeBytes(); }

// ---- appending ----

void LVHLSStreamTask::_appendSegments(const HLSSegmentList& segments) {
    if (segments.empty()) return;
    if (taskSegments_.empty()) {
        taskSegments_ = segments;
        if (segmentsAddedBlock) report([b = segmentsAddedBlock, this] { b(this); });
        return;
    }
    std::size_t from = 0;
    const std::int64_t lastSequence = taskSegments_.back()->sequence;
    if (lastSequence >= 0 && segments.front()->sequence >= 0) {
        // By media sequence: the URLs of a live list may change at every
        // reload (rotating tokens) while the segments stay the same.
        while (from < segments.size() && segments[from]->sequence <= lastSequence) ++from;
        if (from >= segments.size()) return;  // nothing new
    } else {
        const std::string& last = taskSegments_.back()->url;
        for (std::size_t i = 0; i < segments.size(); ++i)
            if (segments[i]->url == last) from = i + 1;
        if (from >= segments.size() && from != 0) return;  // nothing new
    }
    for (std::size_t i = from; i < segments.size(); ++i) taskSegments_.push_back(segments[i]);
    // Only a task waiting for live segments moves on here: elsewhere the
    // record at currentSegment may not be on disk yet.
    if (state_ == HLSStreamTaskState::WaitingLive) _onSegmentDownloaded(currentSegment_);
}

// ---- downloading ----

void LVHLSStreamTask::_downloadCurrentSegment() {
    std::int64_t count = static_cast<std::int64_t>(taskSegments_.size());
    if (currentSegment_ >= count) {
        state_ = HLSStreamTaskState::Finished;
        return;
    }
    state_ = HLSStreamTaskState::Downloading;
    const std::int64_t index = currentSegment_;
    HLSSegmentRef record = taskSegments_[static_cast<std::size_t>(index)];
    std::error_code ec;
    if (record->downloaded && !record->fileName.empty() &&
        std::filesystem::exists(LVDataCenter::ourCachePath() + "/" + record->fileName, ec)) {
        if (segmentDownloadedBlock) report([b = segmentDownloadedBlock, this, index, count] { b(this, index + 1, count); });
        _onSegmentDownloaded(index);
        return;
    }
    if (!urlSession_) {
        urlSession_ = std::make_unique<URLSession>(
            URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(taskQueue_.label()), nullptr,
            URLSession::onQueue(taskQueue_));
    }
    URLRequest request(record->url, URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 15);
    if (auto m = LVHLSManager::instance()) {
        if (auto u = m->mediaUrl()) request.setValue(*u, "Referer");
        request.setValue(m->sessionID(), "X-Playback-Session-Id");
    }
    if (auto agent = LVHLSManager::webViewUserAgent()) request.setValue(*agent, "User-Agent");
    record->downloadStart = std::chrono::steady_clock::now();

    std::string path = segmentPath(index);
    // Weak: the task owns this completion, so a strong reference would keep
    // the task (and its curl handle) alive for good.
    auto holder = std::make_shared<std::weak_ptr<URLSessionTask>>();
    DownloadTaskHandlers h;
    h.progress = [this](std::int64_t written, std::int64_t, std::int64_t) {
        bpsBytes_ += written;
        auto now = std::chrono::steady_clock::now();
        if (!bpsSince_) {
            bpsSince_ = now;
            return;
        }
        double elapsed = std::chrono::duration<double>(now - *bpsSince_).count();
        if (elapsed > 1.0) {
            auto bps = static_cast<std::uint64_t>(static_cast<double>(bpsBytes_) / elapsed);
            if (taskBpsUpdateBlock) report([b = taskBpsUpdateBlock, this, bps] { b(this, bps); });
            bpsBytes_ = 0;
            bpsSince_ = now;
        }
    };
    h.destination = [record, path](const URLResponse& response) {
        if (response.statusCode >= 400) return std::string();  // an error page is not a segment
        if (response.expectedContentLength > 0) setSize(*record, response.expectedContentLength);
        record->fileName = std::filesystem::path(path).filename().string();
        return path;
    };
    h.completion = [this, index, holder, path](const URLResponse* response, const std::string& file,
                                                const std::optional<Error>& error) {
        std::optional<Error> e = error;
        if (!e && response && response->statusCode >= 400) e = makeURLError(URLErrorCode::BadServerResponse);
        if (!e && file.empty()) e = makeURLError(URLErrorCode::CannotCreateFile);
        segmentCompleted(index, holder->lock(), response, path, e);
    };
    urlTask_ = urlSession_->downloadTaskWithRequest(request, std::move(h));
    *holder = urlTask_;
    urlTask_->resume();
}

void LVHLSStreamTask::segmentCompleted(std::int64_t index, const URLSessionTaskRef& task, const URLResponse*,
                                       const std::string& path, std::optional<Error> error) {
    if (!task || task != urlTask_) return;  // a download given up by a seek or a cancel
    urlTask_.reset();
    dropReadingFile();  // the segment's file may have been replaced
    if (index >= static_cast<std::int64_t>(taskSegments_.size())) return;
    HLSSegmentRef record = taskSegments_[static_cast<std::size_t>(index)];
    record->downloadStart.reset();
    if (error) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        if (taskBpsUpdateBlock) report([b = taskBpsUpdateBlock, this] { b(this, 0); });
        bpsBytes_ = 0;
        bpsSince_.reset();
        if (error->code == URLErrorCode::Cancelled) return;
        Log::info(kTag, "segment %lld failed: %s", static_cast<long long>(index + 1), error->description.c_str());
        if (currentFailedTimes_++ <= 2) {
            _downloadCurrentSegment();
            return;
        }
        currentFailedTimes_ = 0;
        if (isLive() && !skippedLast_) {
            // A live segment may have expired before its turn: one is
            // skipped (an empty segment, read past) instead of ending the relay.
            Log::info(kTag, "live segment %lld skipped", static_cast<long long>(index + 1));
            skippedLast_ = true;
            record->size = 0;
            record->fileName.clear();
            _onSegmentDownloaded(index);
            return;
        }
        state_ = HLSStreamTaskState::Failed;
        if (segmentFailedBlock) report([b = segmentFailedBlock, this, e = *error] { b(this, e); });
        return;
    }
    skippedLast_ = false;
    RelayCacheFile::startWriteback(path);
    std::error_code ec;
    auto fileSize = static_cast<std::int64_t>(std::filesystem::file_size(path, ec));
    if (!ec && fileSize > 0 && fileSize != record->size) setSize(*record, fileSize);
    std::int64_t count = static_cast<std::int64_t>(taskSegments_.size());
    if (segmentDownloadedBlock) report([b = segmentDownloadedBlock, this, index, count] { b(this, index + 1, count); });
    _onSegmentDownloaded(index);
}

void LVHLSStreamTask::setSize(HLSSegmentRecord& record, std::int64_t size) {
    if (auto m = LVHLSManager::instance()) m->setSegmentSize(record, size);
    else record.size = size;
}

void LVHLSStreamTask::advance() {
    ++currentSegment_;
    currentFailedTimes_ = 0;
}

void LVHLSStreamTask::_onSegmentDownloaded(std::int64_t index) {
    std::int64_t count = static_cast<std::int64_t>(taskSegments_.size());
    if (index < 0 || index >= count) return;
    taskSegments_[static_cast<std::size_t>(index)]->downloaded = true;
    signalArrival();
    bool live = isLive();
    if (index == count - 1) {
        if (live) {
            state_ = HLSStreamTaskState::WaitingLive;
        } else {
            state_ = HLSStreamTaskState::Finished;
            if (taskFinishedBlock) report([b = taskFinishedBlock, this] { b(this); });
        }
        return;
    }
    if (currentSegment_ % 10 == 0) refreshFreeSpace();
    bool enough = systemFreeSpace_ > kEnoughFreeSpace - 1;
    if (live && firstSegment_ + 10 < readingSegment_) {
        clean();
        advance();
        if (enough) {
            _downloadCurrentSegment();
            return;
        }
    } else if (enough) {
        advance();
        _downloadCurrentSegment();
        return;
    } else {
        if (firstSegment_ + 10 < readingSegment_) clean();
        advance();
    }
    if (currentSegment_ - readingSegment_ < kAheadWhenShort) _downloadCurrentSegment();
    else state_ = HLSStreamTaskState::Paused;  // the cache is full: wait for the reader
}

void LVHLSStreamTask::clean() {
    bool live = isLive();
    std::int64_t end = readingSegment_ - (live ? 1 : 10);
    end = std::min<std::int64_t>(end, static_cast<std::int64_t>(taskSegments_.size()));
    if (end <= firstSegment_) return;
    dropReadingFile();
    std::error_code ec;
    for (std::int64_t i = firstSegment_; i < end; ++i) {
        auto& r = taskSegments_[static_cast<std::size_t>(i)];
        if (!r->fileName.empty()) std::filesystem::remove(LVDataCenter::ourCachePath() + "/" + r->fileName, ec);
        r->downloaded = false;
        if (live) {
            r->url.clear();
            r->size = 0;
            r->duration = 0;
            r->fileName.clear();
        }
    }
    firstSegment_ = end;
}

// ---- reading ----

std::int64_t LVHLSStreamTask::availableFromReading() {
    std::int64_t count = static_cast<std::int64_t>(taskSegments_.size());
    std::int64_t sum = 0;
    for (std::int64_t s = readingSegment_; s >= 0 && s < count && s <= currentSegment_; ++s) {
        const auto& r = taskSegments_[static_cast<std::size_t>(s)];
        if (!r->downloaded) break;
        sum += r->size - (s == readingSegment_ ? offsetInReadingSegment_ : 0);
        if (s == count - 1 && !isLive()) return INT64_MAX;  // the rest of the stream is there
    }
    return sum;
}

// On the queue: the reading position moves to `offset`; false when the
// offset cannot be mapped.
bool LVHLSStreamTask::mapOffset(std::int64_t offset) {
    std::int64_t position = readingSegmentOffset_ + offsetInReadingSegment_;
    if (offset == position) return true;
    std::int64_t count = static_cast<std::int64_t>(taskSegments_.size());
    std::int64_t seg = readingSegment_, start = readingSegmentOffset_;
    if (offset < readingSegmentOffset_) {
        while (start > offset) {
            --seg;
            if (seg < firstSegment_ || seg < 0 || seg >= count) return false;
            const auto& r = taskSegments_[static_cast<std::size_t>(seg)];
            std::int64_t size = r->size;
            if (size < 0 || (size == 0 && !r->downloaded)) return false;
            start -= size;
        }
        if (start < 0) return false;
    } else {
        if (readingSegment_ > currentSegment_) return false;
        for (;;) {
            if (seg < 0 || seg >= count || seg > currentSegment_) return false;
            const auto& r = taskSegments_[static_cast<std::size_t>(seg)];
            std::int64_t size = r->size;
            if (size < 0 || (size == 0 && !r->downloaded)) return false;  // a skipped segment is empty
            if (start + size > offset) break;
            start += size;
            ++seg;
        }
    }
    readingSegment_ = seg;
    readingSegmentOffset_ = start;
    offsetInReadingSegment_ = offset - start;
    return true;
}

std::optional<Data> LVHLSStreamTask::readDataFromOffset(std::int64_t offset, std::int64_t length) {
    return RelayCacheFile::readIntoData(length, [&](std::uint8_t* b, std::size_t n) { return read(offset, b, n); });
}

std::optional<Data> LVHLSStreamTask::readDataWithLength(std::int64_t length) {
    if (length < 0) return std::nullopt;
    return RelayCacheFile::readIntoData(length, [&](std::uint8_t* b, std::size_t n) { return read(std::nullopt, b, n); });
}

std::optional<std::size_t> LVHLSStreamTask::readFromOffset(std::int64_t offset, std::uint8_t* buffer, std::size_t length) {
    return read(offset, buffer, length, true);
}

// On the queue: the segment file of `r`, kept open from one read to the
// next (a 64 KiB read would otherwise open and close it every time).
const RelayCacheFile::File& LVHLSStreamTask::readingFile(const HLSSegmentRecord& r) {
    if (readingFileName_ != r.fileName || !readingFile_.isOpen()) {
        readingFileName_ = r.fileName;
        if (!readingFile_.openForReading(LVDataCenter::ourCachePath() + "/" + r.fileName)) readingFileName_.clear();
    }
    return readingFile_;
}

// On the queue, whenever a segment file is deleted or replaced.
void LVHLSStreamTask::dropReadingFile() {
    readingFile_.close();
    readingFileName_.clear();
}

bool LVHLSStreamTask::readIsPaced() const {
    return state_ != HLSStreamTaskState::Finished && readingSegment_ >= currentSegment_ - 2 &&
           readingSegment_ < static_cast<std::int64_t>(taskSegments_.size());
}

// On the queue: the read itself into `buffer`, from the reading position on,
// and the share of the pacing it owes (seconds; not positive: none).
std::size_t LVHLSStreamTask::readOnQueue(std::uint8_t* buffer, std::int64_t length, double& pause,
                                         std::vector<SendPiece>* pieces) {
    std::int64_t count = static_cast<std::int64_t>(taskSegments_.size());
    // The share of this read in the pacing, from the segment it starts in.
    pause = -1;
    if (readIsPaced()) {
        const auto& r = taskSegments_[static_cast<std::size_t>(readingSegment_)];
        std::int64_t size = r->size;
        pause = size > 0 && r->duration > 0 ? r->duration * static_cast<double>(length) / static_cast<double>(size) : 0.1;
        if (readingSegment_ == currentSegment_ - 1) pause *= 2;
    }
    bool crossed = false;
    std::int64_t got = 0;
    while (got < length && readingSegment_ < count) {
        const auto& r = taskSegments_[static_cast<std::size_t>(readingSegment_)];
        if (!r->downloaded) break;
        std::int64_t part = 0;  // a skipped segment gives none
        if (!r->fileName.empty() && !pieces) {
            part = static_cast<std::int64_t>(
                readingFile(*r).read(offsetInReadingSegment_, buffer + got, static_cast<std::size_t>(length - got)));
        } else if (!r->fileName.empty()) {
            int fd = readingFile(*r).duplicate();
            struct stat st {};
            std::int64_t size = fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
            part = std::clamp<std::int64_t>(size - offsetInReadingSegment_, 0, length - got);
            if (part > 0)
                pieces->push_back({fd, offsetInReadingSegment_, static_cast<std::size_t>(part), offsetInReadingSegment_ + part >= size});
            else if (fd >= 0) ::close(fd);
        }
        if (part == 0 && crossed && !r->fileName.empty()) break;  // a file that gives nothing (a skipped one is empty)
        got += part;
        offsetInReadingSegment_ += part;
        // A segment read to its end leaves the page cache, to make room for
        // the next downloads (a later read reads the disk); a sent piece
        // drops it once sent.
        if (part > 0 && !pieces && offsetInReadingSegment_ >= r->size) readingFile(*r).dropPages();
        if (got >= length) break;
        // This segment is read to its end: go on with the next one.
        readingSegmentOffset_ += r->size;
        offsetInReadingSegment_ = 0;
        ++readingSegment_;
        crossed = true;
    }
    if (crossed && state_ == HLSStreamTaskState::Paused && sessionSegment_ < 0 &&
        currentSegment_ - readingSegment_ <= kResumeAhead)
        _downloadCurrentSegment();
    return static_cast<std::size_t>(got);
}

std::optional<std::size_t> LVHLSStreamTask::sendFromOffset(std::int64_t offset, std::size_t length, int socket) {
    return read(offset, nullptr, length, true, socket);
}

std::optional<std::size_t> LVHLSStreamTask::read(std::optional<std::int64_t> offset, std::uint8_t* buffer,
                                                 std::size_t size, bool prompt, int socket) {
    std::vector<SendPiece> pieces;
    std::vector<SendPiece>* sending = socket >= 0 ? &pieces : nullptr;
    if (taskQueue_.isCurrent()) return std::nullopt;
    auto length = static_cast<std::int64_t>(size);
    std::lock_guard reading(readingLock_);
    std::function<void(Duration)> sleep;
    {
        std::lock_guard lock(configMutex_);
        sleep = sleep_;
    }
    const bool live = isLive();
    std::uint64_t seen;
    {
        std::lock_guard lock(arrivalMutex_);
        seen = arrivals_;
    }
    if (paceUntil_ && std::chrono::steady_clock::now() >= *paceUntil_) paceUntil_.reset();
    // Each step on the queue is a hand-off between threads: the steps that
    // belong together share one. With no pacing wait owed (or one that ends
    // at once, see below), the mapping, the checks and the read itself are
    // one step.
    const bool readAtOnce = !paceUntil_;
    bool owedNoMore = false;
    bool mapped = true, atEnd = false, enough = false, gone = false, done = false;
    std::size_t got = 0;
    double pause = -1;
    onQueue([&] {
        if (offset && !mapOffset(*offset)) {
            mapped = false;
            return;
        }
        std::int64_t count = static_cast<std::int64_t>(taskSegments_.size());
        atEnd = !live && (readingSegment_ >= count || readingSegment_ < firstSegment_);
        if (atEnd) return;
        // A paced read stays a small block, so that its pacing share, waited
        // out before the next read, stays short; any other read takes what is
        // there up to `size`, or a small block when little is.
        const std::int64_t available = availableFromReading();
        if (prompt)
            length = readIsPaced() ? std::min<std::int64_t>(length, static_cast<std::int64_t>(RelayCacheFile::kPromptRead))
                                   : static_cast<std::int64_t>(RelayCacheFile::promptReadSize(size, available));
        enough = available >= length;
        owedNoMore = paceUntil_ && (state_ == HLSStreamTaskState::Finished || !urlSession_ || !readIsPaced());
        if (enough && (readAtOnce || owedNoMore)) {
            got = readOnQueue(buffer, length, pause, sending);
            done = true;
        }
    });
    if (owedNoMore) paceUntil_.reset();
    if (!mapped) return std::nullopt;
    if (atEnd) {
        readToEnd_ = true;
        return 0;
    }

    if (!done) {
        // One poll: a second, or less when a segment arrives meanwhile.
        auto poll1s = [&] {
            if (sleep) {
                sleep(seconds(1));
                return;
            }
            std::unique_lock lock(arrivalMutex_);
            arrival_.wait_for(lock, std::chrono::seconds(1), [&] { return arrivals_ != seen; });
            seen = arrivals_;
        };
        for (int poll = 1; !enough; ++poll) {
            poll1s();
            if (poll >= kReadPolls) return std::nullopt;
            onQueue([&] {
                gone = !urlSession_;
                enough = availableFromReading() >= length;
            });
            if (gone) return std::nullopt;
        }

        // Near the download front, pace the reader at about the playback rate
        // (a list downloaded whole has no front left to protect). The last
        // read's share is waited out here, before these bytes leave; the wait
        // ends early when the list is downloaded whole meanwhile, or when the
        // download has moved more than 2 segments past the reader, which is
        // then no longer near the front.
        if (paceUntil_) {
            auto now = std::chrono::steady_clock::now();
            if (now < *paceUntil_ && sleep) {
                sleep(*paceUntil_ - now);
            } else if (now < *paceUntil_) {
                std::uint64_t paceSeen;
                {
                    std::lock_guard lock(arrivalMutex_);
                    paceSeen = arrivals_;
                }
                bool released = false;
                auto check = [&] {
                    onQueue([&] { released = state_ == HLSStreamTaskState::Finished || !urlSession_ || !readIsPaced(); });
                };
                for (check(); !released; check()) {
                    std::unique_lock lock(arrivalMutex_);
                    if (!arrival_.wait_until(lock, *paceUntil_, [&] { return arrivals_ != paceSeen; })) break;
                    paceSeen = arrivals_;
                }
            }
            paceUntil_.reset();
        }
        onQueue([&] { got = readOnQueue(buffer, length, pause, sending); });
    }
    if (pause > 0) paceUntil_ = std::chrono::steady_clock::now() + std::chrono::duration_cast<Duration>(seconds(pause));
    if (got > 0) readToEnd_ = false;
    if (sending) {
        // The pieces leave without the queue, which goes on downloading.
        std::size_t sent = 0;
        bool whole = true;
        for (const SendPiece& p : pieces) {
            if (whole) {
                std::size_t n = RelayCacheFile::File::sendTo(p.fd, socket, p.offset, p.length);
                sent += n;
                whole = n == p.length;
                if (whole && p.toEnd) ::posix_fadvise(p.fd, 0, 0, POSIX_FADV_DONTNEED);
            }
            ::close(p.fd);
        }
        if (!whole) return std::nullopt;
        return sent;
    }
    return got;
}

// ---- seeking ----

double LVHLSStreamTask::seekToPosition(double position) {
    if (isLive()) return 0;
    double result = 0;
    onQueue([&] {
        double start = 0;
        std::int64_t target = -1;
        for (std::size_t i = 0; i < taskSegments_.size(); ++i) {
            double d = taskSegments_[i]->duration;
            if (start + d >= position) {
                target = static_cast<std::int64_t>(i);
                break;
            }
            start += d;
        }
        if (target < 0) {
            result = start;  // past the end: the total duration, nothing changes
            return;
        }
        if (target > currentSegment_ || target < firstSegment_) {
            if (urlTask_) urlTask_->cancel();
            urlTask_.reset();
            firstSegment_ = currentSegment_ = target;
            currentFailedTimes_ = 0;
            _downloadCurrentSegment();
        }
        state_ = HLSStreamTaskState::Paused;
        sessionSegment_ = target;
        result = start;
    });
    return result;
}

// ---- references ----

void LVHLSStreamTask::AddReference() { ++referCount_; }

void LVHLSStreamTask::Release() {
    if (--referCount_ != 0) return;
    std::uint64_t generation = 0;
    onQueue([&] { generation = ++generation_; });
    Duration grace = seconds(isLive() ? 10 : 5);
    // This task, held weakly: a task removed meanwhile is not checked, and a
    // new one is never taken for it.
    std::weak_ptr<LVHLSStreamTask> weak = weak_from_this();
    RunLoop::main().schedule(grace, [weak, generation] {
        auto self = weak.lock();
        if (!self || self != instance() || self->referCount_ != 0) return;
        bool act = false;
        self->onQueue([&] { act = self->generation_ == generation && self->sessionSegment_ < 0; });
        if (!act) return;
        if (self->readToEnd_) {
            // The last body went out whole: the TV plays what it took in (a
            // whole short stream fits its buffers) and nothing is left to
            // download or to stop.
            Log::info(kTag, "the stream was read to its end: the relay stays");
            return;
        }
        Log::info(kTag, "no stream reads the relay any more: stopping");
        self->cancelTask();
        if (self->segmentFailedBlock) self->segmentFailedBlock(nullptr, std::nullopt);
    });
}

} // namespace lv
