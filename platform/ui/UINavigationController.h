#pragma once
// A stack of controllers under a navigation bar (and an optional toolbar):
// push, pop, pop to a controller or the root, animated on the run loop's
// clock, with the appearance calls in UIKit's order; a delegate told what is
// shown and asked for custom animated transitions; the screen-edge pan that
// pops (its delegate may refuse it); bars hidden, animated.
//
// A push, pop or new stack asked for while a transition runs ends the running
// one at once first; during a custom animated transition (the delegate's
// animator) it waits for the animator to complete and then runs, in order
// (a waiting pop returns nil, a waiting pop-to returns nothing). Every step
// that runs later holds the controllers it touches.
//
// Main thread only.
#include "platform/foundation/WeakReference.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIPanGestureRecognizer.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIViewController.h"

namespace lv {

class UINavigationController;

enum class UINavigationControllerOperation { None = 0, Push = 1, Pop = 2 };

// What a custom transition animates in: the container, both controllers,
// and the call that ends it.
class UIViewControllerContextTransitioning {
public:
    virtual ~UIViewControllerContextTransitioning() = default;
    virtual UIView& containerView() = 0;
    virtual UIViewController* fromViewController() = 0;
    virtual UIViewController* toViewController() = 0;
    virtual CGRect finalFrameForViewController(UIViewController* vc) = 0;
    virtual bool transitionWasCancelled() const = 0;
    virtual void completeTransition(bool didComplete) = 0;
};

class UIViewControllerAnimatedTransitioning {
public:
    virtual ~UIViewControllerAnimatedTransitioning() = default;
    virtual double transitionDuration(UIViewControllerContextTransitioning* context) = 0;
    // Must add the destination's view to the container and end with completeTransition.
    virtual void animateTransition(UIViewControllerContextTransitioning& context) = 0;
};

class UINavigationControllerDelegate : public WeakReferent {
public:
    virtual ~UINavigationControllerDelegate() = default;
    virtual void navigationControllerWillShow(UINavigationController*, UIViewController*, bool) {}
    virtual void navigationControllerDidShow(UINavigationController*, UIViewController*, bool) {}
    virtual std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForOperation(
        UINavigationController*, UINavigationControllerOperation, UIViewController* from, UIViewController* to) {
        (void)from;
        (void)to;
        return nullptr;
    }
};

class UINavigationController : public UIViewController, public UIGestureRecognizerDelegate {
public:
    UINavigationController();
    explicit UINavigationController(std::shared_ptr<UIViewController> root);
    ~UINavigationController() override;
    std::string className() const override { return "UINavigationController"; }

    static constexpr double kDuration = 0.35;

    std::vector<UIViewControllerRef> viewControllers() const;
    void setViewControllers(std::vector<UIViewControllerRef> controllers, bool animated);
    UIViewController* topViewController() const;
    // The top controller, or what it presents.
    UIViewController* visibleViewController() const;

    virtual void pushViewController(UIViewControllerRef controller, bool animated);
    virtual UIViewControllerRef popViewControllerAnimated(bool animated);
    std::vector<UIViewControllerRef> popToViewController(UIViewController* controller, bool animated);
    std::vector<UIViewControllerRef> popToRootViewControllerAnimated(bool animated);
    // True while a push or pop is under way.
    bool isTransitioning() const { return transitioning_; }

    UINavigationBar& navigationBar() { return *bar_; }
    UIToolbar& toolbar() { return *toolbar_; }
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated);

    UINavigationControllerDelegate* delegate() const { return delegate_; }
    virtual void setDelegate(UINavigationControllerDelegate* d) { delegate_ = d; }
    UIScreenEdgePanGestureRecognizer& interactivePopGestureRecognizer() { return *popGesture_; }

    // The navigation bar's back button (pops, unless a subclass does otherwise).
    virtual void navigationBarBackPressed() { popViewControllerAnimated(true); }
    // Bars and safe areas after the stack or an item changed.
    void updateBars(bool animated);

    // The pop gesture may begin when there is something to pop.
    bool gestureRecognizerShouldBegin(UIGestureRecognizer* g) override;

    void viewDidLoad() override;
    std::vector<UIViewController*> childrenForAppearance() const override;
    UIStatusBarStyle preferredStatusBarStyle() const override;
    void didReceiveMemoryWarning() override;

protected:
    void layoutChildren() override;

private:
    class Context;
    struct Running;
    void transition(UIViewControllerRef from, UIViewControllerRef to, UINavigationControllerOperation op, bool animated,
                    std::function<void()> done);
    // Before a change of the stack: ends a running built-in transition, or
    // keeps `later` for after a custom one (true: the change waits).
    bool waitsForTransition(std::function<void()> later);
    void runWaiting();
    std::shared_ptr<Running> running_;  // set exactly while transitioning_
    std::vector<std::function<void()>> waiting_;
    std::vector<UIViewControllerRef> stack_;
    std::shared_ptr<UINavigationBar> bar_;
    std::shared_ptr<UIToolbar> toolbar_;
    std::shared_ptr<UIScreenEdgePanGestureRecognizer> popGesture_;
    Weak<UINavigationControllerDelegate> delegate_;
    bool barHidden_ = false, toolbarHidden_ = true, transitioning_ = false;
};

} // namespace lv
