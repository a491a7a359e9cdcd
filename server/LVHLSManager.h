#pragma once
// The process-wide HLS session of one web medium: playlist retrieval for the
// browser, the segment list of the chosen media playlist, live reloading,
// the size probe, and the working mode that the media server's HLS streams
// ask for.
//
// Threads: the browser calls it on the main thread; the media server's
// worker threads read workingMode, the derived flags and streamLength
// (atomics) and the URLs and session id (under the manager's lock). Retrieval
// completions, live reloads and their timers run on the main loop; the size
// probe runs on the global queue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/Error.h"
#include "platform/net/M3U8PlaylistModel.h"
#include "server/HLSSegmentRecord.h"
#include "server/LVHLSFileTask.h"
#include "server/LVHLSManagerDelegate.h"
#include "server/RelayFreeSpace.h"

namespace lv {

inline constexpr char LumivoErrorDomain[] = "LumivoErrorDomain";

class LVHLSManager : public std::enable_shared_from_this<LVHLSManager> {
public:
    using RetrieveCompletion = std::function<void(const std::optional<M3U8PlaylistModel>&, const std::optional<Error>&)>;
    using ProbeProgress = std::function<void(std::int64_t done, std::int64_t total)>;
    using ProbeCompletion = std::function<void(bool)>;

    // Masters naming masters are followed this deep, no deeper.
    static constexpr int kMaxMasterLevels = 4;
    static constexpr std::size_t kMaxPlaylistBytes = 8 * 1024 * 1024;
    static constexpr unsigned kProbeSlots = 5;

    // The main thread's access. Other threads hold the instance while they
    // use it (instance): removeInstance may drop it meanwhile.
    static LVHLSManager& sharedInstance();
    static void removeInstance();
    static bool hasInstance();
    // The instance when there is one; none is made.
    static std::shared_ptr<LVHLSManager> instance();

    ~LVHLSManager();
    LVHLSManager(const LVHLSManager&) = delete;
    LVHLSManager& operator=(const LVHLSManager&) = delete;

    void resetManager(bool full);

    // Completion on the main loop; nothing happens without a URL or completion.
    void retrieveM3U8(const std::string& url, const std::optional<std::string>& referer, RetrieveCompletion completion);
    void getStreamSize(const M3U8PlaylistModel& model, ProbeProgress progress, ProbeCompletion completion);

    bool downloadLive(const M3U8PlaylistModel& model);
    bool downloadAsStream(const M3U8PlaylistModel& model);
    bool downloadAsFile(const M3U8PlaylistModel& model);
    bool downloadToFile(const std::string& path, const M3U8PlaylistModel& model);
    void cancelDownload();

    // File-mode windows (worker threads create them, windows remove and pause them).
    LVHLSFileTaskRef taskWithOffset(std::int64_t offset);
    void pauseTasksExcept(const LVHLSFileTask* task);
    void removeTask(const LVHLSFileTask* task);
    std::vector<LVHLSFileTaskRef> tasks() const;

    // A segment's size as a download found it; a measured streamLength
    // follows the change.
    void setSegmentSize(HLSSegmentRecord& record, std::int64_t size);

    bool loadSegmentsFromM3U8Model(const M3U8PlaylistModel& model);
    bool loadLiveSegmentsFromM3U8Model(const M3U8PlaylistModel& model);
    void reloadLiveM3U8();

    // Fields.
    HLSManagerState currentState() const { return state_.load(); }
    std::int64_t failedRetryTimes() const { return failedRetryTimes_.load(); }
    HLSWorkingMode workingMode() const { return mode_.load(); }
    HLSSegmentList segments() const;
    std::optional<std::string> mediaUrl() const;
    void setMediaUrl(std::optional<std::string> url);
    std::optional<std::string> mediaRefererUrl() const;
    void setMediaRefererUrl(std::optional<std::string> url);
    std::string sessionID() const;
    std::uint64_t streamIndex() const { return streamIndex_.load(); }
    void setStreamIndex(std::uint64_t i) { streamIndex_ = i; }
    std::int64_t streamLength() const { return streamLength_.load(); }
    LVHLSManagerDelegate* delegate() const { return delegate_.load(); }
    void setDelegate(LVHLSManagerDelegate* d) { delegate_ = d; }

    // The cap of a file-mode window's cache file; LVDataCenter::maxCacheFileSize
    // by default (tests inject the free space).
    std::int64_t maxCacheFileSize() const { return freeSpace_.maxCacheFileSize(); }
    void setFreeSpaceProvider(std::function<std::int64_t()> provider) { freeSpace_.setProvider(std::move(provider)); }

    bool isWorking() const { return workingMode() != HLSWorkingMode::Idle; }
    bool streamingMode() const {
        auto m = workingMode();
        return m == HLSWorkingMode::Live || m == HLSWorkingMode::Stream;
    }
    bool fileMode() const { return workingMode() == HLSWorkingMode::File && streamLength() > 0; }

    // The "User-Agent" every relay request sends: the "WebViewUserAgent" default, when set.
    static std::optional<std::string> webViewUserAgent();
    // The live instance when it is `self`; null for a removed manager.
    static std::shared_ptr<LVHLSManager> currentInstance(const LVHLSManager* self);

private:
    LVHLSManager();
    void retrieve(const std::string& url, const std::optional<std::string>& referer, RetrieveCompletion completion,
                  int masterLevel);
    HLSSegmentList recordsFromModel(const M3U8PlaylistModel& model, bool withTime) const;
    void runProbe(HLSSegmentList segments, ProbeProgress progress, ProbeCompletion completion);

    mutable std::recursive_mutex lock_;
    std::atomic<HLSManagerState> state_{HLSManagerState::None};
    std::atomic<std::int64_t> failedRetryTimes_{0};
    std::atomic<HLSWorkingMode> mode_{HLSWorkingMode::Idle};
    HLSSegmentList segments_;
    std::vector<LVHLSFileTaskRef> tasks_;
    std::optional<std::string> mediaUrl_;
    std::optional<std::string> mediaRefererUrl_;
    std::string sessionID_;
    std::atomic<std::uint64_t> streamIndex_{0};
    std::atomic<std::int64_t> streamLength_{-1};
    std::atomic<LVHLSManagerDelegate*> delegate_{nullptr};
    RelayFreeSpace freeSpace_;
    // Reload timers of this manager on the main loop.
    const int timerTarget_ = 0;
};

} // namespace lv
