/*
 * Holds the state, tracked touches and targets that concrete recognizers build on. The touch
 * handlers here only track touches and handle cancellation; recognizing is left to subclasses,
 * which call setState(). That either applies the state and runs the actions, or passes a start to
 * the window's dispatcher, which answers through forceState() and sendActions().
 */
#include "platform/ui/UIGestureRecognizer.h"

#include <algorithm>

#include "platform/ui/CAAnimation.h"
#include "platform/ui/UIEventDispatcher.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

namespace lv {

UIGestureRecognizer::UIGestureRecognizer(Action action) {
    // An empty function is not stored, since calling it in sendActions() would throw.
    if (action) targets_.push_back({nullptr, std::move(action)});
}

UIGestureRecognizer::~UIGestureRecognizer() { UIEventDispatcher::forgetRecognizer(this); }

void UIGestureRecognizer::addTarget(const void* target, Action action) {
    if (action) targets_.push_back({target, std::move(action)});
}

void UIGestureRecognizer::removeTarget(const void* target) {
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](const Target& t) { return t.target == target; }),
                   targets_.end());
}

void UIGestureRecognizer::setEnabled(bool e) {
    enabled_ = e;
    if (!e) {
        // Cancelling before the reset lets the targets of a running gesture hear that it ended.
        if (isActive()) setState(UIGestureRecognizerState::Cancelled);
        reset();
    }
}

// Averages the touches: (0, 0) and (10, 20) give (5, 10). With none left, as in an action sent
// after the last finger lifted, the remembered location answers.
CGPoint UIGestureRecognizer::locationInView(const UIView* v) const {
    if (touches_.empty()) return lastLocation(v);
    double x = 0, y = 0;
    for (UITouch* t : touches_) {
        CGPoint p = t->locationInView(v);
        x += p.x;
        y += p.y;
    }
    return {x / touches_.size(), y / touches_.size()};
}

CGPoint UIGestureRecognizer::lastLocation(const UIView* v) const {
    return v ? v->convertPointFromWindow(lastWindowLocation_) : lastWindowLocation_;
}

void UIGestureRecognizer::trackTouches(const UITouchSet& touches) {
    for (UITouch* t : touches)
        if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
    rememberLocation();
}

void UIGestureRecognizer::untrackTouches(const UITouchSet& touches) {
    // Must come before the removal, so that the lifted finger's final position still counts.
    rememberLocation();
    for (UITouch* t : touches) forgetTouch(t);
}

void UIGestureRecognizer::rememberLocation() {
    // Keeps the old location when no touch is left, and avoids dividing by zero.
    if (touches_.empty()) return;
    double x = 0, y = 0;
    for (UITouch* t : touches_) {
        x += t->windowLocation.x;
        y += t->windowLocation.y;
    }
    lastWindowLocation_ = {x / touches_.size(), y / touches_.size()};
}

void UIGestureRecognizer::forgetTouch(UITouch* t) {
    touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
}

void UIGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent*) { trackTouches(touches); }
void UIGestureRecognizer::touchesMoved(const UITouchSet&, UIEvent*) { rememberLocation(); }
void UIGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent*) { untrackTouches(touches); }
void UIGestureRecognizer::touchesCancelled(const UITouchSet& touches, UIEvent*) {
    untrackTouches(touches);
    if (isActive()) setState(UIGestureRecognizerState::Cancelled);
    else if (state_ == UIGestureRecognizerState::Possible) setState(UIGestureRecognizerState::Failed);
}

// Runs no actions and tells no dispatcher; the last location stays.
void UIGestureRecognizer::reset() {
    state_ = UIGestureRecognizerState::Possible;
    touches_.clear();
}

double UIGestureRecognizer::now() const { return CACurrentMediaTime(); }

void UIGestureRecognizer::setState(UIGestureRecognizerState s) {
    UIGestureRecognizerState old = state_;
    // Changed may repeat, so that each move can run the actions; other repeats are ignored.
    if (s == old && s != UIGestureRecognizerState::Changed) return;
    UIWindow* w = view_ ? view_->window() : nullptr;
    bool starting = old == UIGestureRecognizerState::Possible &&
                    (s == UIGestureRecognizerState::Began || s == UIGestureRecognizerState::Ended);
    if (starting && w) {
        // The dispatcher may refuse (delegate, failure requirements) or hold it back.
        w->dispatcher().recognizerWantsToStart(this, s);
        // state_ is not written here. The dispatcher may have started, failed or parked the
        // recognizer, so callers should read state() again afterwards.
        return;
    }
    state_ = s;
    // Failure runs no actions, but may release recognizers waiting for this one.
    if (s == UIGestureRecognizerState::Failed) {
        if (w) w->dispatcher().recognizerFailed(this);
        return;
    }
    if (s != UIGestureRecognizerState::Possible) sendActions();
}

void UIGestureRecognizer::sendActions() {
    // Actions may add or remove targets while the loop runs. A target removed by an earlier action
    // is still called this time.
    auto copy = targets_;
    for (auto& t : copy) t.action(*this);
}

} // namespace lv
