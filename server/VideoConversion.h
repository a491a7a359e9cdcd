#pragma once
// The media server's conversion of a photo-library video into the size the
// settings ask for (the preset conversion of LVAssetHelper), into `file`
// (the cache folder's converted copy). One export per destination: a request
// for a destination already being exported waits for that export instead of
// starting another. Exports run on a queue of their own; a request waits at
// most `wait` for one, and an export still running then finishes in the
// background and leaves its file for later requests.
//
// Threads: any (the kit's connection threads); Convert blocks for up to
// `wait`, less when `cancelled` answers true (polled every few milliseconds).
#include <chrono>
#include <functional>
#include <string>

#include "platform/media/PHAsset.h"

namespace lv {

class VideoConversion {
public:
    enum class Outcome {
        Ready,    // the file exists
        Failed,   // the export ended without a file
        Pending,  // still exporting when the wait ended (or was cancelled)
    };
    static Outcome Convert(const PHAsset& asset, const std::string& file, std::chrono::milliseconds wait,
                           const std::function<bool()>& cancelled = {});
    // How many exports have been started (tests).
    static unsigned StartedCount();
};

} // namespace lv
