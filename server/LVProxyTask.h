#pragma once
// One download window of the progressive relay: a ranged GET from a start
// offset to the end of the medium into a cache file of its own, suspended
// when the reader falls far behind, trimmed of served bytes past the cap,
// read by absolute offset with a blocking wait.
//
// Threads: the URL session delivers on the main loop, except the body,
// which its transfer thread writes into the cache file; reads come from the
// media server's worker threads and wait there (waits of at most 0.1 s that
// an append, the end of the download or a reset cuts short). fileLock
// (recursive) guards the cache file and every window field; reads of the
// file's bytes go without it (those bytes never change once written), and
// so do the transfer thread's appends (it is the only writer, and counts
// what it wrote under the lock afterwards). The session is
// never destroyed while fileLock is held (its destructor waits for a
// callback in flight, which may be waiting for the lock).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"
#include "platform/net/URLSession.h"
#include "server/RelayCacheFile.h"
#include "server/RelayReaderSignal.h"

namespace lv {

class LVProxyManager;

enum class ProxyTaskState : int { Idle = 0, Downloading = 1, Paused = 2, Failed = 3, Finished = 4 };

class LVProxyTask : public URLSessionDelegate, public std::enable_shared_from_this<LVProxyTask> {
public:
    static constexpr std::int64_t kSuspendUnread = 104857600;
    static constexpr std::int64_t kSuspendLeft = 52428800;
    static constexpr std::int64_t kResumeUnread = 52428800;
    static constexpr std::int64_t kNearFront = 10485760;
    static constexpr int kReadPolls = 150;
    // The smallest cap a cache file can have: below it no read trims.
    static constexpr std::int64_t kSmallestCap = 100 * 1048576;

    LVProxyTask(LVProxyManager* manager, std::int64_t taskIndex, std::int64_t fileLength, std::int64_t cacheOffset);
    ~LVProxyTask() override;
    LVProxyTask(const LVProxyTask&) = delete;
    LVProxyTask& operator=(const LVProxyTask&) = delete;

    void AddReference();
    void Release();
    void resetTask();
    void startTask();
    void pauseTask();
    // nullopt: outside the window or the medium, or the window was reset;
    // empty data: nothing arrived within 15 s.
    std::optional<Data> readDataWithOffset(std::int64_t offset, std::int64_t length);
    // The same read into the caller's buffer (no copy of its own): the bytes
    // read, 0 for the empty data, nullopt for nil. At the download front the
    // read gives what the next append brings; with `gather`, it waits (0.1 s
    // at most) until `length` bytes are there, so that a reader that keeps
    // up with a fast download wakes once a block instead of once an append.
    std::optional<std::size_t> readWithOffset(std::int64_t offset, std::uint8_t* buffer, std::size_t length,
                                              bool gather = false);
    // [offset, offset + length) of the medium onto the connected `socket`,
    // straight from the cache file (sendfile), waiting for the download as
    // reads do (the first piece promptly, later ones a block at a time): the
    // bytes sent; fewer when the window was reset, nothing came within 15 s
    // or the socket failed.
    std::int64_t sendWithOffset(std::int64_t offset, std::int64_t length, int socket);

    std::int64_t downloadedOffset() const;
    LVProxyManager* manager() const { return manager_; }
    std::int64_t taskIndex() const { return taskIndex_; }
    ProxyTaskState taskState() const;
    std::int64_t fileLength() const;
    std::int64_t cacheOffset() const;
    std::int64_t cacheLength() const;
    // cacheOffset + cacheLength, read together.
    std::int64_t cachedEnd() const;
    std::int64_t readingOffset() const;
    // A window whose cache file holds [offset, offset + length), finished or
    // still downloading: a descriptor of its own for the cache file (the
    // caller closes it) and where the offset lies in it, the range then
    // counting as served (readingOffset); -1 otherwise. A later trim or reset
    // replaces the file, not its bytes.
    int fileDescriptorFor(std::int64_t offset, std::int64_t length, std::int64_t& fileOffset);
    std::int64_t referCount() const { return referCount_.load(); }
    std::string cacheFilePath() const;
    bool hasSession() const;

private:
    void didReceiveResponse(URLSession&, URLSessionTask&, const URLResponse&, DispositionHandler) override;
    void didWriteData(URLSession&, URLSessionTask&, std::int64_t) override;
    // The transfer thread's sink of the body; false stops the transfer.
    bool takeBody(const URLSessionTask* task, const std::uint8_t* data, std::size_t size);
    // The transfer waits for more, or ends: what takeBody gathered goes into
    // the file; true when some is kept for a while (no reader waits for it).
    bool flushBody(const URLSessionTask* task, bool ending);
    // Writes `size` bytes into the cache file and counts them in; false (the
    // window failed) when the write fell short.
    bool storeStaged(const URLSessionTask* task, const std::uint8_t* data, std::size_t size);
    void didCompleteWithError(URLSession&, URLSessionTask&, const std::optional<Error>&) override;

    void createUrlTaskWithOffset(std::int64_t offset);
    // The speed to report, at most once a second.
    std::optional<std::uint64_t> updateDataBitRate();
    bool shouldSuspendDownloading() const;
    bool shouldResumeDownloading() const;
    void createTempFile();
    void cutTempFileBySize(std::int64_t cut);
    // The cached bytes at `offset` (the medium's), up to `length`, read
    // without holding fileLock; nullopt when the window was reset meanwhile.
    // `cut`: bytes the caller trims afterwards (0: none). Not under fileLock.
    // With `socket` (>= 0) the bytes go there instead of into `buffer`.
    std::optional<std::size_t> readCachedData(std::int64_t offset, std::uint8_t* buffer, std::size_t length, std::int64_t& cut,
                                              int socket = -1);
    std::optional<std::size_t> readOrSend(std::int64_t offset, std::uint8_t* buffer, std::size_t length, bool gather,
                                          int socket);
    void fail(const Error& error);

    LVProxyManager* const manager_;
    // The owner, held weakly: a window a stream still holds may outlive it,
    // and a new manager may come at the old one's address.
    const std::weak_ptr<LVProxyManager> managerRef_;
    // The owner while it is the live manager.
    std::shared_ptr<LVProxyManager> owner() const;
    const std::int64_t taskIndex_;
    std::atomic<std::int64_t> referCount_{0};
    std::atomic<std::uint64_t> releases_{0};

    mutable std::recursive_mutex fileLock_;
    std::string cacheFilePath_;
    // Replaced, never closed, by a trim or a reset: a read that took it
    // under fileLock goes on without the lock while the download appends.
    std::shared_ptr<RelayCacheFile::File> cacheFile_ = std::make_shared<RelayCacheFile::File>();
    std::unique_ptr<URLSession> urlSession_;
    URLSessionTaskRef urlTask_;
    std::int64_t lastCacheLength_ = 0;
    std::optional<TimePoint> lastUpdateTime_;
    ProxyTaskState taskState_ = ProxyTaskState::Idle;
    std::int64_t fileLength_ = 0;
    std::int64_t cacheOffset_ = 0;
    std::int64_t cacheLength_ = 0;
    std::int64_t readingOffset_ = 0;
    // Bytes of the current answer to drop before storing: a server that
    // answers a ranged request with the whole file starts at 0.
    std::int64_t skipBytes_ = 0;
    std::int64_t requestOffset_ = 0;
    std::int64_t taskReceived_ = 0;
    // The current request was suspended at some time. Our session holds a
    // suspended request's events until it resumes, so an error that arose
    // during a pause (an origin closing the idle connection) arrives after
    // the resumption, no longer while paused.
    bool requestWasSuspended_ = false;
    // A trim is under way (one at a time); the file's number, which a reset
    // or a new file changes, so that a trim of the old one gives up.
    bool trimming_ = false;
    std::uint64_t fileGeneration_ = 0;
    // Transfer thread only: body bytes gathered for the next write, and the
    // request they came with.
    static constexpr std::size_t kStageBlock = 1048576;
    static constexpr std::size_t kStageSlack = 256 * 1024;
    Data staged_;
    const URLSessionTask* stagedFor_ = nullptr;
    // Since when bytes wait in staged_ for a flush that let them wait.
    static constexpr std::chrono::milliseconds kStageDelay{20};
    std::optional<std::chrono::steady_clock::time_point> stagedSince_;
    void dropStaged() {
        staged_.clear();
        stagedSince_.reset();
    }
    // Wakes the blocked readers: bytes appended, the download stopped, a reset.
    RelayReaderSignal readers_;
};

} // namespace lv
