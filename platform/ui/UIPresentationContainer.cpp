/*
 * Puts one controller's view over a window's content and later takes it away. Presenting builds
 * the container, an optional dimmed background and the presented view's frame, opens the
 * appearance transitions and starts the animations; dismissing runs the reverse. Both leave their
 * closing work in one step handed to finishAfter, which runs it at once or keeps it in pending_
 * until the timer or an early finishNow runs it. That step closes the appearance transitions its
 * method opened, so it has to run for the calls to stay balanced.
 */
#include "platform/ui/UIPresentationContainer.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "platform/ui/UIViewController.h"

namespace lv {

namespace {

class UITransitionView final : public UIView {
public:
    std::string className() const override { return "UITransitionView"; }
};

class UIDimmingView final : public UIView {
public:
    std::string className() const override { return "UIDimmingView"; }
};

} // namespace

// The presented controller must not be null, as it is dereferenced here. presentedRef_ is declared
// before presented_, so it is already set when the reference binds to it; swapping the two members
// would break that.
UIPresentationContainer::UIPresentationContainer(UIViewController& presenting,
                                                 std::shared_ptr<UIViewController> presented, UIWindow& window)
    : presenting_(presenting), presentedRef_(std::move(presented)), presented_(*presentedRef_), window_(window) {}

UIPresentationContainer::~UIPresentationContainer() {
    // The timer's callback captures this, so it must not outlive the container. A step still
    // pending is dropped here, its completion with it.
    RunLoop::main().cancelTarget(this);
    if (container_) container_->removeFromSuperview();
}

UIPresentationContainer::Covered UIPresentationContainer::coveredController() const {
    // Climbs to the outermost parent, because a full-screen presentation hides the whole
    // containing hierarchy and not just the presenter's own part.
    UIViewController* top = &presenting_;
    while (top->parentViewController()) top = top->parentViewController();
    Covered c;
    c.raw = top;
    c.weak = top->weak_from_this();
    // Tells a controller that no shared_ptr owns, whose weak reference is empty from the start,
    // from one that dies later. get() returns the raw pointer for the first and null for the
    // second.
    c.owned = !c.weak.expired();
    return c;
}

void UIPresentationContainer::finishAfter(bool animated, std::function<void()> step) {
    // A timer left from an earlier step would otherwise fire early on the new one.
    RunLoop::main().cancel(timer_);
    if (!animated) {
        // Cleared before the step runs, so isAnimating() is already false inside it and in the
        // completion. The step itself is a parameter, not a member, so it survives if it ends this
        // container.
        pending_ = nullptr;
        step();
        return;
    }
    pending_ = std::move(step);
    // Passing this as the target is what lets the destructor's cancelTarget find the timer.
    timer_ = RunLoop::main().schedule(seconds(kDuration), [this] { finishNow(); }, this);
}

void UIPresentationContainer::finishNow() {
    RunLoop::main().cancel(timer_);
    // Nothing pending means the step has already run, so a repeated call cannot run it twice.
    if (!pending_) return;
    // The views take their final state at once.
    for (UIView* v : {presented_.isViewLoaded() ? &presented_.view() : nullptr, dim_.get()}) {
        if (!v) continue;
        v->layer().removeAnimationForKey("transform");
        v->layer().removeAnimationForKey("opacity");
    }
    // The step may end this container (a dismissal's last step): nothing here is touched after it.
    auto step = std::move(pending_);
    // A moved-from std::function has no specified content, so it is emptied explicitly;
    // isAnimating() depends on it.
    pending_ = nullptr;
    step();
}

void UIPresentationContainer::layout() {
    if (!container_) return;
    container_->setFrame(window_.bounds());
    if (dim_) dim_->setFrame(container_->bounds());
    // The frame is set only while the view is still in this container, not once it has been taken
    // out or put elsewhere.
    if (presented_.isViewLoaded() && presented_.view().superview() == container_.get())
        presented_.view().setFrame(presentedFrame());
}

CGRect UIPresentationContainer::presentedFrame() const {
    CGRect b = window_.bounds();
    // A frame from the controller itself wins over whatever its style would give.
    if (auto f = presented_.frameInPresentationContainer(b)) return *f;
    UIEdgeInsets safe = window_.safeAreaInsets();
    CGSize preferred = presented_.preferredContentSize;
    switch (presented_.effectivePresentationStyle()) {
    case UIModalPresentationStyle::PageSheet:
    case UIModalPresentationStyle::FormSheet: {
        if (UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad) {
            // A preferred size counts only when both sides are positive. With none, a 1024 x 768
            // window gives a 540 x 620 sheet at (242, 74), provided the safe insets leave 620
            // points of height.
            CGSize s = preferred.width > 0 && preferred.height > 0 ? preferred : CGSize{540, 620};
            s.width = std::min(s.width, b.width());
            s.height = std::min(s.height, b.height() - safe.top - safe.bottom);
            return {{(b.width() - s.width) / 2, (b.height() - s.height) / 2}, s};
        }
        // On a phone the sheet reaches the bottom edge. In a 390 x 844 window with a top inset of
        // 47, it starts at 57 and is 787 high.
        double top = safe.top + 10;
        return {{0, top}, {b.width(), b.height() - top}};
    }
    case UIModalPresentationStyle::Popover: {
        CGSize s = preferred.width > 0 && preferred.height > 0 ? preferred : CGSize{320, 480};
        const UIPopoverPresentationController& p = const_cast<UIViewController&>(presented_).popoverPresentationController();
        // Without a bar button's view or a source view, the popover points at an empty rectangle
        // in the middle of the window.
        CGRect source{{b.width() / 2, b.height() / 2}, {0, 0}};
        if (p.barButtonItem && p.barButtonItem->view()) source = p.barButtonItem->view()->frameInWindow();
        else if (p.sourceView) source = p.sourceView->convertRectToView(p.sourceRect, nullptr);
        // Leaves at least 10 points on both sides, which also keeps the lower bound of the clamp
        // for x from exceeding the upper one, as std::clamp requires.
        s.width = std::min(s.width, b.width() - 20);
        double below = b.height() - safe.bottom - source.maxY() - 10;
        double above = source.minY() - safe.top - 10;
        s.height = std::min(s.height, std::max(below, above) - 10);
        // Below the source is preferred; above is taken when the height does not fit below and
        // there is more room above. In a 768-high window without insets, a source from 700 to 740
        // leaves 18 below and 690 above, so a 480-high popover starts at 700 - 10 - 480 = 210.
        double y = below >= s.height || below >= above ? source.maxY() + 10 : source.minY() - 10 - s.height;
        double x = std::clamp(source.minX() + source.width() / 2 - s.width / 2, 10.0, b.width() - 10 - s.width);
        return {{x, y}, s};
    }
    default: return b;
    }
}

void UIPresentationContainer::present(bool animated, std::function<void()> completion) {
    UIModalPresentationStyle style = presented_.effectivePresentationStyle();
    // A full-screen style with a frame of its own leaves part of the window visible, so it does
    // not count as covering: what is below stays shown and gets no appearance calls.
    covers_ = style == UIModalPresentationStyle::FullScreen && !presented_.frameInPresentationContainer(window_.bounds());
    container_ = std::make_shared<UITransitionView>();
    container_->setFrame(window_.bounds());
    double dim = presented_.presentationDimAlpha();
    // A negative alpha asks for the style's default. A popover gets 0.01, barely visible but above
    // zero, so the background view exists and catches taps outside it.
    if (dim < 0) {
        dim = style == UIModalPresentationStyle::PageSheet || style == UIModalPresentationStyle::FormSheet ? 0.4 : 0;
        if (style == UIModalPresentationStyle::Popover) dim = 0.01;
    }
    if (dim > 0 && !covers_) {
        dim_ = std::make_shared<UIDimmingView>();
        dim_->setFrame(container_->bounds());
        // The dimming is in the colour, which leaves the view's own alpha free for fading in and
        // out.
        dim_->setBackgroundColor(UIColor::blackColor().colorWithAlphaComponent(dim));
        // Held weakly, so the gesture's closure does not keep the controller alive.
        std::weak_ptr<UIViewController> presented = presentedRef_;
        auto tap = std::make_shared<UITapGestureRecognizer>([presented](UIGestureRecognizer& g) {
            if (g.state() != UIGestureRecognizerStateRecognized) return;
            if (auto vc = presented.lock()) vc->presentationBackgroundTapped();
        });
        dim_->addGestureRecognizer(tap);
        // Added before the presented view, so it lies beneath it and receives just the touches
        // that miss it.
        container_->addSubview(dim_);
    }
    UIView& view = presented_.view();
    view.setFrame(presentedFrame());
    if (style == UIModalPresentationStyle::PageSheet || style == UIModalPresentationStyle::FormSheet ||
        style == UIModalPresentationStyle::Popover) {
        view.layer().cornerRadius = 10;
        view.layer().masksToBounds = true;
    }
    container_->addSubview(presented_.viewRef());
    window_.addSubview(container_);
    // Lays out at the final size before the animations below are set up, so the layout is not
    // animated along with them.
    window_.layoutIfNeeded();

    presented_.beingPresented_ = true;
    // Looked up once and kept for the closing step, so the begin and end calls reach the same
    // controller even if the parents change meanwhile.
    Covered coveredRef = covers_ ? coveredController() : Covered{};
    UIViewController* covered = coveredRef.get();
    presented_.beginAppearanceTransition(true, animated);
    if (covered) covered->beginAppearanceTransition(false, animated);
    auto finish = [this, coveredRef, completion] {
        presented_.endAppearanceTransition();
        if (UIViewController* covered = coveredRef.get()) {
            covered->endAppearanceTransition();
            // What is covered is not drawn under a full-screen presentation.
            if (covered->isViewLoaded()) covered->view().setHidden(true);
        }
        presented_.beingPresented_ = false;
        // Comes last, with the transition closed and the flag cleared, because the caller's code
        // may dismiss or destroy this presentation.
        if (completion) completion();
    };
    if (!animated) {
        finishAfter(false, std::move(finish));
        return;
    }
    double height = window_.bounds().height();
    if (presented_.zoomsWhenPresented()) {
        // The starting values are set without animation; otherwise the view would animate towards
        // them as well.
        UIView::performWithoutAnimation([&] {
            view.setTransform(CGAffineTransformScale(CGAffineTransformIdentity, 1.2, 1.2));
            view.setAlpha(0);
        });
        UIView::animateWithDuration(kDuration, [&] {
            view.setTransform(CGAffineTransformIdentity);
            view.setAlpha(1);
        });
    } else if (style == UIModalPresentationStyle::Popover) {
        UIView::performWithoutAnimation([&] { view.setAlpha(0); });
        UIView::animateWithDuration(kDuration, [&] { view.setAlpha(1); });
    } else {
        // Starts one window height lower, just out of sight, and slides up to its place.
        UIView::performWithoutAnimation([&] { view.setTransform(CGAffineTransformTranslate(CGAffineTransformIdentity, 0, height)); });
        UIView::animateWithDuration(kDuration, 0, UIViewAnimationOptionCurveEaseOut, [&] { view.setTransform(CGAffineTransformIdentity); });
    }
    if (dim_) {
        // Read before it is zeroed, as it is the value the fade ends at.
        double a = dim_->alpha();
        UIView::performWithoutAnimation([&] { dim_->setAlpha(0); });
        UIView::animateWithDuration(kDuration, [&] { dim_->setAlpha(a); });
    }
    finishAfter(true, std::move(finish));
}

void UIPresentationContainer::dismiss(bool animated, std::function<void()> completion) {
    if (dismissing_) return;
    // Set before finishNow, whose step may run a completion that calls dismiss again; that call
    // returns at once, and its own completion is not run.
    dismissing_ = true;
    // What is going away takes no more touches: a press on the screen below
    // while the presentation fades or slides out reaches that screen.
    if (container_) container_->setUserInteractionEnabled(false);
    // A presentation still sliding in is shown in full first.
    finishNow();
    presented_.beingDismissed_ = true;
    Covered coveredRef = covers_ ? coveredController() : Covered{};
    UIViewController* covered = coveredRef.get();
    // Must follow finishNow, because the closing step of a presentation still animating hides this
    // very view.
    if (covered && covered->isViewLoaded()) covered->view().setHidden(false);
    presented_.beginAppearanceTransition(false, animated);
    if (covered) covered->beginAppearanceTransition(true, animated);
    auto finish = [this, coveredRef, completion] {
        if (presented_.isViewLoaded()) {
            // Taken out of the window first, so undoing the slide or fade is not seen; the view is
            // then ready to be presented again.
            presented_.view().removeFromSuperview();
            presented_.view().setTransform(CGAffineTransformIdentity);
            presented_.view().setAlpha(1);
        }
        if (container_) container_->removeFromSuperview();
        presented_.endAppearanceTransition();
        if (UIViewController* covered = coveredRef.get()) covered->endAppearanceTransition();
        presented_.beingDismissed_ = false;
        if (completion) completion();
    };
    if (!animated) {
        finishAfter(false, std::move(finish));
        return;
    }
    UIView& view = presented_.view();
    double height = window_.bounds().height();
    UIModalPresentationStyle style = presented_.effectivePresentationStyle();
    // Zooming presentations and popovers fade out without moving; the other styles slide down by a
    // window height.
    if (presented_.zoomsWhenPresented() || style == UIModalPresentationStyle::Popover) {
        UIView::animateWithDuration(kDuration, [&] { view.setAlpha(0); });
    } else {
        UIView::animateWithDuration(kDuration, 0, UIViewAnimationOptionCurveEaseIn,
                                    [&] { view.setTransform(CGAffineTransformTranslate(CGAffineTransformIdentity, 0, height)); });
    }
    if (dim_) UIView::animateWithDuration(kDuration, [&] { dim_->setAlpha(0); });
    finishAfter(true, std::move(finish));
}

} // namespace lv
