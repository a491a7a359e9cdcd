/*
 * Scrolls by moving the origin of the view's bounds and zooms by scaling a view the delegate
 * names. Drags, animated moves and zooming all end in setContentOffset, which reports the new
 * position to the refresh control and the delegate. When a drag ends, endDrag picks a resting
 * place and startMotion lets a display link carry the content there through tick. The limits come
 * from the content size and the adjusted insets, which grow while a refresh runs. Delegates may
 * move the content from inside a callback, so the drag and motion code compares positions after
 * each move.
 */
#include "platform/ui/UIScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/CADisplayLink.h"
#include "platform/ui/CAAnimation.h"
#include "platform/ui/UIPanGestureRecognizer.h"

namespace lv {

namespace {
// Past an edge the content follows the finger at half speed.
constexpr double kRubberBand = 0.5;
// Below this speed (points per millisecond) a lifted finger does not throw the content.
constexpr double kMinimumThrow = 0.05;
// Seconds for animated offsets, page snaps and springing back, and the shortest time a throw may
// take.
constexpr double kSettleDuration = 0.3;

double clampTo(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

// Turns the offset the finger asks for into the one shown. With a lower limit of 0, a raw offset
// of -40 shows as -20, or as 0 when bouncing is off.
double band(double raw, double lo, double hi, bool bounces) {
    if (raw < lo) return bounces ? lo + (raw - lo) * kRubberBand : lo;
    if (raw > hi) return bounces ? hi + (raw - hi) * kRubberBand : hi;
    return raw;
}

// Fast at first, slowing towards the end: half the time covers 0.875 of the way.
double easeOut(double x) { return 1 - std::pow(1 - clampTo(x, 0, 1), 3); }
} // namespace

UIScrollView::UIScrollView() : UIScrollView(CGRect{}) {}

UIScrollView::UIScrollView(CGRect frame) : UIView(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<UIPanGestureRecognizer>();
    pan_->addTarget(this, [this](UIGestureRecognizer& g) { handlePan(g); });
    pan_->delegate = this;
    addGestureRecognizer(pan_);
    pinch_ = std::make_shared<UIPinchGestureRecognizer>();
    pinch_->addTarget(this, [this](UIGestureRecognizer& g) { handlePinch(g); });
    pinch_->delegate = this;
    addGestureRecognizer(pinch_);
}

UIScrollView::~UIScrollView() {
    // The recognisers are shared objects and may outlive this view, while their delegate is a
    // plain pointer back to it.
    pan_->delegate = nullptr;
    pinch_->delegate = nullptr;
}

void UIScrollView::setContentSize(CGSize s) {
    if (s == contentSize_) return;
    contentSize_ = s;
    setNeedsDisplay();
}

void UIScrollView::setContentInset(UIEdgeInsets in) {
    if (in == contentInset_) return;
    contentInset_ = in;
    // The layout pass notices the changed inset and moves content resting at the top along with
    // it.
    setNeedsLayout();
}

UIEdgeInsets UIScrollView::adjustedContentInset() const {
    UIEdgeInsets in = contentInset_;
    UIEdgeInsets safe = safeAreaInsets();
    switch (contentInsetAdjustmentBehavior) {
    case UIScrollViewContentInsetAdjustmentBehavior::Never:
        break;
    case UIScrollViewContentInsetAdjustmentBehavior::Always:
        // Only Always adds the side insets; it then falls through to the top and bottom ones it
        // shares with the two cases below.
        in.left += safe.left;
        in.right += safe.right;
        [[fallthrough]];
    case UIScrollViewContentInsetAdjustmentBehavior::Automatic:
    case UIScrollViewContentInsetAdjustmentBehavior::ScrollableAxes:
        in.top += safe.top;
        in.bottom += safe.bottom;
        break;
    }
    // Makes room for the spinner, so the content rests below it until the refresh ends.
    if (refreshControl_ && refreshControl_->isRefreshing()) in.top += UIRefreshControl::kHeight;
    return in;
}

CGPoint UIScrollView::minimumContentOffset() const {
    UIEdgeInsets in = adjustedContentInset();
    // Insets let the content start further in, so the lowest offset is negative: a top inset of 47
    // gives -47.
    return {-in.left, -in.top};
}

CGPoint UIScrollView::maximumContentOffset() const {
    UIEdgeInsets in = adjustedContentInset();
    CGPoint lo = minimumContentOffset();
    // Content shorter than the view would put the maximum below the minimum; taking the larger
    // pins it to the top. With a top inset of 47, a bottom inset of 34 and a height of 800,
    // content of 1000 gives 234, while content of 300 gives -47.
    return {std::max(lo.x, contentSize_.width + in.right - bounds().width()),
            std::max(lo.y, contentSize_.height + in.bottom - bounds().height())};
}

CGPoint UIScrollView::clampOffset(CGPoint p) const {
    CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    return {clampTo(p.x, lo.x, hi.x), clampTo(p.y, lo.y, hi.y)};
}

bool UIScrollView::canScrollHorizontally() const {
    if (!scrollEnabled_) return false;
    UIEdgeInsets in = adjustedContentInset();
    // Half a point of overflow is tolerated, so rounding does not make fitting content scrollable.
    return alwaysBounceHorizontal || contentSize_.width + in.left + in.right > bounds().width() + 0.5;
}

bool UIScrollView::canScrollVertically() const {
    if (!scrollEnabled_) return false;
    UIEdgeInsets in = adjustedContentInset();
    return alwaysBounceVertical || contentSize_.height + in.top + in.bottom > bounds().height() + 0.5;
}

void UIScrollView::setScrollEnabled(bool e) {
    scrollEnabled_ = e;
    // Stops only the finger's drag; setting the offset from code still works, and the pinch
    // recogniser is left as it is.
    pan_->setEnabled(e);
}

void UIScrollView::setBounds(CGRect b) {
    CGPoint before = bounds().origin;
    UIView::setBounds(b);
    // Covers callers that set the bounds directly. setContentOffset goes to UIView::setBounds
    // instead, so a move is not reported twice.
    if (!(b.origin == before)) notifyScroll();
}

void UIScrollView::notifyScroll() {
    setNeedsLayout();
    didScrollTo(contentOffset());
    if (refreshControl_) {
        UIEdgeInsets in = adjustedContentInset();
        // The inset without the spinner's room, so the pull is measured from the ordinary resting
        // place. With a top inset of 47, an offset of -107 is a pull of 60.
        double rest = in.top - (refreshControl_->isRefreshing() ? UIRefreshControl::kHeight : 0);
        refreshControl_->scrollViewPulled(-contentOffset().y - rest, dragging_);
    }
    if (delegate_) delegate_->scrollViewDidScroll(*this);
}

// Does not clamp, because a bouncing drag has to go past the edges; callers that want a valid
// offset use clampOffset first.
void UIScrollView::setContentOffset(CGPoint p) {
    if (p == contentOffset()) return;
    CGRect b = bounds();
    b.origin = p;
    UIView::setBounds(b);
    notifyScroll();
}

void UIScrollView::setContentOffset(CGPoint p, bool animated) {
    // A motion under way would overwrite the new offset at its next tick. It ends here without an
    // end callback to the delegate.
    stopMotion();
    if (!animated || p == contentOffset()) {
        setContentOffset(p);
        return;
    }
    startMotion(p, kSettleDuration, false);
}

void UIScrollView::scrollRectToVisible(CGRect r, bool animated) {
    CGRect b = bounds();
    CGPoint o = b.origin;
    // Moves no further than needed: with 0 to 100 visible, a rectangle from 150 to 180 gives an
    // offset of 80. One that is out on both sides is aligned to its left or top edge.
    if (r.minX() < b.minX()) o.x = r.minX();
    else if (r.maxX() > b.maxX()) o.x = r.maxX() - b.width();
    if (r.minY() < b.minY()) o.y = r.minY();
    else if (r.maxY() > b.maxY()) o.y = r.maxY() - b.height();
    setContentOffset(clampOffset(o), animated);
}

bool UIScrollView::panShouldBegin(CGPoint t) {
    // The stronger axis decides, so a sideways drag over content that scrolls only vertically is
    // turned down and stays available to other recognisers.
    if (std::fabs(t.x) > std::fabs(t.y)) return canScrollHorizontally();
    return canScrollVertically();
}

bool UIScrollView::gestureRecognizerShouldBegin(UIGestureRecognizer* r) {
    if (r == pan_.get()) return panShouldBegin(pan_->translationInView(nullptr));
    // Pinching needs a range of scales and a view to zoom.
    if (r == pinch_.get())
        return delegate_ && maximumZoomScale > minimumZoomScale && delegate_->viewForZoomingInScrollView(*this);
    return true;
}

void UIScrollView::handlePan(UIGestureRecognizer& g) {
    switch (g.state()) {
    case UIGestureRecognizerState::Began:
        stopMotion();
        decelerating_ = false;
        tracking_ = dragging_ = true;
        // Later positions are computed from this point and the whole translation, not added up
        // step by step, so the half-speed pull past an edge does not compound.
        dragStartOffset_ = contentOffset();
        if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
        [[fallthrough]];
    case UIGestureRecognizerState::Changed: {
        CGPoint t = pan_->translationInView(nullptr);
        CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
        CGPoint p = contentOffset();
        // The content moves against the offset: a finger 30 points to the right lowers the offset
        // by 30.
        if (canScrollHorizontally()) p.x = band(dragStartOffset_.x - t.x, lo.x, hi.x, bounces);
        if (canScrollVertically()) p.y = band(dragStartOffset_.y - t.y, lo.y, hi.y, bounces);
        // The axis with the larger translation so far is chosen again at each change; the other
        // returns to where the drag began.
        if (directionalLockEnabled) {
            if (std::fabs(t.x) > std::fabs(t.y)) p.y = dragStartOffset_.y;
            else p.x = dragStartOffset_.x;
        }
        setContentOffset(p);
        // A delegate that moved the content meanwhile (a wrapping pager
        // re-centring) moves the drag's origin with it, so the finger goes on
        // from where the content now is.
        if (CGPoint now = contentOffset(); !(now == p)) {
            dragStartOffset_.x += now.x - p.x;
            dragStartOffset_.y += now.y - p.y;
        }
        break;
    }
    case UIGestureRecognizerState::Ended:
        endDrag(pan_->velocityInView(nullptr));
        break;
    case UIGestureRecognizerState::Cancelled:
    case UIGestureRecognizerState::Failed:
        // A gesture that fails before it began has no drag to end. Otherwise zero speed still
        // springs the content back or snaps it to a page.
        if (dragging_) endDrag({0, 0});
        break;
    default:
        break;
    }
}

void UIScrollView::endDrag(CGPoint fv) {
    // Content velocity in points per millisecond (opposite to the finger).
    CGPoint v{canScrollHorizontally() ? -fv.x / 1000 : 0, canScrollVertically() ? -fv.y / 1000 : 0};
    CGPoint o = contentOffset();
    CGPoint target = o;
    CGPoint clamped = clampOffset(o);
    if (!(clamped == o)) {
        target = clamped;  // pulled past an edge: spring back
    } else if (pagingEnabled) {
        auto page = [](double off, double size, double vel, double lo, double hi) {
            if (size <= 0) return off;
            double f = off / size;
            // A throw goes to the neighbouring page, anything slower to the nearest. With pages of
            // 390 and an offset of 500, a forward throw gives 780, and a backward throw or a slow
            // release gives 390.
            double n = vel > kMinimumThrow ? std::floor(f) + 1 : vel < -kMinimumThrow ? std::ceil(f) - 1 : std::round(f);
            return clampTo(n * size, lo, hi);
        };
        CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
        target = {page(o.x, bounds().width(), v.x, lo.x, hi.x), page(o.y, bounds().height(), v.y, lo.y, hi.y)};
    } else {
        // The sum of a speed that shrinks by the rate each millisecond, so the rate must stay
        // below 1. At 0.998 this is 499, so 1 point per millisecond travels 499 points.
        double k = decelerationRate / (1 - decelerationRate);  // milliseconds of travel
        if (std::fabs(v.x) > kMinimumThrow) target.x += v.x * k;
        if (std::fabs(v.y) > kMinimumThrow) target.y += v.y * k;
        target = clampOffset(target);
    }
    // The delegate may replace the target, so whether there is anything left to move is decided
    // after this call.
    if (delegate_) delegate_->scrollViewWillEndDragging(*this, v, &target);
    bool decelerate = !(target == o);
    // Cleared before the next callback, so a delegate asking there sees the drag as over.
    tracking_ = dragging_ = false;
    if (delegate_) delegate_->scrollViewDidEndDragging(*this, decelerate);
    if (!decelerate) return;
    decelerating_ = true;
    if (delegate_) delegate_->scrollViewWillBeginDecelerating(*this);
    double duration = kSettleDuration;
    double speed = std::hypot(v.x, v.y);
    // A free throw lasts until its speed would fall to 0.01 points per millisecond: from 1 at a
    // rate of 0.998, about 2.3 seconds. Pages and spring-backs keep the short duration.
    if (!pagingEnabled && clamped == o && speed > kMinimumThrow)
        duration = clampTo(std::log(0.01 / speed) / std::log(decelerationRate) / 1000, kSettleDuration, 2.5);
    startMotion(target, duration, true);
}

void UIScrollView::startMotion(CGPoint target, double duration, bool decelerate) {
    motion_ = {true, decelerate, contentOffset(), target, CACurrentMediaTime(), duration};
    animatingOffset_ = !decelerate;
    // Made at the first motion and then reused: stopMotion invalidates it, and the next motion
    // adds it to the run loop again.
    if (!link_) link_ = std::make_unique<CADisplayLink>([this](CADisplayLink&) { tick(); });
    link_->addToRunLoop();
}

void UIScrollView::stopMotion() {
    motion_.active = false;
    animatingOffset_ = false;
    if (link_) link_->invalidate();
}

void UIScrollView::tick() {
    if (!motion_.active) return;
    // Progress comes from the clock, not from a count of ticks, so late frames do not lengthen the
    // motion. A zero duration finishes at the first tick.
    double x = motion_.duration > 0 ? (CACurrentMediaTime() - motion_.start) / motion_.duration : 1;
    // The step that reaches the target ends the motion: a delegate that moves
    // the content on arrival (a wrapping pager re-centring) is not overridden
    // by a second arrival.
    if (x >= 1 || easeOut(x) >= 1) {
        Motion m = motion_;
        // Stopped before the last move, because that move calls the delegate, which may start a
        // new motion; stopping afterwards would cancel it. The copy keeps the old motion's values
        // for the lines below.
        stopMotion();
        setContentOffset(m.to);
        if (m.decelerate) {
            decelerating_ = false;
            if (delegate_) delegate_->scrollViewDidEndDecelerating(*this);
        } else if (delegate_) {
            delegate_->scrollViewDidEndScrollingAnimation(*this);
        }
        return;
    }
    double e = easeOut(x);
    CGPoint p{motion_.from.x + (motion_.to.x - motion_.from.x) * e, motion_.from.y + (motion_.to.y - motion_.from.y) * e};
    setContentOffset(p);
    // A delegate that moved the content meanwhile (a wrapping pager
    // re-centring) moves the rest of the motion with it, as it does a drag.
    if (CGPoint now = contentOffset(); motion_.active && !(now == p)) {
        // Shifts both ends by the same amount, so the remaining distance and the timing stay as
        // they were.
        const CGPoint d{now.x - p.x, now.y - p.y};
        motion_.from = {motion_.from.x + d.x, motion_.from.y + d.y};
        motion_.to = {motion_.to.x + d.x, motion_.to.y + d.y};
    }
}

// Takes the anchor twice: in the zoomed view's unscaled coordinates, and in this view's bounds,
// whose origin is the current offset.
void UIScrollView::applyZoom(double scale, CGPoint anchorInView, CGPoint anchorInBounds) {
    UIView* zv = delegate_ ? delegate_->viewForZoomingInScrollView(*this) : nullptr;
    if (!zv) return;
    // If the maximum is set below the minimum, the minimum wins.
    scale = clampTo(scale, minimumZoomScale, std::max(minimumZoomScale, maximumZoomScale));
    zoomScale_ = scale;
    CGSize s = zv->bounds().size;
    zv->setTransform(CGAffineTransformScale(CGAffineTransform{}, scale, scale));
    // The transform scales around the centre, so the centre has to sit at half the scaled size for
    // the content to start at the origin.
    zv->setCenter({s.width * scale / 2, s.height * scale / 2});
    setContentSize({s.width * scale, s.height * scale});
    // Keep the anchor point of the zoomed view under the same place of the bounds.
    CGPoint o = contentOffset();
    // If point 100 of the view lies at 130 with an offset of 30, it is 100 from the edge. At scale
    // 2 it moves to 200, so an offset of 100 keeps it there.
    CGPoint want{anchorInView.x * scale - (anchorInBounds.x - o.x), anchorInView.y * scale - (anchorInBounds.y - o.y)};
    // Near an edge the limits win, and the anchor point may shift.
    setContentOffset(clampOffset(want));
    if (delegate_) delegate_->scrollViewDidZoom(*this);
}

void UIScrollView::setZoomScale(double scale, bool animated) {
    (void)animated;  // applied at once
    UIView* zv = delegate_ ? delegate_->viewForZoomingInScrollView(*this) : nullptr;
    if (!zv) {
        // With no view to zoom, the scale is just stored, without limits or callbacks.
        zoomScale_ = scale;
        return;
    }
    CGRect b = bounds();
    CGPoint mid{b.minX() + b.width() / 2, b.minY() + b.height() / 2};
    // Divides by the current scale to get the unscaled point at the middle of the visible area,
    // which applyZoom then holds in place.
    CGPoint inView{mid.x / zoomScale_, mid.y / zoomScale_};
    applyZoom(scale, inView, mid);
    if (delegate_) delegate_->scrollViewDidEndZooming(*this, zv, zoomScale_);
}

void UIScrollView::zoomToRect(CGRect r, bool animated) {
    (void)animated;
    UIView* zv = delegate_ ? delegate_->viewForZoomingInScrollView(*this) : nullptr;
    if (!zv || r.width() <= 0 || r.height() <= 0) return;
    // The smaller ratio shows the whole rectangle: a 100 x 100 one in a 400 x 800 view gives 4.
    double s = std::min(bounds().width() / r.width(), bounds().height() / r.height());
    applyZoom(s, {0, 0}, contentOffset());
    // Uses the stored scale, which applyZoom may have limited, and not the one asked for. The
    // offset set here replaces the one applyZoom chose.
    CGPoint c{(r.minX() + r.width() / 2) * zoomScale_, (r.minY() + r.height() / 2) * zoomScale_};
    setContentOffset(clampOffset({c.x - bounds().width() / 2, c.y - bounds().height() / 2}));
    if (delegate_) delegate_->scrollViewDidEndZooming(*this, zv, zoomScale_);
}

void UIScrollView::handlePinch(UIGestureRecognizer& g) {
    UIView* zv = delegate_ ? delegate_->viewForZoomingInScrollView(*this) : nullptr;
    if (!zv) return;
    CGPoint anchor = g.locationInView(this);
    CGPoint inView{anchor.x / zoomScale_, anchor.y / zoomScale_};
    switch (g.state()) {
    case UIGestureRecognizerState::Began:
        stopMotion();
        zooming_ = true;
        pinchStartScale_ = zoomScale_;
        if (delegate_) delegate_->scrollViewWillBeginZooming(*this, zv);
        [[fallthrough]];
    case UIGestureRecognizerState::Changed:
        // The recogniser's scale counts from the start of the pinch, so it multiplies the scale
        // saved there: 2 at the start and a pinch of 1.5 give 3.
        applyZoom(pinchStartScale_ * pinch_->scale(), inView, anchor);
        break;
    case UIGestureRecognizerState::Ended:
    case UIGestureRecognizerState::Cancelled:
        zooming_ = false;
        if (delegate_) delegate_->scrollViewDidEndZooming(*this, zv, zoomScale_);
        break;
    default:
        break;
    }
}

void UIScrollView::setRefreshControl(std::shared_ptr<UIRefreshControl> control) {
    if (refreshControl_) refreshControl_->removeFromSuperview();
    refreshControl_ = std::move(control);
    // Index 0 puts it behind the content.
    if (refreshControl_) insertSubview(refreshControl_, 0);
    setNeedsLayout();
}

void UIScrollView::layoutSubviews() {
    UIView::layoutSubviews();
    UIEdgeInsets in = adjustedContentInset();
    if (!lastAdjustedInset_ || !(*lastAdjustedInset_ == in)) {
        double oldTop = lastAdjustedInset_ ? lastAdjustedInset_->top : 0;
        // Stored before the offset changes, because that asks for another layout, which must find
        // the inset unchanged.
        lastAdjustedInset_ = in;
        // Only content resting exactly at the old top follows the inset: if the top grows from 0
        // to 47, an offset of 0 becomes -47. Content scrolled elsewhere, or in motion after a
        // drag, keeps its place.
        if (!dragging_ && !decelerating_ && contentOffset().y == -oldTop) setContentOffset({contentOffset().x, -in.top});
    }
    if (refreshControl_) {
        double rest = in.top - (refreshControl_->isRefreshing() ? UIRefreshControl::kHeight : 0);
        // Lies just above the visible area when the content is at rest, so pulling down, or the
        // extra inset of a refresh, brings it into view.
        refreshControl_->setFrame({{0, -rest - UIRefreshControl::kHeight}, {bounds().width(), UIRefreshControl::kHeight}});
    }
}

void UIScrollView::inspectorState(std::vector<std::string>& out) const {
    auto n = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v);
        return std::string(buf);
    };
    out.push_back("offset=" + n(contentOffset().x) + "," + n(contentOffset().y));
    out.push_back("content=" + n(contentSize_.width) + "x" + n(contentSize_.height));
    if (zoomScale_ != 1) out.push_back("zoom=" + n(zoomScale_));
}

// ---------------------------------------------------------------------------

UIRefreshControl::UIRefreshControl() : spinner_(std::make_shared<UIActivityIndicatorView>()) {
    // The control shows and hides the spinner itself, as it must also be visible, standing still,
    // during a pull.
    spinner_->hidesWhenStopped = false;
    spinner_->setHidden(true);
    addSubview(spinner_);
}

void UIRefreshControl::layoutSubviews() {
    CGSize s = spinner_->intrinsicContentSize();
    spinner_->setFrame({{(bounds().width() - s.width) / 2, (bounds().height() - s.height) / 2}, s});
    spinner_->color = tintColor();
}

void UIRefreshControl::beginRefreshing() {
    if (refreshing_) return;
    // Set before the offsets below are read, because the scroll view's minimum includes the
    // spinner's room only while this is true.
    refreshing_ = true;
    armed_ = false;
    spinner_->setHidden(false);
    spinner_->startAnimating();
    // Whatever holds it makes room for the spinner (a web view's scroll view too).
    if (superview()) superview()->setNeedsLayout();
    if (auto* sv = dynamic_cast<UIScrollView*>(superview())) {
        // Scrolls the spinner into view only for content at its former top or pulled beyond it, so
        // someone reading further down is not moved. During a drag, the release springs to the new
        // minimum instead.
        if (!sv->isDragging() && sv->contentOffset().y <= sv->minimumContentOffset().y + UIRefreshControl::kHeight)
            sv->setContentOffset({sv->contentOffset().x, sv->minimumContentOffset().y}, true);
    }
}

void UIRefreshControl::endRefreshing() {
    if (!refreshing_) return;
    refreshing_ = false;
    spinner_->stopAnimating();
    spinner_->setHidden(true);
    if (superview()) superview()->setNeedsLayout();
    if (auto* sv = dynamic_cast<UIScrollView*>(superview())) {
        CGPoint o = sv->contentOffset();
        // The minimum has just risen by the spinner's height; content left above it slides back,
        // while content within the limits stays.
        if (!sv->isDragging() && o.y < sv->minimumContentOffset().y)
            sv->setContentOffset({o.x, sv->minimumContentOffset().y}, true);
    }
}

void UIRefreshControl::scrollViewPulled(double distance, bool dragging) {
    if (refreshing_) return;
    if (distance <= 0) {
        // Arms the control once the content is back at rest, so one long pull cannot start a
        // second refresh after the first ends.
        armed_ = true;
        spinner_->setHidden(true);
        return;
    }
    spinner_->setHidden(false);
    spinner_->setAlpha(std::min(1.0, distance / threshold));
    // Needs a finger still dragging: content that passes the threshold by its own motion does not
    // start a refresh.
    if (dragging && armed_ && distance >= threshold) {
        // Begins before the event is sent, so a handler that calls endRefreshing at once finds a
        // refresh to end. Code that calls beginRefreshing directly sends no event.
        beginRefreshing();
        sendActionsForControlEvents(UIControlEventValueChanged);
    }
}

void UIRefreshControl::inspectorState(std::vector<std::string>& out) const {
    UIControl::inspectorState(out);
    if (refreshing_) out.push_back("refreshing");
}

} // namespace lv
