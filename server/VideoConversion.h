#pragma once
// The media server's conversion of a photo-library video into the size the
// settings ask for, into `file` (the cache folder's converted copy). Waits at
// most `wait`; a conversion still running then finishes in the background
// and leaves its file for later requests. True when the file exists on return.
//
// Threads: a kit worker thread; it blocks for up to `wait`.
#include <chrono>
#include <string>

#include "platform/media/PHAsset.h"

namespace lv {

class VideoConversion {
public:
    static bool Convert(const PHAsset& asset, const std::string& file, std::chrono::milliseconds wait);
};

} // namespace lv
