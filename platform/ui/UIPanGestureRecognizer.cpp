/*
 * Turns touches into the states of the pan, edge pan, pinch and swipe recognizers. Handlers first
 * pass the event to the base class, then decide from the tracked touches and the current state.
 * Pan positions stay in window coordinates and are converted to a view's units only when
 * translation or velocity is asked for, so the view may move under the finger.
 */
#include "platform/ui/UIPanGestureRecognizer.h"

#include <cmath>

#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

namespace lv {

// Converts a displacement, not a point: both ends go through the view's conversion and its offset
// cancels in the subtraction. In a view drawn at twice its size, a window move of 10 gives 5.
CGPoint UIPanGestureRecognizer::windowDelta(const UIView* view, CGPoint d) const {
    if (!view) return d;
    CGPoint a = view->convertPointFromWindow({0, 0});
    CGPoint b = view->convertPointFromWindow(d);
    return {b.x - a.x, b.y - a.y};
}

CGPoint UIPanGestureRecognizer::translationInView(const UIView* view) const {
    CGPoint now = samples_.empty() ? origin_ : samples_.back().point;
    return windowDelta(view, {now.x - origin_.x, now.y - origin_.y});
}

// Moves the origin instead of storing an offset, so later movement adds to the value set here.
// With the touch at x 100 in an unscaled view, a translation of 20 puts the origin at 80.
void UIPanGestureRecognizer::setTranslation(CGPoint t, const UIView* view) {
    CGPoint now = samples_.empty() ? origin_ : samples_.back().point;
    // Back to window units.
    CGPoint unit = windowDelta(view, {1, 1});
    // A zero component falls back to a factor of 1, which avoids dividing by zero.
    double kx = unit.x != 0 ? 1 / unit.x : 1, ky = unit.y != 0 ? 1 / unit.y : 1;
    origin_ = {now.x - t.x * std::fabs(kx), now.y - t.y * std::fabs(ky)};
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView* view) const {
    if (samples_.size() < 2) return {0, 0};
    const Sample& last = samples_.back();
    const Sample* first = &samples_.front();
    // Finds the oldest sample within 0.1 s of the newest. With samples at 0.00, 0.08 and 0.15 s it
    // picks 0.08, so 14 points moved since then give 200 points per second.
    for (const auto& s : samples_)
        if (last.time - s.time <= 0.1) {
            first = &s;
            break;
        }
    // After a pause only the newest sample lies in the window; the one before it is used so that
    // there is still an interval to measure.
    if (first == &last) first = &samples_[samples_.size() - 2];
    double dt = last.time - first->time;
    if (dt <= 0) return {0, 0};
    return windowDelta(view, {(last.point.x - first->point.x) / dt, (last.point.y - first->point.y) / dt});
}

void UIPanGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesBegan(touches, event);
    // A finger added once the pan has left Possible must not disturb the origin or the samples.
    if (state() != UIGestureRecognizerState::Possible) return;
    if (int(trackedTouches().size()) > maximumNumberOfTouches) {
        setState(UIGestureRecognizerState::Failed);
        return;
    }
    CGPoint p = locationInView(nullptr);
    if (!acceptsStart(p)) {
        setState(UIGestureRecognizerState::Failed);
        return;
    }
    origin_ = p;
    samples_.clear();
    samples_.push_back({now(), p});
}

void UIPanGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesMoved(touches, event);
    CGPoint p = locationInView(nullptr);
    samples_.push_back({now(), p});
    while (samples_.size() > 16) samples_.pop_front();
    if (state() == UIGestureRecognizerState::Possible) {
        if (int(trackedTouches().size()) < minimumNumberOfTouches) return;
        // The origin stays where the touch started, so the first translation reported includes the
        // distance covered here. A move of 6 across and 8 down is exactly 10 and begins the pan at
        // the default hysteresis.
        if (std::hypot(p.x - origin_.x, p.y - origin_.y) < hysteresis) return;
        setState(UIGestureRecognizerState::Began);
    } else if (isActive()) {
        setState(UIGestureRecognizerState::Changed);
    }
}

void UIPanGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesEnded(touches, event);
    // The pan goes on until the last tracked finger lifts.
    if (!trackedTouches().empty()) return;
    if (isActive()) setState(UIGestureRecognizerState::Ended);
    else if (state() == UIGestureRecognizerState::Possible) setState(UIGestureRecognizerState::Failed);
}

void UIPanGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    samples_.clear();
}

// Needs a window to measure against, and refuses without one. One matching edge is enough: in a
// window 400 wide with the default edgeWidth, the left edge takes x up to 20 and the right edge x
// from 380.
bool UIScreenEdgePanGestureRecognizer::acceptsStart(CGPoint p) const {
    UIWindow* w = view() ? view()->window() : nullptr;
    if (!w) return false;
    CGRect b = w->bounds();
    return ((edges & UIRectEdgeLeft) && p.x <= edgeWidth) || ((edges & UIRectEdgeRight) && p.x >= b.width() - edgeWidth) ||
           ((edges & UIRectEdgeTop) && p.y <= edgeWidth) || ((edges & UIRectEdgeBottom) && p.y >= b.height() - edgeWidth);
}

double UIPinchGestureRecognizer::spread() const {
    const auto& t = trackedTouches();
    if (t.size() < 2) return 0;
    CGPoint a = t[0]->windowLocation, b = t[1]->windowLocation;
    return std::hypot(a.x - b.x, a.y - b.y);
}

void UIPinchGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesBegan(touches, event);
    // Only the second finger sets the base distance; a third leaves it alone, since spread()
    // measures just the first two touches.
    if (trackedTouches().size() == 2) {
        base_ = current_ = spread();
        lastTime_ = now();
    }
}

void UIPinchGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesMoved(touches, event);
    // A base of zero, from two touches at the same point, would make the division below
    // meaningless.
    if (trackedTouches().size() < 2 || base_ <= 0) return;
    double s = spread(), t = now();
    double newScale = s / base_;
    // Scale change per second: from 1.2 to 1.5 in 0.1 s is 3. Moves with the same time keep the
    // previous velocity.
    if (t > lastTime_) velocity_ = (newScale - scale_) / (t - lastTime_);
    lastTime_ = t;
    current_ = s;
    scale_ = newScale;
    if (state() == UIGestureRecognizerState::Possible) {
        // From a base of 100 points, a spread of 104 is still ignored and 106 begins the pinch.
        if (std::fabs(scale_ - 1) > 0.05) setState(UIGestureRecognizerState::Began);
    } else if (isActive()) {
        setState(UIGestureRecognizerState::Changed);
    }
}

void UIPinchGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesEnded(touches, event);
    if (trackedTouches().size() >= 2) return;
    if (isActive()) setState(UIGestureRecognizerState::Ended);
    else if (state() == UIGestureRecognizerState::Possible && trackedTouches().empty())
        setState(UIGestureRecognizerState::Failed);
}

void UIPinchGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    base_ = current_ = 0;
    scale_ = 1;
    velocity_ = 0;
}

void UISwipeGestureRecognizer::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesBegan(touches, event);
    start_ = locationInView(nullptr);
    startTime_ = now();
}

void UISwipeGestureRecognizer::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesMoved(touches, event);
    if (state() != UIGestureRecognizerState::Possible) return;
    CGPoint p = locationInView(nullptr);
    double dx = p.x - start_.x, dy = p.y - start_.y;
    // Checked before the distance, so a move that arrives too late fails however far it went.
    if (now() - startTime_ > maximumDuration) {
        setState(UIGestureRecognizerState::Failed);
        return;
    }
    // Gives the distance travelled towards d, negative when moving away from it, and the sideways
    // drift.
    auto along = [&](unsigned d) {
        switch (d) {
        case UISwipeGestureRecognizerDirectionRight: return std::make_pair(dx, dy);
        case UISwipeGestureRecognizerDirectionLeft: return std::make_pair(-dx, dy);
        case UISwipeGestureRecognizerDirectionDown: return std::make_pair(dy, dx);
        default: return std::make_pair(-dy, dx);
        }
    };
    for (unsigned d : {1u, 2u, 4u, 8u}) {
        if (!(direction & d)) continue;
        auto [main, off] = along(d);
        // Drift may be at most half the distance: 60 right with 30 down passes, with 31 it
        // doesn't. A move that misses leaves the state at Possible, so a later one can still
        // qualify.
        if (main >= minimumDistance && std::fabs(off) <= main * 0.5) {
            setState(UIGestureRecognizerStateRecognized);
            return;
        }
    }
}

void UISwipeGestureRecognizer::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    UIGestureRecognizer::touchesEnded(touches, event);
    if (state() == UIGestureRecognizerState::Possible && trackedTouches().empty())
        setState(UIGestureRecognizerState::Failed);
}

} // namespace lv
