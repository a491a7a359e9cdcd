/*
 * Drives a callback from a repeating main run loop timer that the object cancels on destruction,
 * because the timer's closure points back to it.
 */
#include "platform/ui/CADisplayLink.h"

#include "platform/ui/CAAnimation.h"

namespace lv {

CADisplayLink::CADisplayLink(std::function<void(CADisplayLink&)> callback) : callback_(std::move(callback)) {}

CADisplayLink::~CADisplayLink() { invalidate(); }

void CADisplayLink::addToRunLoop() {
    if (timer_) return;
    // The rate is read here once; a new preferredFramesPerSecond needs invalidate() and another
    // addToRunLoop().
    timer_ = RunLoop::main().schedule(seconds(duration()), [this] {
        // Pausing leaves the timer running and skips the callback, so timestamp_ keeps its last
        // value.
        if (paused_) return;
        timestamp_ = CACurrentMediaTime();
        if (callback_) callback_(*this);
    }, this, seconds(duration()));
}

void CADisplayLink::invalidate() {
    if (timer_) RunLoop::main().cancel(timer_);
    timer_ = 0;
}

} // namespace lv
