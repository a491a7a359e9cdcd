/*
 * Keeps up to two touches alive from down to up and sends them to the window as events, with run
 * loop time passing in between. The gestures are built from touchDown(), touchMove() and
 * touchUp(), except that pinch() places its two touches itself. Most finish with wait(0), so that
 * work queued by the handlers has run when they return.
 */
#include "platform/ui/UIEventDriver.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/CAAnimation.h"
#include "platform/ui/UIEventDispatcher.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

namespace lv {

// Does not sleep: without a manual clock, any duration just runs what is pending.
void UIEventDriver::wait(double s) {
    if (s <= 0) {
        RunLoop::main().dispatchPending();
        return;
    }
    if (RunLoop::main().clock().isManual()) RunLoop::main().advance(seconds(s));
    else RunLoop::main().dispatchPending();
}

void UIEventDriver::send(UITouchPhase phase) {
    UIEvent event;
    event.timestamp = CACurrentMediaTime();
    // Both touches go out in one event with the same phase and time. Reusing the same objects
    // keeps the hit view and recognizers found at Began.
    for (auto& t : {touch_, second_}) {
        if (!t) continue;
        t->phase = phase;
        t->timestamp = event.timestamp;
        event.touches.push_back(t);
    }
    window_.sendEvent(&event);
}

void UIEventDriver::touchDown(CGPoint p) {
    // A new object has no view yet, so the dispatcher hit tests it.
    touch_ = std::make_shared<UITouch>();
    touch_->windowLocation = touch_->previousWindowLocation = p;
    send(UITouchPhase::Began);
}

void UIEventDriver::touchMove(CGPoint p) {
    if (!touch_) return;
    touch_->previousWindowLocation = touch_->windowLocation;
    touch_->windowLocation = p;
    send(UITouchPhase::Moved);
}

void UIEventDriver::touchUp() {
    if (!touch_) return;
    // Sent before the pointers are cleared, because send() skips null touches.
    send(UITouchPhase::Ended);
    touch_.reset();
    second_.reset();
}

void UIEventDriver::touchCancel() {
    if (!touch_) return;
    send(UITouchPhase::Cancelled);
    touch_.reset();
    second_.reset();
}

void UIEventDriver::tap(CGPoint p) {
    touchDown(p);
    wait(0.05);
    touchUp();
    wait(0);
}

void UIEventDriver::tap(UIView& view) {
    // The bounds' origin counts: x from 20 with width 100 gives 70.
    CGRect b = view.bounds();
    tap(view.convertPointToWindow({b.minX() + b.width() / 2, b.minY() + b.height() / 2}));
}

void UIEventDriver::longPress(CGPoint p, double duration) {
    touchDown(p);
    wait(duration);
    touchUp();
    wait(0);
}

void UIEventDriver::drag(CGPoint from, CGPoint to, double duration, int steps) {
    // Avoids dividing by zero below. With 10 steps over 0.3 s, a drag from x 0 to 100 waits 0.03 s
    // and moves 10 points each time; the last f is exactly 1.
    if (steps < 1) steps = 1;
    touchDown(from);
    for (int i = 1; i <= steps; ++i) {
        wait(duration / steps);
        double f = double(i) / steps;
        touchMove({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    touchUp();
    wait(0);
}

void UIEventDriver::pinch(CGPoint c, double spread, double scale, double duration, int steps) {
    if (steps < 1) steps = 1;
    touch_ = std::make_shared<UITouch>();
    second_ = std::make_shared<UITouch>();
    // Puts the fingers s / 2 left and right of the centre. With spread 100, scale 2 and 10 steps,
    // step 5 places them 150 apart and step 10 places them 200 apart.
    auto place = [&](double s) {
        for (auto& [t, sign] : {std::pair{touch_, -1.0}, std::pair{second_, 1.0}}) {
            t->previousWindowLocation = t->windowLocation;
            t->windowLocation = {c.x + sign * s / 2, c.y};
        }
    };
    place(spread);
    // place() has just copied the touches' initial location here; setting it again makes them
    // begin without movement.
    touch_->previousWindowLocation = touch_->windowLocation;
    second_->previousWindowLocation = second_->windowLocation;
    send(UITouchPhase::Began);
    for (int i = 1; i <= steps; ++i) {
        wait(duration / steps);
        place(spread * (1 + (scale - 1) * double(i) / steps));
        send(UITouchPhase::Moved);
    }
    touchUp();
    wait(0);
}

void UIEventDriver::type(const std::string& text) {
    UIEventDispatcher::insertText(text);
    wait(0);
}

void UIEventDriver::deleteBackward() {
    UIEventDispatcher::deleteBackward();
    wait(0);
}

} // namespace lv
