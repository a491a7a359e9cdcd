#include "platform/ui/UINavigationController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UITabBarController.h"

namespace lv {

class UINavigationController::Context final : public UIViewControllerContextTransitioning {
public:
    Context(UINavigationController& nav, UIViewController* from, UIViewController* to, std::function<void(bool)> end)
        : nav_(nav), from_(from), to_(to), end_(std::move(end)) {}
    UIView& containerView() override { return nav_.view(); }
    UIViewController* fromViewController() override { return from_; }
    UIViewController* toViewController() override { return to_; }
    CGRect finalFrameForViewController(UIViewController* vc) override {
        return vc == to_ ? nav_.view().bounds() : CGRect{};
    }
    bool transitionWasCancelled() const override { return false; }
    void completeTransition(bool done) override {
        if (!end_) return;
        auto end = std::move(end_);
        end_ = nullptr;
        end(done);
    }

private:
    UINavigationController& nav_;
    UIViewController* from_;
    UIViewController* to_;
    std::function<void(bool)> end_;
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
        if (pan.translationInView(&view()).x > w * 0.3 || pan.velocityInView(&view()).x > 500)
            popViewControllerAnimated(true);
    });
}

UINavigationController::UINavigationController(std::shared_ptr<UIViewController> root) : UINavigationController() {
    if (root) setViewControllers({root}, false);
}

UINavigationController::~UINavigationController() { RunLoop::main().cancelTarget(this); }

void UINavigationController::viewDidLoad() {
    UIView& v = view();
    v.setBackgroundColor(UIColor::systemBackgroundColor());
    toolbar_->setHidden(toolbarHidden_);
    bar_->setHidden(barHidden_);
    v.addSubview(toolbar_);
    v.addSubview(bar_);
    v.addGestureRecognizer(popGesture_);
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
    UIViewController* oldTop = topViewController();
    auto old = stack_;
    for (auto& c : old) {
        if (std::find(list.begin(), list.end(), c) != list.end()) continue;
        c->willMoveToParentViewController(nullptr);
        if (c->isViewLoaded() && c.get() != oldTop) c->view().removeFromSuperview();
        if (c.get() != oldTop) c->removeFromParentViewController();
    }
    stack_.clear();
    for (auto& c : list) {
        if (!c || std::find(stack_.begin(), stack_.end(), c) != stack_.end()) continue;
        if (c->parentViewController() != this) addChildViewController(c);
        stack_.push_back(c);
    }
    std::vector<std::shared_ptr<UINavigationItem>> items;
    for (auto& c : stack_) items.push_back(c->navigationItem());
    bar_->setItems(items);
    UIViewControllerRef newTop = stack_.empty() ? nullptr : stack_.back();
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
        transition(oldTop, newTop, UINavigationControllerOperation::Push, animated, removeOld);
    } else {
        if (isViewLoaded() && newTop) view().insertSubviewBelow(newTop->viewRef(), toolbar_.get());
        removeOld();
    }
}

void UINavigationController::pushViewController(UIViewControllerRef vc, bool animated) {
    if (!vc) return;
    if (std::find(stack_.begin(), stack_.end(), vc) != stack_.end() || vc->parentViewController()) {
        Log::warning("UINavigationController", "%s is already in a stack; not pushed", vc->className().c_str());
        return;
    }
    if (transitioning_) {
        Log::warning("UINavigationController", "push of %s during a transition; pushed without animation",
                     vc->className().c_str());
        animated = false;
    }
    UIViewController* from = topViewController();
    addChildViewController(vc);
    vc->setMovingToParent(true);
    stack_.push_back(vc);
    bar_->pushNavigationItem(vc->navigationItem());
    UIViewController* raw = vc.get();
    auto done = [this, raw] {
        raw->setMovingToParent(false);
        raw->didMoveToParentViewController(this);
        updateBars(false);
    };
    if (isViewLoaded() && (isVisible() || appear_ == Appear::Appearing)) {
        transition(from, vc, UINavigationControllerOperation::Push, animated && !transitioning_, done);
    } else {
        if (isViewLoaded()) {
            if (from && from->isViewLoaded()) from->view().removeFromSuperview();
            view().insertSubviewBelow(vc->viewRef(), toolbar_.get());
        }
        done();
    }
}

UIViewControllerRef UINavigationController::popViewControllerAnimated(bool animated) {
    if (stack_.size() < 2) return nullptr;
    UIViewControllerRef gone = stack_.back();
    gone->willMoveToParentViewController(nullptr);
    gone->setMovingFromParent(true);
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
        transition(gone.get(), to, UINavigationControllerOperation::Pop, animated && !transitioning_, done);
    } else {
        if (isViewLoaded()) view().insertSubviewBelow(to->viewRef(), toolbar_.get());
        done();
    }
    return gone;
}

std::vector<UIViewControllerRef> UINavigationController::popToViewController(UIViewController* target, bool animated) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](const auto& c) { return c.get() == target; });
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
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
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

void UINavigationController::transition(UIViewController* from, UIViewControllerRef to,
                                        UINavigationControllerOperation op, bool animated, std::function<void()> done) {
    transitioning_ = true;
    if (delegate_) delegate_->navigationControllerWillShow(this, to.get(), animated);
    UIView& container = view();
    UIView& toView = to->view();
    toView.setFrame(container.bounds());
    if (from) from->beginAppearanceTransition(false, animated);
    to->beginAppearanceTransition(true, animated);
    UIViewController* toRaw = to.get();
    auto finish = [this, from, toRaw, animated, done](bool) {
        if (from && from->isViewLoaded() && from != topViewController()) {
            from->view().removeFromSuperview();
            from->view().setTransform(CGAffineTransformIdentity);
        }
        toRaw->view().setTransform(CGAffineTransformIdentity);
        if (from) from->endAppearanceTransition();
        toRaw->endAppearanceTransition();
        transitioning_ = false;
        context_.reset();
        if (done) done();
        if (delegate_) delegate_->navigationControllerDidShow(this, toRaw, animated);
    };
    auto animator = delegate_ && animated ? delegate_->animationControllerForOperation(this, op, from, to.get()) : nullptr;
    if (animator) {
        context_ = std::make_unique<Context>(*this, from, to.get(), finish);
        animator->animateTransition(*context_);
        if (!toView.superview()) container.insertSubviewBelow(to->viewRef(), toolbar_.get());
        return;
    }
    if (op == UINavigationControllerOperation::Push || !from) container.insertSubviewBelow(to->viewRef(), toolbar_.get());
    else if (from->isViewLoaded()) container.insertSubviewBelow(to->viewRef(), &from->view());
    updateBars(animated);
    container.layoutIfNeeded();
    if (!animated) {
        finish(true);
        return;
    }
    double w = container.bounds().width();
    bool push = op == UINavigationControllerOperation::Push;
    UIView::performWithoutAnimation([&] {
        toView.setTransform(CGAffineTransformTranslate(CGAffineTransformIdentity, push ? w : -w * 0.3, 0));
    });
    UIView::animateWithDuration(kDuration, 0, UIViewAnimationOptionCurveEaseInOut, [&] {
        toView.setTransform(CGAffineTransformIdentity);
        if (from && from->isViewLoaded())
            from->view().setTransform(CGAffineTransformTranslate(CGAffineTransformIdentity, push ? -w * 0.3 : w, 0));
    });
    RunLoop::main().schedule(seconds(kDuration), [finish] { finish(true); }, this);
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    if (hidden == barHidden_) return;
    barHidden_ = hidden;
    if (!isViewLoaded()) return;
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
    if (auto* tab = tabBarController(); tab && tab->isViewLoaded()) tab->view().setNeedsLayout();
    if (!isViewLoaded()) return;
    bar_->itemsChanged();
    if (animated) {
        // The controller may be gone by the end of the animation.
        std::weak_ptr<UIViewController> self = weak_from_this();
        UIView::animateWithDuration(0.25, [this] { layoutChildren(); }, [this, self](bool) {
            if (!self.lock()) return;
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
    bar_->setFrame({{0, barHidden_ ? -barH : 0}, {b.width(), barH}});
    double toolH = UIToolbar::kHeight + safe.bottom;
    toolbar_->setFrame({{0, toolbarHidden_ ? b.height() : b.height() - toolH}, {b.width(), toolH}});
    UIEdgeInsets extra{barHidden_ ? 0 : UINavigationBar::kHeight, 0, toolbarHidden_ ? 0 : UIToolbar::kHeight, 0};
    for (auto& c : stack_) {
        if (!c->isViewLoaded()) continue;
        if (c->view().additionalSafeAreaInsets() != extra) c->view().setAdditionalSafeAreaInsets(extra);
        if (c->view().superview() == &v) c->view().setFrame(b);
    }
    // The bars stay above the screens' views (a custom transition may add one
    // on top), but below what was laid over the whole stack: a HUD, the idle
    // picture.
    auto position = [&v](const UIView* x) {
        const auto& subs = v.subviews();
        return std::find_if(subs.begin(), subs.end(), [x](const auto& s) { return s.get() == x; }) - subs.begin();
    };
    for (auto& c : stack_)
        if (c->isViewLoaded() && c->view().superview() == &v && position(&c->view()) > position(toolbar_.get()))
            v.insertSubviewBelow(c->viewRef(), toolbar_.get());
    if (position(bar_.get()) < position(toolbar_.get())) v.insertSubviewAbove(bar_, toolbar_.get());
}

bool UINavigationController::gestureRecognizerShouldBegin(UIGestureRecognizer*) {
    return stack_.size() > 1 && !transitioning_;
}

UIStatusBarStyle UINavigationController::preferredStatusBarStyle() const {
    UIViewController* top = topViewController();
    return top ? top->preferredStatusBarStyle() : UIStatusBarStyle::Default;
}

void UINavigationController::didReceiveMemoryWarning() {
    for (auto& c : stack_) c->didReceiveMemoryWarning();
}

} // namespace lv
