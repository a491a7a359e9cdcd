#pragma once
// One segment of the HLS medium's media playlist. The same records are held
// by LVHLSManager and LVHLSStreamTask (one list), so they are shared.
//
// Threads: "size" and "downloaded" are read by the media server's worker
// threads and written by the size probe and the downloaders, so they are
// atomic; the other fields are written once at creation ("url", "duration",
// "time") or only on the stream task's queue ("fileName", "download_start").
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"

namespace lv {

struct HLSSegmentRecord {
    std::string url;        // "url": absolute
    double duration = 0;    // "duration": seconds
    double time = 0;        // "time": start in the playlist (video on demand)
    std::int64_t sequence = -1;  // media sequence number; -1 when the playlist names none
    std::atomic<std::int64_t> size{0};  // "size": bytes, 0 until known
    std::atomic<bool> downloaded{false};  // "downloaded"
    std::string fileName;   // "fileName": in the cache folder
    std::optional<TimePoint> downloadStart;  // "download_start"
};

using HLSSegmentRef = std::shared_ptr<HLSSegmentRecord>;
using HLSSegmentList = std::vector<HLSSegmentRef>;

// The code set of LVHLSManager::workingMode.
enum class HLSWorkingMode : int { Idle = 0, Live = 1, Stream = 2, File = 3, SaveToFile = 4 };

// The code set of LVHLSManager::currentState.
enum class HLSManagerState : int {
    None = 0,
    Probing = 1,
    Reloading = 2,
    Saving = 3,
    Running = 4,
    Stopped = 5,
    CancelRequested = 6,
};

} // namespace lv
