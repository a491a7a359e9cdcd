/*
 * Recognizes taps and long presses by counting touches, measuring how far they stray from start_
 * and running a timer on the main run loop. A tap succeeds when the fingers lift, and its timer
 * limits the wait for the next tap; a long press begins when its timer fires with the state still
 * Possible. In both, a timer value of 0 means that none is pending, and reset clears the timer for
 * the next gesture.
 */
#include "platform/ui/UITapGestureRecognizer.h"

#include <cmath>

namespace lv {

namespace {
double distance(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }
} // namespace

// The timer's callback captures this, so it must not outlive the recognizer.
UITapGestureRecognizer::~UITapGestureRecognizer() { RunLoop::main().cancel(gapTimer_); }

void UITapGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesBegan(touches, event);
    // A new touch ends the wait between taps, keeping the count in taps_.
    RunLoop::main().cancel(gapTimer_);
    gapTimer_ = 0;
    if (int(trackedTouches().size()) > numberOfTouchesRequired) {
        setState(UIGestureRecognizerState::Failed);
        return;
    }
    // Only the first tap sets the start; later ones must land near it. With a limit of 10, an
    // offset of 6 and 8 measures exactly 10 and still passes.
    if (taps_ == 0) start_ = locationInView(nullptr);
    else if (distance(locationInView(nullptr), start_) > allowableMovement) setState(UIGestureRecognizerState::Failed);
}

void UITapGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesMoved(touches, event);
    if (state() == UIGestureRecognizerState::Possible && distance(locationInView(nullptr), start_) > allowableMovement)
        setState(UIGestureRecognizerState::Failed);
}

void UITapGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesEnded(touches, event);
    // A tap counts only once the last finger is up.
    if (state() != UIGestureRecognizerState::Possible || !trackedTouches().empty()) return;
    // For a double tap, the first lift makes taps_ 1 and starts the gap timer; the second makes it
    // 2 and recognizes.
    if (++taps_ >= numberOfTapsRequired) {
        setState(UIGestureRecognizerStateRecognized);
        return;
    }
    gapTimer_ = RunLoop::main().schedule(seconds(maximumTapGap), [this] {
        // The timer has fired, so its id is forgotten before reset would cancel it.
        gapTimer_ = 0;
        if (state() == UIGestureRecognizerState::Possible) setState(UIGestureRecognizerState::Failed);
        reset();
    });
}

void UITapGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    taps_ = 0;
    RunLoop::main().cancel(gapTimer_);
    gapTimer_ = 0;
}

UILongPressGestureRecognizer::~UILongPressGestureRecognizer() { RunLoop::main().cancel(timer_); }

void UILongPressGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesBegan(touches, event);
    if (state() != UIGestureRecognizerState::Possible) return;
    if (int(trackedTouches().size()) != numberOfTouchesRequired) return;
    start_ = locationInView(nullptr);
    RunLoop::main().cancel(timer_);
    timer_ = RunLoop::main().schedule(seconds(minimumPressDuration), [this] {
        timer_ = 0;
        if (state() == UIGestureRecognizerState::Possible) setState(UIGestureRecognizerState::Began);
    });
}

void UILongPressGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesMoved(touches, event);
    if (state() == UIGestureRecognizerState::Possible) {
        // Straying matters only before the press begins; afterwards movement of any length reports
        // Changed.
        if (distance(locationInView(nullptr), start_) > allowableMovement) {
            RunLoop::main().cancel(timer_);
            setState(UIGestureRecognizerState::Failed);
        }
    } else if (isActive()) {
        setState(UIGestureRecognizerState::Changed);
    }
}

void UILongPressGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesEnded(touches, event);
    RunLoop::main().cancel(timer_);
    timer_ = 0;
    // The first finger to lift ends an active press; lifting before the timer fires fails it.
    if (isActive()) setState(UIGestureRecognizerState::Ended);
    else if (state() == UIGestureRecognizerState::Possible) setState(UIGestureRecognizerState::Failed);
}

void UILongPressGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    RunLoop::main().cancel(timer_);
    timer_ = 0;
}

} // namespace lv
