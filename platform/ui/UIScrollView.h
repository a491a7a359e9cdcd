#pragma once
// A view whose bounds origin is the content offset: content size, insets
// (with the safe area added by the adjustment behaviour), paging, bouncing
// and zooming one subview. A pan drags the content (half speed past an
// edge); when the finger lifts with speed the content decelerates on the
// main run loop's clock, or springs back to the edge. The delegate is told
// in UIKit's order: willBeginDragging, didScroll..., willEndDragging (it may
// move the target), didEndDragging(decelerate), willBeginDecelerating,
// didScroll..., didEndDecelerating.
//
// Main thread only.
#include <memory>
#include <optional>

#include "platform/foundation/WeakReference.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UIView.h"

namespace lv {

class UIScrollView;
class UIPanGestureRecognizer;
class UIPinchGestureRecognizer;
class UIRefreshControl;
class CADisplayLink;

class UIScrollViewDelegate : public WeakReferent {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView&) {}
    virtual void scrollViewWillBeginDragging(UIScrollView&) {}
    // `velocity` in points per millisecond, in content direction.
    virtual void scrollViewWillEndDragging(UIScrollView&, CGPoint velocity, CGPoint* targetContentOffset) {
        (void)velocity; (void)targetContentOffset;
    }
    virtual void scrollViewDidEndDragging(UIScrollView&, bool decelerate) { (void)decelerate; }
    virtual void scrollViewWillBeginDecelerating(UIScrollView&) {}
    virtual void scrollViewDidEndDecelerating(UIScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(UIScrollView&) {}
    virtual UIView* viewForZoomingInScrollView(UIScrollView&) { return nullptr; }
    virtual void scrollViewWillBeginZooming(UIScrollView&, UIView*) {}
    virtual void scrollViewDidZoom(UIScrollView&) {}
    virtual void scrollViewDidEndZooming(UIScrollView&, UIView*, double scale) { (void)scale; }
};

enum class UIScrollViewContentInsetAdjustmentBehavior { Automatic = 0, ScrollableAxes = 1, Never = 2, Always = 3 };

class UIScrollView : public UIView, protected UIGestureRecognizerDelegate {
public:
    UIScrollView();
    explicit UIScrollView(CGRect frame);
    ~UIScrollView() override;
    std::string className() const override { return "UIScrollView"; }

    UIScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(UIScrollViewDelegate* d) { delegate_ = d; }

    CGSize contentSize() const { return contentSize_; }
    void setContentSize(CGSize s);
    CGPoint contentOffset() const { return bounds().origin; }
    void setContentOffset(CGPoint p);
    // Animated: eases there in 0.3 s and tells scrollViewDidEndScrollingAnimation.
    void setContentOffset(CGPoint p, bool animated);
    UIEdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(UIEdgeInsets in);
    UIScrollViewContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior =
        UIScrollViewContentInsetAdjustmentBehavior::Automatic;
    // contentInset plus the safe area the behaviour takes in (and the
    // refresh control's height while it refreshes).
    UIEdgeInsets adjustedContentInset() const;
    UIEdgeInsets scrollIndicatorInsets;
    // The offsets the content may rest at.
    CGPoint minimumContentOffset() const;
    CGPoint maximumContentOffset() const;
    void scrollRectToVisible(CGRect rect, bool animated);

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e);
    bool pagingEnabled = false;
    bool bounces = true;
    bool alwaysBounceVertical = false;
    bool alwaysBounceHorizontal = false;
    bool directionalLockEnabled = false;
    bool showsVerticalScrollIndicator = true;
    bool showsHorizontalScrollIndicator = true;
    bool scrollsToTop = true;
    // Per millisecond, as UIKit's normal (0.998) and fast (0.99) rates.
    double decelerationRate = 0.998;

    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }

    // Zoom of the delegate's viewForZoomingInScrollView.
    double zoomScale() const { return zoomScale_; }
    void setZoomScale(double scale) { setZoomScale(scale, false); }
    void setZoomScale(double scale, bool animated);
    // Zooms so that `rect` (in the zoomed view's coordinates) fills the bounds.
    void zoomToRect(CGRect rect, bool animated);
    double minimumZoomScale = 1;
    double maximumZoomScale = 1;
    bool bouncesZoom = true;
    bool isZooming() const { return zooming_; }

    UIRefreshControl* refreshControl() const { return refreshControl_.get(); }
    void setRefreshControl(std::shared_ptr<UIRefreshControl> control);

    UIPanGestureRecognizer& panGestureRecognizer() { return *pan_; }
    UIPinchGestureRecognizer* pinchGestureRecognizer() { return pinch_.get(); }

    void setBounds(CGRect bounds) override;
    void layoutSubviews() override;
    void inspectorState(std::vector<std::string>& out) const override;

protected:
    // The pan may start for this translation (subclasses: swipe rows).
    virtual bool panShouldBegin(CGPoint translation);
    // After every change of the offset, before the delegate hears of it.
    virtual void didScrollTo(CGPoint offset) { (void)offset; }
    bool gestureRecognizerShouldBegin(UIGestureRecognizer* r) override;
    // For recognizers a subclass adds: they ask gestureRecognizerShouldBegin.
    UIGestureRecognizerDelegate* recognizerDelegate() { return this; }

private:
    void handlePan(UIGestureRecognizer& g);
    void handlePinch(UIGestureRecognizer& g);
    void endDrag(CGPoint fingerVelocity);
    void startMotion(CGPoint target, double duration, bool decelerate);
    void stopMotion();
    void tick();
    CGPoint clampOffset(CGPoint p) const;
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    void applyZoom(double scale, CGPoint anchorInView, CGPoint anchorInBounds);
    void notifyScroll();

    Weak<UIScrollViewDelegate> delegate_;
    CGSize contentSize_;
    UIEdgeInsets contentInset_;
    std::optional<UIEdgeInsets> lastAdjustedInset_;  // the content follows a change while at rest at the top
    bool scrollEnabled_ = true;
    bool tracking_ = false, dragging_ = false, decelerating_ = false, animatingOffset_ = false;
    bool zooming_ = false;
    double zoomScale_ = 1;
    double pinchStartScale_ = 1;
    CGPoint dragStartOffset_;
    // Motion toward a target: decelerating (exponential) or eased.
    struct Motion {
        bool active = false;
        bool decelerate = false;
        CGPoint from, to;
        double start = 0, duration = 0;
    } motion_;
    std::shared_ptr<UIPanGestureRecognizer> pan_;
    std::shared_ptr<UIPinchGestureRecognizer> pinch_;
    std::unique_ptr<CADisplayLink> link_;
    std::shared_ptr<UIRefreshControl> refreshControl_;
    friend class UIRefreshControl;
};

// Pull to refresh: a spinner above the content of its scroll view. Pulling
// the content down past `threshold` points while dragging begins refreshing
// and sends UIControlEventValueChanged once; endRefreshing lets the content
// go back.
class UIRefreshControl : public UIControl {
public:
    UIRefreshControl();
    std::string className() const override { return "UIRefreshControl"; }
    bool isRefreshing() const { return refreshing_; }
    void beginRefreshing();
    void endRefreshing();
    double threshold = 80;
    static constexpr double kHeight = 60;
    void layoutSubviews() override;
    void inspectorState(std::vector<std::string>& out) const override;

private:
    friend class UIScrollView;
    void scrollViewPulled(double distance, bool dragging);
    bool refreshing_ = false;
    bool armed_ = true;  // a new pull may trigger
    std::shared_ptr<UIActivityIndicatorView> spinner_;
};

} // namespace lv
