/*
 * Runs a controller's life: it loads the view on first use, links parents and children, passes
 * appearance steps down the tree, and presents and dismisses other controllers. Ownership goes
 * downwards through the shared pointers children_, presented_ and presentation_, while parent_ and
 * presenting_ are plain pointers back that must be cleared when a link ends. A presentation is
 * stored on the host that presentationContext picks, which may be an ancestor of the caller, so
 * lookups climb parent_. Presenting and dismissing both finish running animations first, so that
 * they decide on settled links.
 */
#include "platform/ui/UIViewController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPresentationContainer.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITabBarController.h"

namespace lv {

UIViewController::UIViewController() : navigationItem_(std::make_shared<UINavigationItem>()) {}

// The view, the children and the presented controller can outlive this object, as others may share
// them. Their plain pointers back, and the layout observer that captures this, are cleared here.
// The view is left alone if another controller has become its delegate.
UIViewController::~UIViewController() {
    giveUpFirstResponder();
    if (view_ && view_->viewDelegate() == this) {
        view_->setViewDelegate(nullptr);
        view_->layoutObserver = nullptr;
    }
    for (auto& c : children_) c->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
}

// The factory may be unset or return null; either way the controller gets a plain view of the
// screen's size.
void UIViewController::loadView() {
    auto v = viewFactory ? viewFactory(*this) : nullptr;
    if (!v) v = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    setView(v);
}

void UIViewController::setView(std::shared_ptr<UIView> v) {
    if (view_ && view_->viewDelegate() == this) {
        view_->setViewDelegate(nullptr);
        view_->layoutObserver = nullptr;
    }
    view_ = std::move(v);
    if (!view_) return;
    view_->setViewDelegate(this);
    // The observer holds a plain this, which is why setView and the destructor remove it. Children
    // are laid out before viewDidLayoutSubviews, so an override of that sees their final places.
    view_->layoutObserver = [this](bool after) {
        if (!after) {
            viewWillLayoutSubviews();
            return;
        }
        layoutChildren();
        viewDidLayoutSubviews();
    };
}

// Loads on first use. loading_ stops a call to view() from within loadView or viewDidLoad from
// starting a second load, so a loadView override has to call setView before it uses view(). The
// fallback covers an override that sets nothing. After setView(nullptr) the next call loads again
// and repeats viewDidLoad.
UIView& UIViewController::view() {
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        if (!view_) setView(std::make_shared<UIView>(UIScreen::mainScreen().bounds()));
        viewDidLoad();
        loading_ = false;
    }
    return *view_;
}

std::shared_ptr<UIView> UIViewController::viewRef() {
    view();
    return view_;
}

void UIViewController::setTitle(const std::string& t) {
    title_ = t;
    navigationItem_->setTitle(t);
    // An item not made yet needs no update: tabBarItem() copies title_ when it creates one.
    if (tabBarItem_) tabBarItem_->title = t;
    if (auto* nav = navigationController()) nav->navigationBar().itemsChanged();
}

std::shared_ptr<UITabBarItem> UIViewController::tabBarItem() {
    if (!tabBarItem_) {
        tabBarItem_ = std::make_shared<UITabBarItem>();
        tabBarItem_->title = title_;
    }
    return tabBarItem_;
}

void UIViewController::setToolbarItems(std::vector<UIBarButtonItemRef> items, bool) {
    toolbarItems_ = std::move(items);
    if (auto* nav = navigationController()) nav->updateBars(false);
}

// Reading does not load the view, and gives zero insets before it exists; setting does load it.
UIEdgeInsets UIViewController::additionalSafeAreaInsets() const {
    return view_ ? view_->additionalSafeAreaInsets() : UIEdgeInsets{};
}

void UIViewController::setAdditionalSafeAreaInsets(UIEdgeInsets in) { view().setAdditionalSafeAreaInsets(in); }

// A child has one parent, so it leaves the old one first. willMoveToParentViewController runs
// while parent_ is still null. Adding a child again to the same parent does nothing, and its view
// is not added here.
void UIViewController::addChildViewController(std::shared_ptr<UIViewController> child) {
    if (!child || child.get() == this) return;
    if (child->parent_ == this) return;
    if (child->parent_) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void UIViewController::removeFromParentViewController() {
    if (!parent_) return;
    // The parent's list may hold the last reference; without this one the erase could destroy the
    // controller before the lines below use it.
    auto self = shared_from_this();
    auto& list = parent_->children_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == this; }), list.end());
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

// The search starts at the parent, so a navigation controller does not find itself. It does not
// cross presenting_: a presented controller does not see its presenter's navigation controller.
UINavigationController* UIViewController::navigationController() const {
    for (UIViewController* p = parent_; p; p = p->parent_)
        if (auto* n = dynamic_cast<UINavigationController*>(p)) return n;
    return nullptr;
}

UITabBarController* UIViewController::tabBarController() const {
    for (UIViewController* p = parent_; p; p = p->parent_)
        if (auto* t = dynamic_cast<UITabBarController*>(p)) return t;
    return nullptr;
}

unsigned UIViewController::supportedInterfaceOrientations() const {
    return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad ? UIInterfaceOrientationMaskAll
                                                                                     : UIInterfaceOrientationMaskAllButUpsideDown;
}

// Children count only when their view is loaded and lies inside this view, so one that a container
// keeps off screen gets no appearance calls.
std::vector<UIViewController*> UIViewController::childrenForAppearance() const {
    std::vector<UIViewController*> out;
    for (const auto& c : children_)
        if (c->view_ && view_ && c->view_->isDescendantOfView(view_.get())) out.push_back(c.get());
    return out;
}

// Repeated calls in the same direction are ignored, but a transition may turn round before it
// ends. Begin appearing, then begin disappearing, and the following end reports only
// viewDidDisappear. The parent is told before its children.
void UIViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        if (appear_ == Appear::Appeared || appear_ == Appear::Appearing) return;
        // Loading here puts viewDidLoad before viewWillAppear.
        view();
        appear_ = Appear::Appearing;
        appearAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appear_ == Appear::Disappeared || appear_ == Appear::Disappearing) return;
        appear_ = Appear::Disappearing;
        appearAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // The children are collected after the callback, so one added in viewWillAppear is included.
    for (UIViewController* c : childrenForAppearance()) c->beginAppearanceTransition(appearing, animated);
}

void UIViewController::endAppearanceTransition() {
    // Read before the callbacks, which may begin another transition and overwrite it.
    bool animated = appearAnimated_;
    if (appear_ == Appear::Appearing) {
        appear_ = Appear::Appeared;
        viewDidAppear(animated);
    } else if (appear_ == Appear::Disappearing) {
        appear_ = Appear::Disappeared;
        viewDidDisappear(animated);
    } else {
        return;
    }
    for (UIViewController* c : childrenForAppearance()) c->endAppearanceTransition();
}

UIViewController* UIViewController::topPresentedViewController() {
    UIViewController* top = this;
    while (top->presented_) top = top->presented_.get();
    return top;
}

// Visits a controller, then its children in order, then what it presents: for A with children B
// and C that presents D, the order is A, B, C, D. The pushes are reversed because the stack pops
// the last one first. The whole order is taken before the first visit and the controllers are kept
// alive, so visit may change the tree.
void UIViewController::forEachControllerInTree(const std::function<void(UIViewController&)>& visit) {
    std::vector<UIViewController*> order;
    std::vector<std::shared_ptr<UIViewController>> keep;
    std::vector<UIViewController*> stack{this};
    while (!stack.empty()) {
        UIViewController* c = stack.back();
        stack.pop_back();
        order.push_back(c);
        if (auto strong = c->weak_from_this().lock()) keep.push_back(std::move(strong));
        if (c->presented_) stack.push_back(c->presented_.get());
        for (auto it = c->children_.rbegin(); it != c->children_.rend(); ++it) stack.push_back(it->get());
    }
    for (UIViewController* c : order) visit(*c);
}

void UIViewController::layoutPresentations() {
    forEachControllerInTree([](UIViewController& c) {
        if (c.presentation_) c.presentation_->layout();
    });
}

// Goes through the superview while the view is in a hierarchy; the presenter, then the parent,
// serve a controller whose view is not.
UIResponder* UIViewController::nextResponder() const {
    if (view_ && view_->superview()) return view_->superview();
    if (presenting_) return presenting_;
    return parent_;
}

void UIViewController::setScene(std::string storyboard, std::string identifier) {
    storyboardName_ = std::move(storyboard);
    sceneIdentifier_ = std::move(identifier);
}

void UIViewController::performSegueWithIdentifier(const std::string& identifier, UIResponder* sender) {
    UIStoryboard::performSegue(*this, identifier, sender);
}

void UIViewController::presentationBackgroundTapped() {
    if (effectivePresentationStyle() == UIModalPresentationStyle::Popover) dismissViewControllerAnimated(true);
}

// Off the pad, popovers and form sheets become page sheets, so a tap on the background does not
// dismiss them there.
UIModalPresentationStyle UIViewController::effectivePresentationStyle() const {
    UIModalPresentationStyle s = modalPresentationStyle;
    bool pad = UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad;
    if (s == UIModalPresentationStyle::Automatic) s = UIModalPresentationStyle::PageSheet;
    if (!pad && (s == UIModalPresentationStyle::Popover || s == UIModalPresentationStyle::FormSheet))
        s = UIModalPresentationStyle::PageSheet;
    return s;
}

UIInterfaceOrientation UIViewController::preferredInterfaceOrientationForPresentation() const {
    UIWindow* window = view_ ? view_->window() : nullptr;
    if (!window) window = UIApplication::sharedApplication().keyWindow();
    return window && window->windowScene() ? window->windowScene()->interfaceOrientation() : UIInterfaceOrientation::Portrait;
}

// A child reports what its nearest presenting ancestor shows, because the link is kept on the host
// and not on the caller.
UIViewController* UIViewController::presentedViewController() const {
    for (const UIViewController* c = this; c; c = c->parent_)
        if (c->presented_) return c->presented_.get();
    return nullptr;
}

UIViewController* UIViewController::presentingViewController() const {
    for (const UIViewController* c = this; c; c = c->parent_)
        if (c->presenting_) return c->presenting_;
    return nullptr;
}

// Takes the nearest controller that defines a context, starting with this one, or else the topmost
// parent. A controller in a navigation stack thus usually presents from the container.
UIViewController* UIViewController::presentationContext() {
    UIViewController* root = this;
    for (UIViewController* c = this; c; c = c->parent_) {
        if (c->definesPresentationContext) return c;
        root = c;
    }
    return root;
}

UIViewController* UIViewController::rootOfPresentations() {
    UIViewController* c = this;
    while (c->parent_ || c->presenting_) c = c->parent_ ? c->parent_ : c->presenting_;
    return c;
}

void UIViewController::finishRunningPresentations() {
    // Ending one may start another (a completion that presents): a few rounds at most.
    for (int round = 0; round < 8; ++round) {
        // Shared pointers, because finishing a dismissal makes its controller let go of the
        // container while finishNow is still running.
        std::vector<std::shared_ptr<UIPresentationContainer>> running;
        rootOfPresentations()->forEachControllerInTree([&running](UIViewController& c) {
            if (c.presentation_ && c.presentation_->isAnimating()) running.push_back(c.presentation_);
        });
        if (running.empty()) return;
        for (auto& p : running) p->finishNow();
    }
}

void UIViewController::presentViewController(std::shared_ptr<UIViewController> controller, bool animated,
                                             std::function<void()> completion) {
    if (!controller) return;
    // Completions run by finishRunningPresentations may drop the last outside reference to this
    // controller.
    auto keep = weak_from_this().lock();
    // Must come before the check of presented_: a dismissal still animating holds that link until
    // its end, and the new presentation would be refused.
    finishRunningPresentations();
    UIViewController* host = presentationContext();
    if (host->presented_) {
        Log::warning("UIViewController", "%s already presents %s; %s is not presented", host->className().c_str(),
                     host->presented_->className().c_str(), controller->className().c_str());
        return;
    }
    if (controller->presenting_ || controller->parent_) {
        Log::warning("UIViewController", "%s is already shown", controller->className().c_str());
        return;
    }
    UIWindow* window = host->view_ ? host->view_->window() : nullptr;
    if (!window && view_) window = view_->window();
    if (!window) window = UIApplication::sharedApplication().keyWindow();
    if (!window) {
        Log::warning("UIViewController", "no window to present %s in", controller->className().c_str());
        return;
    }
    // A controller shown full screen may want the interface turned first.
    UIModalPresentationStyle style = controller->effectivePresentationStyle();
    if ((style == UIModalPresentationStyle::FullScreen || style == UIModalPresentationStyle::OverFullScreen) &&
        !controller->frameInPresentationContainer(window->bounds()) && window->windowScene()) {
        UIInterfaceOrientation to = controller->preferredInterfaceOrientationForPresentation();
        // The mask has one bit for each orientation value: value 3 tests 1 << 3, or 8. A turn the
        // controller does not support is skipped, and it is presented in the current orientation.
        if (to != UIInterfaceOrientation::Unknown && to != window->windowScene()->interfaceOrientation() &&
            (controller->supportedInterfaceOrientations() & (1u << unsigned(to))))
            UIApplication::sharedApplication().rotateInterface(*window, to);
    }
    host->presented_ = controller;
    controller->presenting_ = host;
    host->presentation_ = std::make_shared<UIPresentationContainer>(*host, controller, *window);
    host->presentation_->present(animated, std::move(completion));
}

void UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    auto keep = weak_from_this().lock();
    finishRunningPresentations();
    // What this controller (or an ancestor) presents goes; else the nearest
    // presentation this controller is inside.
    UIViewController* owner = nullptr;
    // What is presented from here goes before this controller itself. If A presents B and B
    // presents C, a call on B finds owner B and removes C; a call on C finds nothing presented, so
    // the second loop gives its presenter B.
    for (UIViewController* c = this; c && !owner; c = c->parent_)
        if (c->presented_) owner = c;
    for (UIViewController* c = this; c && !owner; c = c->parent_)
        if (c->presenting_) owner = c->presenting_;
    if (!owner) {
        // Posted rather than called, so the completion does not run inside the caller's own call.
        if (completion) RunLoop::main().post(std::move(completion));
        return;
    }
    owner->finishDismissal(animated, std::move(completion));
}

void UIViewController::finishDismissal(bool animated, std::function<void()> completion) {
    if (!presented_ || !presentation_) return;
    // Everything presented above goes first, at once, the topmost first.
    std::vector<std::shared_ptr<UIViewController>> above;
    presented_->forEachControllerInTree([&above](UIViewController& c) {
        if (c.presented_) above.push_back(c.shared_from_this());
    });
    // If this is A, and A presents B, B presents C and C presents D, the list is B, C. Backwards,
    // C drops D and then B drops C, before A dismisses B.
    for (auto it = above.rbegin(); it != above.rend(); ++it) (*it)->finishDismissal(false, {});
    // The container belongs to this controller: its steps end with it, so
    // they may reach this controller.
    presentation_->dismiss(animated, [this, completion] {
        // The completion may release this controller, so it is held until the steps end.
        auto keep = weak_from_this().lock();
        if (presented_) presented_->presenting_ = nullptr;
        // Both links are emptied before the completion runs, so it can present again from this
        // controller. The locals keep the old controller and container alive until this function
        // returns.
        auto gone = std::move(presented_);
        auto container = std::move(presentation_);
        if (completion) completion();
    });
}

} // namespace lv
