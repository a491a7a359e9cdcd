#pragma once
// Something that produces video frames for a view to draw: the player and
// the camera. The latest frame may be read from the main thread at any
// time; `frameObserver` runs on the main run loop after new frames arrived
// (several frames may be folded into one call).
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/graphics/Bitmap.h"

namespace lv {

class VideoFrameSource {
public:
    virtual ~VideoFrameSource() = default;
    // The newest frame, or null before the first one.
    virtual std::shared_ptr<const Bitmap> latestVideoFrame() const = 0;
    // How many frames have arrived since the source was made.
    virtual std::uint64_t videoFrameCount() const = 0;
    // One observer; set it to empty to stop.
    virtual void setFrameObserver(std::function<void()> observer) = 0;
};

} // namespace lv
