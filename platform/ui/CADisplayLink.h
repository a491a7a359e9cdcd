#pragma once
// A timer at the display's rate (60 a second unless asked otherwise) on the
// main run loop, telling its callback the frame's time.
#include <functional>

#include "platform/foundation/RunLoop.h"

namespace lv {

class CADisplayLink {
public:
    explicit CADisplayLink(std::function<void(CADisplayLink&)> callback);
    ~CADisplayLink();
    CADisplayLink(const CADisplayLink&) = delete;
    CADisplayLink& operator=(const CADisplayLink&) = delete;

    void addToRunLoop();
    void invalidate();
    bool isPaused() const { return paused_; }
    void setPaused(bool p) { paused_ = p; }
    int preferredFramesPerSecond = 60;
    double timestamp() const { return timestamp_; }
    double duration() const { return 1.0 / (preferredFramesPerSecond > 0 ? preferredFramesPerSecond : 60); }

private:
    std::function<void(CADisplayLink&)> callback_;
    TimerId timer_ = 0;
    bool paused_ = false;
    double timestamp_ = 0;
};

} // namespace lv
