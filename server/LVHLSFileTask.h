#pragma once
// One byte window over an HLS medium seen as one file (its segments back to
// back, streamLength bytes): in file mode it downloads segment after segment
// from the start of a segment into a capped cache file and answers reads by
// absolute offset, blocking the reader until the bytes are there; in
// save-to-file mode one window writes every segment into the destination.
//
// Threads: the URL session delivers on the main loop, except the segments'
// bytes, which its transfer thread appends to the cache file; the bookkeeping
// (downloads started by the public operations, the grace check) runs on the
// serial taskQueue, one queue that the windows share (a queue per window
// could end up destroyed on its own thread, when the last reference to its
// window goes in one of its tasks); trims run on the reader that asks for
// them, holding fileLock only for the swap; reads run on the media
// server's worker threads and only wait there (waits of 0.1 s that an append,
// a pause or the end of the session cuts short; tests may inject a sleep
// instead). fileLock (recursive) guards the cache file and the window fields.
// The session is never destroyed while fileLock is held.
// Lock order: the manager's lock, then fileLock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Value.h"
#include "platform/net/URLSession.h"
#include "server/RelayCacheFile.h"
#include "server/RelayReaderSignal.h"

namespace lv {

class LVHLSManager;

enum class HLSFileTaskState : int { Idle = 0, Downloading = 1, Paused = 2, Failed = 3, Finished = 4 };

class LVHLSFileTask : public URLSessionDelegate, public std::enable_shared_from_this<LVHLSFileTask> {
public:
    static constexpr std::int64_t kSuspendUnread = 104857600;
    static constexpr std::int64_t kResumeUnread = 52428800;
    static constexpr int kReadChecks = 150;

    explicit LVHLSFileTask(LVHLSManager* manager);
    ~LVHLSFileTask() override;
    LVHLSFileTask(const LVHLSFileTask&) = delete;
    LVHLSFileTask& operator=(const LVHLSFileTask&) = delete;

    void AddReference();
    void Release();
    void cancelTask();
    void resumeTask();
    void pauseTask();
    void downloadSegment(std::int64_t index);
    // nullopt: outside the window or the stream, another mode, or a time-out;
    // empty data: a read cut short by a pause or a lost session.
    std::optional<Data> readDataFromOffset(std::int64_t offset, std::int64_t length);
    // The same read into the caller's buffer (no copy of its own): the bytes
    // read, 0 for the empty data, nullopt for nil.
    std::optional<std::size_t> readFromOffset(std::int64_t offset, std::uint8_t* buffer, std::size_t length);
    // The same bytes put on the connected `socket` straight from the cache
    // file (sendfile), waiting for them as reads do: the first piece as soon
    // as some bytes are there, the rest a block at a time. The bytes sent.
    std::int64_t sendFromOffset(std::int64_t offset, std::int64_t length, int socket);

    LVHLSManager* manager() const { return manager_; }
    HLSFileTaskState taskState() const;
    std::int64_t taskIndex() const { return taskIndex_.load(); }
    void setTaskIndex(std::int64_t i) { taskIndex_ = i; }
    std::int64_t firstSegment() const;
    void setFirstSegment(std::int64_t s);
    std::int64_t cacheOffset() const;
    void setCacheOffset(std::int64_t o);
    std::int64_t cacheLength() const;
    // cacheOffset + cacheLength, read together.
    std::int64_t cachedEnd() const;
    std::int64_t readingOffset() const;
    // A finished window holding [offset, offset + length): a descriptor of
    // its own for the cache file (the caller closes it) and where the offset
    // lies in it, the range then counting as served (readingOffset); -1
    // otherwise. A later trim replaces the file, not its bytes.
    int fileDescriptorFor(std::int64_t offset, std::int64_t length, std::int64_t& fileOffset);
    std::int64_t currentSegment() const;
    std::optional<std::string> taskFile() const;
    void setTaskFile(std::optional<std::string> path);
    std::string cacheFilePath() const;
    std::int64_t referCount() const { return referCount_.load(); }
    bool hasSession() const;

    // Tests: the sleep of the readers' waits. Empty (the default): a real wait
    // that the window's signal cuts short.
    static void setSleep(std::function<void(Duration)> sleep);

private:
    void didReceiveResponse(URLSession&, URLSessionTask&, const URLResponse&, DispositionHandler) override;
    void didWriteData(URLSession&, URLSessionTask&, std::int64_t bytes) override;
    // The transfer thread's sink of the segment's body; false stops the transfer.
    bool takeBody(const URLSessionTask* task, const std::uint8_t* data, std::size_t size);
    // The transfer waits for more, or ends: what takeBody gathered goes into
    // the cache file, unless it may wait a little longer (true).
    bool flushBody(const URLSessionTask* task, bool ending);
    // Under fileLock: `size` bytes (the start of staged_, or a piece of
    // libcurl's own) appended to the cache file; false when the write fell short.
    bool storeBody(const std::uint8_t* data, std::size_t size);
    // A read into `buffer`, or with a socket (>= 0) a send onto it.
    std::optional<std::size_t> readOrSend(std::int64_t offset, std::uint8_t* buffer, std::size_t length, int socket);
    void didCompleteWithError(URLSession&, URLSessionTask&, const std::optional<Error>&) override;

    void onQueue(const std::function<void()>& f);
    void _cancelTask();
    void _resumeTask();
    void _downloadSegment(std::int64_t index, bool retry);
    void segmentEnded(const std::weak_ptr<URLSessionTask>& task, std::optional<Error> error);
    bool shouldSuspendDownloading() const;
    bool shouldResumeDownloading() const;
    void createCacheFile();
    void failWrite(int error);
    void cutCacheFileBySize(std::int64_t size);  // drops the partial segment at the end
    void cutReadedSegmentsInCache();
    std::size_t readCacheDataFromOffset(std::int64_t offset, std::uint8_t* buffer, std::int64_t length, std::int64_t cap,
                                        bool& trim);
    void clearDataBitRate();
    template <class F>
    void toDelegate(F f);
    std::shared_ptr<LVHLSManager> owner() const;

    LVHLSManager* const manager_;
    // The owner, held weakly: a window a stream still holds may outlive it,
    // and a new manager may come at the old one's address.
    const std::weak_ptr<LVHLSManager> managerRef_;
    std::atomic<std::int64_t> taskIndex_{0};
    std::atomic<std::int64_t> referCount_{0};
    std::atomic<std::uint64_t> releases_{0};
    DispatchQueue& taskQueue_;

    mutable std::recursive_mutex fileLock_;
    std::unique_ptr<URLSession> urlSession_;
    URLSessionTaskRef urlTask_;
    std::string cacheFilePath_;
    std::int64_t currentSegment_ = 0;
    std::int64_t currentSegmentLength_ = 0;
    std::int64_t currentFailedTimes_ = 0;
    std::int64_t segmentStart_ = 0;  // cacheLength when the current segment began
    std::int64_t lastUpdateSize_ = 0;
    std::optional<TimePoint> lastUpdateTime_;
    HLSFileTaskState taskState_ = HLSFileTaskState::Idle;
    std::int64_t firstSegment_ = 0;
    std::int64_t cacheOffset_ = 0;
    std::int64_t cacheLength_ = 0;
    std::int64_t readingOffset_ = 0;
    std::optional<std::string> taskFile_;
    RelayCacheFile::File cacheFile_;  // kept open for the appends and reads
    // A trim is under way (one at a time); the file's number, which a reset,
    // a new file or a truncation changes, so that a trim of the old one gives up.
    bool trimming_ = false;
    std::uint64_t fileGeneration_ = 0;
    // Wakes the blocked readers: bytes appended, a pause, the end of the session.
    RelayReaderSignal readers_;
    // Transfer thread: the body's pieces gathered into blocks of kStageBlock
    // for the cache file (a write per 16 KiB piece costs several times the
    // copy), for the download stagedFor_, since stagedSince_ when they wait
    // for a flush that let them wait.
    static constexpr std::size_t kStageBlock = 1048576;
    static constexpr std::chrono::milliseconds kStageDelay{20};
    Data staged_;
    const URLSessionTask* stagedFor_ = nullptr;
    std::optional<std::chrono::steady_clock::time_point> stagedSince_;

};

using LVHLSFileTaskRef = std::shared_ptr<LVHLSFileTask>;

} // namespace lv
