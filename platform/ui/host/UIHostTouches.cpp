/*
 * Turns a host's pointer input into touches and hands them to the application's sendEvent. Each
 * gesture builds a fresh UITouch in touch_ (a pinch adds second_), and send() stamps the phase and
 * time on whichever of the two exist. down() must come first: move(), up() and cancel() do nothing
 * while touch_ is null. The timed gestures queue their later steps on the main run loop with this
 * object as target, and wheel() turns single steps into one drag that a timer ends.
 */
#include "platform/ui/host/UIHostTouches.h"

#include "platform/ui/CAAnimation.h"
#include "platform/ui/UIApplication.h"

namespace lv {

UIHostTouches::UIHostTouches() = default;

// Queued tasks capture this, so those still waiting must go before the object does.
UIHostTouches::~UIHostTouches() { RunLoop::main().cancelTarget(this); }

void UIHostTouches::later(double s, std::function<void()> task) {
    RunLoop::main().schedule(seconds(s), std::move(task), this);
}

void UIHostTouches::send(UITouchPhase phase) {
    UIEvent event;
    event.timestamp = CACurrentMediaTime();
    UIWindow* key = UIApplication::sharedApplication().keyWindow();
    for (auto& t : {touch_, second_}) {
        if (!t) continue;
        t->phase = phase;
        t->timestamp = event.timestamp;
        // The window is set only once, so later phases stay with the window the touch began in
        // even if the key window changes.
        if (!t->window) t->window = key;
        event.touches.push_back(t);
    }
    if (event.touches.empty() || !key) return;
    UIApplication::sharedApplication().sendEvent(&event);
}

void UIHostTouches::down(CGPoint p) {
    // A finger still down gets its Cancelled first, so no touch is dropped without a closing
    // phase.
    if (touch_) cancel();
    longPressHeld_ = false;
    touch_ = std::make_shared<UITouch>();
    touch_->windowLocation = touch_->previousWindowLocation = p;
    send(UITouchPhase::Began);
}

void UIHostTouches::move(CGPoint p) {
    if (!touch_ || (longPressHeld_ && !longPressButtonDown_)) return;
    touch_->previousWindowLocation = touch_->windowLocation;
    touch_->windowLocation = p;
    send(UITouchPhase::Moved);
}

void UIHostTouches::up() {
    if (!touch_) return;
    send(UITouchPhase::Ended);
    touch_.reset();
    second_.reset();
    wheeling_ = false;
}

void UIHostTouches::cancel() {
    if (!touch_) return;
    send(UITouchPhase::Cancelled);
    touch_.reset();
    second_.reset();
    wheeling_ = false;
}

void UIHostTouches::longPressDown(CGPoint p) {
    down(p);
    longPressHeld_ = true;
    longPressButtonDown_ = true;
    longPressUntil_ = RunLoop::main().now() + seconds(kLongPressSeconds);
}

void UIHostTouches::longPressUp() {
    if (!longPressButtonDown_) return;
    longPressButtonDown_ = false;
    auto left = longPressUntil_ - RunLoop::main().now();
    if (left <= Duration::zero()) {
        up();
        return;
    }
    // Released 0.2 s after the press, 0.5 s are left and the finger lifts then. The flag is read
    // again on firing, so a new secondary press in between is not ended by this timer.
    RunLoop::main().schedule(left, [this] { if (!longPressButtonDown_) up(); }, this);
}

void UIHostTouches::wheel(CGPoint at, double dx, double dy) {
    if (touch_ && !wheeling_) return;  // a finger is already down
    if (!wheeling_) {
        down(at);
        wheeling_ = true;
        wheelAt_ = at;
    }
    // The wheel moves the content as a finger would drag it.
    wheelAt_ = {wheelAt_.x - dx, wheelAt_.y - dy};
    move(wheelAt_);
    // Each step restarts the 0.15 s rest, so a run of steps stays one touch and ends once.
    if (wheelEnd_) RunLoop::main().cancel(wheelEnd_);
    wheelEnd_ = RunLoop::main().schedule(seconds(0.15), [this] {
        wheelEnd_ = 0;
        if (wheeling_) up();
    }, this);
}

void UIHostTouches::pinch(CGPoint c, double factor) {
    if (touch_) return;
    touch_ = std::make_shared<UITouch>();
    second_ = std::make_shared<UITouch>();
    const double spread = 100;
    auto place = [&](double s) {
        for (auto& [t, sign] : {std::pair{touch_, -1.0}, std::pair{second_, 1.0}}) {
            t->previousWindowLocation = t->windowLocation;
            t->windowLocation = {c.x + sign * s / 2, c.y};
        }
    };
    // Placed twice so that the previous location equals the current one; after one call it would
    // still hold the new touch's initial value.
    place(spread);
    place(spread);
    send(UITouchPhase::Began);
    const int steps = 4;
    for (int i = 1; i <= steps; ++i) {
        // With factor 2 the spread goes 125, 150, 175, 200 points, half on each side of the
        // centre.
        place(spread * (1 + (factor - 1) * double(i) / steps));
        send(UITouchPhase::Moved);
    }
    up();
}

void UIHostTouches::tap(CGPoint p, std::function<void()> done) {
    down(p);
    later(0.05, [this, done = std::move(done)] {
        up();
        if (done) done();
    });
}

void UIHostTouches::longPress(CGPoint p, std::function<void()> done) {
    down(p);
    later(kLongPressSeconds, [this, done = std::move(done)] {
        up();
        if (done) done();
    });
}

void UIHostTouches::drag(CGPoint from, CGPoint to, std::function<void()> done) {
    down(from);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        double f = double(i) / steps;
        CGPoint p{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f};
        later(0.03 * i, [this, p] { move(p); });
    }
    // The last move is due at 0.30 s; lifting at 0.31 s keeps the end behind it.
    later(0.03 * steps + 0.01, [this, done = std::move(done)] {
        up();
        if (done) done();
    });
}

} // namespace lv
