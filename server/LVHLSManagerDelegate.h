#pragma once
// What the HLS relay tells the browser. Every call arrives on the main loop;
// a method left as it is means the delegate does not answer it.
#include <cstdint>
#include <optional>

#include "platform/net/Error.h"

namespace lv {

class LVHLSFileTask;

class LVHLSManagerDelegate {
public:
    virtual ~LVHLSManagerDelegate() = default;
    // Segment numbers count from 1.
    virtual void HLSFileTask(LVHLSFileTask&, std::int64_t /*segmentDownloaded*/, std::int64_t /*ofTotal*/) {}
    virtual void HLSFileTaskSegmentDownloadFailed(LVHLSFileTask&, std::int64_t /*segment*/, const Error&) {}
    virtual void HLSFileTaskBpsUpdated(LVHLSFileTask&, std::uint64_t /*bps*/) {}
    virtual void HLSFileTaskFinished(LVHLSFileTask&) {}
    virtual void HLSManagerFailedWithError(const std::optional<Error>&) {}
};

} // namespace lv
