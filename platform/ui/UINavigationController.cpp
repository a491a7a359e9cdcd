/*
 * Keeps a stack of view controllers, with their navigation items mirrored in the bar and the top
 * one's view below both bars. A change to the stack first deals with a transition under way, then
 * updates stack, bar and parent links, and on screen leaves the swap of views to transition().
 * That stores its last step in a Running, which a timer, a custom animator or the next change
 * fires, and which runs once. Changes asked for during a custom transition wait in waiting_ and
 * are replayed in order after it.
 */
#include "platform/ui/UINavigationController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UITabBarController.h"

namespace lv {

// Handed to a custom animator. It keeps itself (and what it shows) until the
// animator completes it, as the animator may hold it past the navigation
// controller; completing it after the controller is gone does nothing.
class UINavigationController::Context final : public UIViewControllerContextTransitioning {
public:
    Context(std::shared_ptr<UIView> container, UIViewControllerRef from, UIViewControllerRef to,
            std::function<void(bool)> end)
        : container_(std::move(container)), from_(std::move(from)), to_(std::move(to)), end_(std::move(end)) {}
    UIView& containerView() override { return *container_; }
    UIViewController* fromViewController() override { return from_.get(); }
    UIViewController* toViewController() override { return to_.get(); }
    // Only the incoming controller has a final frame, the whole container; for another one the
    // result is an empty rectangle.
    CGRect finalFrameForViewController(UIViewController* vc) override {
        return vc == to_.get() ? container_->bounds() : CGRect{};
    }
    bool transitionWasCancelled() const override { return false; }
    void completeTransition(bool done) override {
        if (!end_) return;
        // The local keeps the context alive until this call returns, though its own reference is
        // gone. end_ is emptied before it is called, so a second completion, even one made from
        // inside the first, returns at the top.
        auto self = std::move(self_);  // this context ends with this call
        auto end = std::move(end_);
        end_ = nullptr;
        end(done);
    }
    // A deliberate cycle: transition() sets it before the animator starts, and completeTransition
    // breaks it.
    std::shared_ptr<Context> self_;

private:
    std::shared_ptr<UIView> container_;
    UIViewControllerRef from_, to_;
    std::function<void(bool)> end_;
};

// The transition under way: its last step, run once.
struct UINavigationController::Running {
    // Set when an animator decides on the end. Later changes then queue up, where a built-in slide
    // would be finished at once.
    bool custom = false;
    // Stays 0 unless the built-in slide is animated.
    TimerId timer = 0;
    std::function<void()> finish;
    void fire() {
        RunLoop::main().cancel(timer);
        if (!finish) return;
        // Moved out before the call, because the step may start another transition or come back
        // here; a second fire then finds nothing to run.
        auto step = std::move(finish);
        finish = nullptr;
        step();
    }
};

UINavigationController::UINavigationController()
    : bar_(std::make_shared<UINavigationBar>()), toolbar_(std::make_shared<UIToolbar>()),
      popGesture_(std::make_shared<UIScreenEdgePanGestureRecognizer>()) {
    popGesture_->edges = UIRectEdgeLeft;
    popGesture_->delegate = this;
    popGesture_->addTarget(this, [this](UIGestureRecognizer& g) {
        if (g.state() != UIGestureRecognizerState::Ended) return;
        auto& pan = static_cast<UIPanGestureRecognizer&>(g);
        double w = isViewLoaded() ? view().bounds().width() : 320;
        // The swipe is judged only when it ends: in a view 320 wide it must have gone more than 96
        // points to the right, or be moving faster than 500. Nothing follows the finger before
        // that.
        if (pan.translationInView(&view()).x > w * 0.3 || pan.velocityInView(&view()).x > 500)
            popViewControllerAnimated(true);
    });
}

UINavigationController::UINavigationController(std::shared_ptr<UIViewController> root) : UINavigationController() {
    if (root) setViewControllers({root}, false);
}

// Drops the slide's timer, whose step uses this controller. An animator's context has only a weak
// reference to the Running, so completing it later does nothing.
UINavigationController::~UINavigationController() { RunLoop::main().cancelTarget(this); }

void UINavigationController::viewDidLoad() {
    UIView& v = view();
    v.setBackgroundColor(UIColor::systemBackgroundColor());
    toolbar_->setHidden(toolbarHidden_);
    bar_->setHidden(barHidden_);
    // The order gives the stacking: toolbar first, the bar above it, and the top controller's view
    // then goes below the toolbar.
    v.addSubview(toolbar_);
    v.addSubview(bar_);
    v.addGestureRecognizer(popGesture_);
    // With onBack set, the bar does not pop its item itself; popViewControllerAnimated takes it
    // off together with the controller.
    bar_->onBack = [this] { navigationBarBackPressed(); };
    if (UIViewController* top = topViewController()) v.insertSubviewBelow(top->viewRef(), toolbar_.get());
    updateBars(false);
}

std::vector<UIViewControllerRef> UINavigationController::viewControllers() const { return stack_; }

UIViewController* UINavigationController::topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }

UIViewController* UINavigationController::visibleViewController() const {
    if (presentedViewController()) return presentedViewController();
    UIViewController* top = topViewController();
    return top ? top->topPresentedViewController() : nullptr;
}

std::vector<UIViewController*> UINavigationController::childrenForAppearance() const {
    UIViewController* top = topViewController();
    if (!top || !top->isViewLoaded()) return {};
    return {top};
}

void UINavigationController::setViewControllers(std::vector<UIViewControllerRef> list, bool animated) {
    // When replayed, the qualified name calls this class's version, so an override in a subclass
    // that has already done its part does not run again.
    if (waitsForTransition([this, list, animated] { UINavigationController::setViewControllers(list, animated); }))
        return;
    UIViewController* oldTop = topViewController();
    auto old = stack_;
    // Controllers that leave are removed here, except the old top: its view may still have to
    // slide out, so removeOld finishes it after the transition. The copy of the stack keeps them
    // all alive until then.
    for (auto& c : old) {
        if (std::find(list.begin(), list.end(), c) != list.end()) continue;
        c->willMoveToParentViewController(nullptr);
        if (c->isViewLoaded() && c.get() != oldTop) c->view().removeFromSuperview();
        if (c.get() != oldTop) c->removeFromParentViewController();
    }
    stack_.clear();
    for (auto& c : list) {
        // Null entries and repeats are skipped: {A, B, A} gives the stack A, B, with B on top.
        if (!c || std::find(stack_.begin(), stack_.end(), c) != stack_.end()) continue;
        if (c->parentViewController() != this) addChildViewController(c);
        stack_.push_back(c);
    }
    std::vector<std::shared_ptr<UINavigationItem>> items;
    for (auto& c : stack_) items.push_back(c->navigationItem());
    bar_->setItems(items);
    UIViewControllerRef newTop = stack_.empty() ? nullptr : stack_.back();
    // A controller that is just appearing counts as visible too, so the new top goes through
    // transition() and gets its appearance calls.
    bool visible = isViewLoaded() && (isVisible() || appear_ == Appear::Appearing);
    auto removeOld = [this, oldTop, old] {
        for (auto& c : old)
            if (c.get() == oldTop && std::find(stack_.begin(), stack_.end(), c) == stack_.end()) {
                if (c->isViewLoaded()) c->view().removeFromSuperview();
                c->removeFromParentViewController();
            }
        for (auto& c : stack_) c->didMoveToParentViewController(this);
        updateBars(false);
    };
    if (visible && newTop && newTop.get() != oldTop) {
        UIViewControllerRef from;
        // Finds the owning pointer for oldTop, as the transition must hold the controller until
        // its last step.
        for (auto& c : old)
            if (c.get() == oldTop) from = c;
        transition(from, newTop, UINavigationControllerOperation::Push, animated, removeOld);
    } else {
        if (isViewLoaded() && newTop) view().insertSubviewBelow(newTop->viewRef(), toolbar_.get());
        removeOld();
    }
}

void UINavigationController::pushViewController(UIViewControllerRef vc, bool animated) {
    if (!vc) return;
    if (waitsForTransition([this, vc, animated] { UINavigationController::pushViewController(vc, animated); })) return;
    // A controller can be in the stack once and must have no parent; otherwise the push is logged
    // and dropped, with nothing changed.
    if (std::find(stack_.begin(), stack_.end(), vc) != stack_.end() || vc->parentViewController()) {
        Log::warning("UINavigationController", "%s is already in a stack; not pushed", vc->className().c_str());
        return;
    }
    UIViewControllerRef from = stack_.empty() ? nullptr : stack_.back();
    addChildViewController(vc);
    // Stays set until done, which transition() runs after both appearance steps, so the controller
    // can tell in them that it is being pushed.
    vc->setMovingToParent(true);
    stack_.push_back(vc);
    bar_->pushNavigationItem(vc->navigationItem());
    auto done = [this, vc] {
        vc->setMovingToParent(false);
        vc->didMoveToParentViewController(this);
        updateBars(false);
    };
    if (isViewLoaded() && (isVisible() || appear_ == Appear::Appearing)) {
        transition(from, vc, UINavigationControllerOperation::Push, animated, done);
    } else {
        // Off screen there is no transition to swap the views, so it is done directly, without
        // appearance calls.
        if (isViewLoaded()) {
            if (from && from->isViewLoaded()) from->view().removeFromSuperview();
            view().insertSubviewBelow(vc->viewRef(), toolbar_.get());
        }
        done();
    }
}

UIViewControllerRef UINavigationController::popViewControllerAnimated(bool animated) {
    // A null result can also mean that the pop was queued behind a custom transition and will
    // happen later.
    if (waitsForTransition([this, animated] { UINavigationController::popViewControllerAnimated(animated); }))
        return nullptr;
    if (stack_.size() < 2) return nullptr;
    UIViewControllerRef gone = stack_.back();
    gone->willMoveToParentViewController(nullptr);
    gone->setMovingFromParent(true);
    // Stack and bar shrink before the transition starts. Its callbacks already see the new top,
    // and its last step takes off the leaving view because that controller is no longer on top.
    stack_.pop_back();
    bar_->popNavigationItem();
    UIViewControllerRef to = stack_.back();
    auto done = [this, gone] {
        if (gone->isViewLoaded()) gone->view().removeFromSuperview();
        gone->removeFromParentViewController();
        gone->setMovingFromParent(false);
        updateBars(false);
    };
    if (isViewLoaded() && (isVisible() || appear_ == Appear::Appearing)) {
        transition(gone, to, UINavigationControllerOperation::Pop, animated, done);
    } else {
        if (isViewLoaded()) view().insertSubviewBelow(to->viewRef(), toolbar_.get());
        done();
    }
    return gone;
}

std::vector<UIViewControllerRef> UINavigationController::popToViewController(UIViewController* target, bool animated) {
    // The target is held weakly while the call waits: by then it may have been destroyed, and the
    // queued pop is then dropped.
    std::weak_ptr<UIViewController> weakTarget = target ? target->weak_from_this() : std::weak_ptr<UIViewController>();
    bool waited = waitsForTransition([this, weakTarget, animated] {
        if (auto t = weakTarget.lock()) UINavigationController::popToViewController(t.get(), animated);
    });
    if (waited) return {};
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](const auto& c) { return c.get() == target; });
    // Nothing to do when the target is not in the stack or is already on top.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    // Popping A, B, C, D to B makes popped C, D. The loop takes out C, leaving A, B, D; the normal
    // pop below then removes D with the animation, and C, D is returned.
    std::vector<UIViewControllerRef> popped(it + 1, stack_.end());
    // Those between leave at once; the top one leaves as a pop does.
    for (std::size_t i = 0; i + 1 < popped.size(); ++i) {
        auto& c = popped[i];
        c->willMoveToParentViewController(nullptr);
        stack_.erase(std::find(stack_.begin(), stack_.end(), c));
        bar_->setItems({});
        c->removeFromParentViewController();
    }
    std::vector<std::shared_ptr<UINavigationItem>> items;
    for (auto& c : stack_) items.push_back(c->navigationItem());
    bar_->setItems(items);
    popViewControllerAnimated(animated);
    return popped;
}

std::vector<UIViewControllerRef> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    if (waitsForTransition([this, animated] { UINavigationController::popToRootViewControllerAnimated(animated); }))
        return {};
    if (stack_.empty()) return {};
    // The root is looked up when the call really runs, so a queued one goes to the root of the
    // stack at that time.
    return popToViewController(stack_.front().get(), animated);
}

// True means that the change was queued and the caller must return without touching the stack.
// False lets it go on, after a built-in slide under way was brought to its end at once.
bool UINavigationController::waitsForTransition(std::function<void()> later) {
    // Ending one may start the next (a delegate that pushes when shown): a few rounds at most.
    for (int round = 0; running_ && round < 16; ++round) {
        if (running_->custom) {
            waiting_.push_back(std::move(later));
            return true;
        }
        // The step clears running_, so this copy keeps the object alive while fire() is still
        // working in it.
        auto running = running_;
        running->fire();
    }
    return false;
}

void UINavigationController::runWaiting() {
    while (!running_ && !waiting_.empty()) {
        // The entry leaves the queue before it runs, as it may end a transition and so enter this
        // function again. If it starts an animated one, the loop stops and the rest waits for that
        // to end.
        auto next = std::move(waiting_.front());
        waiting_.erase(waiting_.begin());
        next();
    }
}

void UINavigationController::transition(UIViewControllerRef from, UIViewControllerRef to,
                                        UINavigationControllerOperation op, bool animated, std::function<void()> done) {
    auto running = std::make_shared<Running>();
    running_ = running;
    transitioning_ = true;
    if (auto* d = delegate()) d->navigationControllerWillShow(this, to.get(), animated);
    UIView& container = view();
    UIView& toView = to->view();
    // The frame is set before the appearance calls, so the controller already has its full size in
    // them.
    toView.setFrame(container.bounds());
    if (from) from->beginAppearanceTransition(false, animated);
    to->beginAppearanceTransition(true, animated);
    // Runs from the timer or the animator while this controller lives (both
    // end with it), holding both controllers.
    running->finish = [this, from, to, animated, done] {
        // Skipped when the outgoing controller is on top again by now, as its view is then the one
        // to show.
        if (from && from->isViewLoaded() && from.get() != topViewController()) from->view().removeFromSuperview();
        for (UIViewController* c : {from.get(), to.get()}) {
            if (!c || !c->isViewLoaded()) continue;
            // A slide cut short by the next change leaves views shifted; this puts them back in
            // place without animating.
            c->view().layer().removeAnimationForKey("transform");
            UIView::performWithoutAnimation([c] { c->view().setTransform(CGAffineTransformIdentity); });
        }
        if (from) from->endAppearanceTransition();
        to->endAppearanceTransition();
        // Cleared before done and the delegate are called, so a change made from there starts its
        // own transition and does not wait for this one. Queued changes come last, and only if no
        // new transition has begun.
        running_.reset();
        transitioning_ = false;
        if (done) done();
        if (auto* d = delegate()) d->navigationControllerDidShow(this, to.get(), animated);
        runWaiting();
    };
    // Timer and animator hold the Running weakly. Once the controller is gone the lock fails, and
    // the step, which uses this controller, is not run.
    std::weak_ptr<Running> weak = running;
    auto animator = delegate() && animated ? delegate()->animationControllerForOperation(this, op, from.get(), to.get())
                                           : nullptr;
    if (animator) {
        running->custom = true;
        auto context = std::make_shared<Context>(viewRef(), from, to, [weak](bool) {
            if (auto r = weak.lock()) r->fire();
        });
        // From here the context lives until the animator completes it, even if the animator keeps
        // only a reference.
        context->self_ = context;
        animator->animateTransition(*context);
        // Covers an animator that did not put the incoming view into the container. The bars are
        // updated at the end, by done.
        if (!toView.superview()) container.insertSubviewBelow(to->viewRef(), toolbar_.get());
        return;
    }
    // A push puts the incoming view right below the toolbar, over the outgoing one; a pop puts it
    // below the outgoing view, which then slides away and uncovers it.
    if (op == UINavigationControllerOperation::Push || !from) container.insertSubviewBelow(to->viewRef(), toolbar_.get());
    else if (from->isViewLoaded()) container.insertSubviewBelow(to->viewRef(), &from->view());
    updateBars(animated);
    // Carries out pending layout now, outside the animation block of the slide.
    container.layoutIfNeeded();
    if (!animated) {
        running->fire();
        return;
    }
    double w = container.bounds().width();
    bool push = op == UINavigationControllerOperation::Push;
    UIView::performWithoutAnimation([&] {
        // In a container 320 wide, a push brings the new view from x 320 to 0 while the old one
        // goes to -96. A pop is the reverse: the new view comes from -96 and the old one leaves to
        // 320.
        toView.setTransform(CGAffineTransformTranslate(CGAffineTransformIdentity, push ? w : -w * 0.3, 0));
    });
    UIView::animateWithDuration(kDuration, 0, UIViewAnimationOptionCurveEaseInOut, [&] {
        toView.setTransform(CGAffineTransformIdentity);
        if (from && from->isViewLoaded())
            from->view().setTransform(CGAffineTransformTranslate(CGAffineTransformIdentity, push ? -w * 0.3 : w, 0));
    });
    // Fires when the slide has had its full duration. The last argument ties the timer to this
    // controller, so the destructor can cancel it.
    running->timer = RunLoop::main().schedule(seconds(kDuration), [weak] {
        if (auto r = weak.lock()) r->fire();
    }, this);
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    if (hidden == barHidden_) return;
    // Before the view is loaded only the flag is kept; viewDidLoad applies it.
    barHidden_ = hidden;
    if (!isViewLoaded()) return;
    // Unhidden before the animation so that it can be seen sliding in. When hiding, updateBars
    // sets the view hidden only after the slide.
    if (!hidden) bar_->setHidden(false);
    updateBars(animated);
}

void UINavigationController::setToolbarHidden(bool hidden, bool animated) {
    if (hidden == toolbarHidden_) return;
    toolbarHidden_ = hidden;
    if (!isViewLoaded()) return;
    if (!hidden) toolbar_->setHidden(false);
    updateBars(animated);
}

void UINavigationController::updateBars(bool animated) {
    if (UIViewController* top = topViewController()) toolbar_->setItems(top->toolbarItems());
    if (auto* tab = tabBarController(); tab && tab->isViewLoaded()) {
        tab->updateTabBar();
        tab->view().setNeedsLayout();
    }
    if (!isViewLoaded()) return;
    bar_->itemsChanged();
    if (animated) {
        // The controller may be gone by the end of the animation.
        std::weak_ptr<UIViewController> self = weak_from_this();
        UIView::animateWithDuration(0.25, [this] { layoutChildren(); }, [this, self](bool) {
            if (!self.lock()) return;
            // Reads the flags as they are at the end of the animation, so a bar shown again in the
            // meantime is not hidden by this older one.
            bar_->setHidden(barHidden_);
            toolbar_->setHidden(toolbarHidden_);
        });
    } else {
        layoutChildren();
        bar_->setHidden(barHidden_);
        toolbar_->setHidden(toolbarHidden_);
    }
}

void UINavigationController::layoutChildren() {
    if (!isViewLoaded()) return;
    UIView& v = view();
    CGRect b = v.bounds();
    UIEdgeInsets safe = v.safeAreaInsets();
    double barH = safe.top + UINavigationBar::kHeight;
    // With a top inset of 47 the bar is 91 high and covers the status area; hidden, it lies just
    // above the view, at -91.
    bar_->setFrame({{0, barHidden_ ? -barH : 0}, {b.width(), barH}});
    double toolH = UIToolbar::kHeight + safe.bottom;
    toolbar_->setFrame({{0, toolbarHidden_ ? b.height() : b.height() - toolH}, {b.width(), toolH}});
    // The screens fill the whole view and reach under the bars; these insets keep their content
    // clear. A hidden bar adds nothing.
    UIEdgeInsets extra{barHidden_ ? 0 : UINavigationBar::kHeight, 0, toolbarHidden_ ? 0 : UIToolbar::kHeight, 0};
    for (auto& c : stack_) {
        if (!c->isViewLoaded()) continue;
        if (c->view().additionalSafeAreaInsets() != extra) c->view().setAdditionalSafeAreaInsets(extra);
        // A view that is not directly in this one, such as one an animator placed in a container
        // of its own, keeps its frame.
        if (c->view().superview() == &v) c->view().setFrame(b);
    }
    // The bars stay above the screens' views (a custom transition may add one
    // on top), but below what was laid over the whole stack: a HUD, the idle
    // picture.
    auto position = [&v](const UIView* x) {
        const auto& subs = v.subviews();
        // An index in drawing order, a higher one being nearer the front; a view that is not found
        // gives the number of subviews.
        return std::find_if(subs.begin(), subs.end(), [x](const auto& s) { return s.get() == x; }) - subs.begin();
    };
    for (auto& c : stack_)
        if (c->isViewLoaded() && c->view().superview() == &v && position(&c->view()) > position(toolbar_.get()))
            v.insertSubviewBelow(c->viewRef(), toolbar_.get());
    if (position(bar_.get()) < position(toolbar_.get())) v.insertSubviewAbove(bar_, toolbar_.get());
}

bool UINavigationController::gestureRecognizerShouldBegin(UIGestureRecognizer*) {
    // The root cannot be swiped away, and no swipe starts during a transition.
    return stack_.size() > 1 && !running_;
}

UIStatusBarStyle UINavigationController::preferredStatusBarStyle() const {
    UIViewController* top = topViewController();
    return top ? top->preferredStatusBarStyle() : UIStatusBarStyle::Default;
}

void UINavigationController::didReceiveMemoryWarning() {
    // Covered controllers are told too, not only the top one.
    for (auto& c : stack_) c->didReceiveMemoryWarning();
}

} // namespace lv
