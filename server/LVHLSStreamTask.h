#pragma once
// The process-wide downloader and buffer of the HLS relay in the live and
// stream modes: downloads the segments in order into the cache folder ahead
// of the reader, serves them as one byte stream by absolute offset, follows
// a live playlist as the manager appends segments, cleans what was read
// when space is short, and seeks by time in a video-on-demand list.
//
// Threads: every change of the list or the download runs on the serial
// taskQueue (public operations hop onto it with sync, which runs inline when
// already there); downloads deliver onto taskQueue too. Reads come from the
// media server's worker threads: readingLock lets one read at a time move the
// reading position, and their waits (polls, throttle) run on the reader's
// thread through the injectable sleep, never on the queue. The callbacks run
// on the main loop. Lock order: readingLock, then taskQueue.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Value.h"
#include "platform/net/Error.h"
#include "platform/net/URLSession.h"
#include "server/HLSSegmentRecord.h"
#include "server/RelayCacheFile.h"
#include "server/RelayFreeSpace.h"

namespace lv {

enum class HLSStreamTaskState : int { Idle = 0, Downloading = 1, Paused = 2, Failed = 3, WaitingLive = 4, Finished = 5 };

class LVHLSStreamTask : public std::enable_shared_from_this<LVHLSStreamTask> {
public:
    using SegmentDownloadedBlock = std::function<void(LVHLSStreamTask*, std::int64_t number, std::int64_t count)>;
    using SegmentFailedBlock = std::function<void(LVHLSStreamTask*, const std::optional<Error>&)>;
    using BpsBlock = std::function<void(LVHLSStreamTask*, std::uint64_t)>;
    using TaskBlock = std::function<void(LVHLSStreamTask*)>;

    static constexpr std::int64_t kEnoughFreeSpace = 524288000;
    static constexpr std::int64_t kAheadWhenShort = 51;
    static constexpr std::int64_t kResumeAhead = 24;
    static constexpr int kReadPolls = 60;
    static constexpr int kTries = 4;

    // The main thread's access. Other threads hold the instance while they use
    // it (sharedRef, instance): removeInstance may drop it meanwhile.
    static LVHLSStreamTask& sharedInstance();
    static std::shared_ptr<LVHLSStreamTask> sharedRef();
    // The instance when there is one; none is made.
    static std::shared_ptr<LVHLSStreamTask> instance();
    static void removeInstance();

    ~LVHLSStreamTask();
    LVHLSStreamTask(const LVHLSStreamTask&) = delete;
    LVHLSStreamTask& operator=(const LVHLSStreamTask&) = delete;

    void resetTask();
    void cancelTask();
    void startTask();
    void appendSegments(const HLSSegmentList& segments);
    // nullopt: nothing can be read (unmapped offset, time-out, no session);
    // empty data: the end of a video-on-demand stream.
    std::optional<Data> readDataFromOffset(std::int64_t offset, std::int64_t length);
    std::optional<Data> readDataWithLength(std::int64_t length);
    // The same read into the caller's buffer (no copy of its own): the bytes
    // read, 0 for the empty data, nullopt for nil. A server's body read: a
    // read that owes pacing takes no more than 64 KiB, any other read what is
    // there up to `length` (at least 64 KiB, waited for as usual).
    std::optional<std::size_t> readFromOffset(std::int64_t offset, std::uint8_t* buffer, std::size_t length);
    // The same server read put on the connected `socket` straight from the
    // segment files (sendfile) instead of a buffer: the bytes sent, 0 at the
    // end, nullopt for nil or when the socket took fewer.
    std::optional<std::size_t> sendFromOffset(std::int64_t offset, std::size_t length, int socket);
    double seekToPosition(double seconds);
    void downloadCurrentSegment();
    void onSegmentDownloaded(std::int64_t index);
    bool isLive() const;
    void AddReference();
    void Release();

    HLSStreamTaskState taskState() const { return state_.load(); }
    std::int64_t referCount() const { return referCount_.load(); }

    // Read on the queue (tests and the input stream's messages).
    struct Snapshot {
        std::int64_t count, firstSegment, currentSegment, readingSegment, readingSegmentOffset, offsetInReadingSegment,
            sessionSegment, currentFailedTimes;
        bool hasSession, downloading;
    };
    Snapshot snapshot();
    HLSSegmentList taskSegments();

    SegmentDownloadedBlock segmentDownloadedBlock;
    SegmentFailedBlock segmentFailedBlock;
    BpsBlock taskBpsUpdateBlock;
    TaskBlock taskFinishedBlock;
    TaskBlock segmentsAddedBlock;

    // Tests: the free bytes of the documents volume, and the sleep of the
    // readers' waits (by default a real wait that an arriving segment cuts
    // short; an empty function goes back to it).
    void setFreeSpaceProvider(std::function<std::int64_t()> provider);
    void setSleep(std::function<void(Duration)> sleep);

private:
    LVHLSStreamTask();
    void onQueue(const std::function<void()>& f);
    void _resetTask();
    void _cancelTask();
    void _startTask();
    void _appendSegments(const HLSSegmentList& segments);
    void _downloadCurrentSegment();
    void _onSegmentDownloaded(std::int64_t index);
    void segmentCompleted(std::int64_t index, const URLSessionTaskRef& task, const URLResponse* response,
                          const std::string& path, std::optional<Error> error);
    void clean();
    void refreshFreeSpace();
    void advance();
    // A segment's size as its download found it (the manager's length follows).
    static void setSize(HLSSegmentRecord& record, std::int64_t size);
    void report(std::function<void()> f);
    std::int64_t availableFromReading();
    bool mapOffset(std::int64_t offset);
    // `prompt`: a server's body read, which may return fewer bytes than asked
    // (see readFromOffset).
    // A piece of a segment file to send: a descriptor of its own (the
    // segment's file may be closed or deleted meanwhile), where and how much.
    struct SendPiece {
        int fd;
        std::int64_t offset;
        std::size_t length;
        bool toEnd;  // the piece ends its segment, read whole
    };
    // With `socket` (>= 0) the bytes go onto it instead of into `buffer`.
    std::optional<std::size_t> read(std::optional<std::int64_t> offset, std::uint8_t* buffer, std::size_t length,
                                    bool prompt = false, int socket = -1);
    // With `pieces`, the bytes are not read: where they lie goes there.
    std::size_t readOnQueue(std::uint8_t* buffer, std::int64_t length, double& pause,
                            std::vector<SendPiece>* pieces = nullptr);
    // On the queue: whether a read from the reading position owes pacing.
    bool readIsPaced() const;
    const RelayCacheFile::File& readingFile(const HLSSegmentRecord& r);
    void dropReadingFile();
    std::string segmentPath(std::int64_t index) const;

    DispatchQueue taskQueue_{"com.lumivo.hls.stream-task"};
    std::recursive_mutex readingLock_;
    std::atomic<std::int64_t> referCount_{0};
    std::atomic<HLSStreamTaskState> state_{HLSStreamTaskState::Idle};

    // taskQueue only.
    std::unique_ptr<URLSession> urlSession_;
    URLSessionTaskRef urlTask_;
    HLSSegmentList taskSegments_;
    std::int64_t sessionSegment_ = -1;  // a pending seek's segment; -1: none
    std::int64_t firstSegment_ = 0;
    std::int64_t currentFailedTimes_ = 0;
    bool skippedLast_ = false;  // the last live segment was skipped: the next failure ends the relay
    std::int64_t currentSegment_ = 0;
    std::int64_t readingSegment_ = 0;
    std::int64_t readingSegmentOffset_ = 0;
    std::int64_t offsetInReadingSegment_ = 0;
    std::int64_t systemFreeSpace_ = 0;
    std::int64_t bpsBytes_ = 0;
    std::optional<TimePoint> bpsSince_;
    std::uint64_t generation_ = 0;  // grace-period checks of an earlier release do nothing
    // The file of the segment last read, open for the next read.
    RelayCacheFile::File readingFile_;
    std::string readingFileName_;

    RelayFreeSpace freeSpace_;
    // Empty: the readers' polls are real waits that a downloaded segment or
    // the end of the session cuts short.
    std::function<void(Duration)> sleep_;
    std::mutex configMutex_;

    // Tells waiting readers that a segment arrived or the session ended.
    std::mutex arrivalMutex_;
    std::condition_variable arrival_;
    std::uint64_t arrivals_ = 0;
    void signalArrival();
    // readingLock_: the end of the throttle of the last read. A read pays for
    // the bytes it takes after handing them over: the next read waits out
    // the rest, so the pace is the same and the first bytes leave at once.
    std::optional<TimePoint> paceUntil_;
    // The last read found the end of a video-on-demand stream: the body that
    // asked is complete, and its end is no TV leaving the relay.
    std::atomic<bool> readToEnd_{false};
};

} // namespace lv
