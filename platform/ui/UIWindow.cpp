/*
 * Keeps a window's root controller, insets and display mark in step with its view tree. Changes in
 * the tree set one mark, and a single process-wide observer hears only of the step from clean to
 * marked; taking the mark arms it again. Two recursive walks, for running animations and for the
 * notice before drawing, leave out hidden or almost transparent subtrees. The root controller gets
 * its appearance calls only once the window has been made visible.
 */
#include "platform/ui/UIWindow.h"

#include "platform/ui/UIEventDispatcher.h"
#include "platform/ui/UIViewController.h"

namespace lv {

namespace {
UIUserInterfaceStyle& defaultStyle() {
    static UIUserInterfaceStyle s = UIUserInterfaceStyle::Light;
    return s;
}

UIWindow::DisplayObserver& displayObserver() {
    static UIWindow::DisplayObserver o;
    return o;
}

// Stops at the first running animation found. A hidden view ends the search below it, so
// animations in its subviews do not count.
bool animatesNow(const UIView& v) {
    if (v.isHidden() || v.alpha() <= 0.001) return false;
    if (v.layer().isRunningAnimation()) return true;
    for (const auto& s : v.subviews())
        if (animatesNow(*s)) return true;
    return false;
}
} // namespace

UIWindow::UIWindow(UIWindowScene* scene) : scene_(scene), dispatcher_(std::make_unique<UIEventDispatcher>(this)) {
    setBackgroundColor(UIColor::clearColor());
}

UIWindow::~UIWindow() = default;

void UIWindow::setBounds(CGRect b) {
    UIView::setBounds(b);
    // Half the size keeps the top left corner at the origin: 400 by 800 gives the centre (200,
    // 400).
    setCenter({b.size.width / 2, b.size.height / 2});
}

void UIWindow::setSafeAreaInsets(UIEdgeInsets i) {
    if (i == safeAreaInsets_) return;
    safeAreaInsets_ = i;
    setNeedsLayout();
    // Visits the window itself and then its descendants. Subviews are read after the callback, so
    // those it adds are told too.
    std::vector<UIView*> stack{this};
    while (!stack.empty()) {
        UIView* v = stack.back();
        stack.pop_back();
        v->safeAreaInsetsDidChange();
        v->setNeedsLayout();
        for (const auto& s : v->subviews()) stack.push_back(s.get());
    }
}

void UIWindow::makeKeyWindow() {
    for (const auto& scene : UIApplication::sharedApplication().connectedScenes())
        for (const auto& w : scene->windows()) w->resignKeyWindow();
    key_ = true;
    // Clearing the mark first makes the next call reach the observer even if the window was
    // already marked, as a new one is.
    needsDisplay_ = false;
    setNeedsDisplayInWindow();
}

void UIWindow::setNeedsDisplayInWindow() {
    if (needsDisplay_) return;
    // Set before the observer runs, so marking the window again from inside it returns at once.
    needsDisplay_ = true;
    if (auto& observer = displayObserver()) observer(*this);
}

bool UIWindow::takeNeedsDisplay() {
    bool was = needsDisplay_;
    needsDisplay_ = false;
    return was;
}

void UIWindow::setDisplayObserver(DisplayObserver observer) { displayObserver() = std::move(observer); }

bool UIWindow::hasRunningAnimations() const { return animatesNow(*this); }

namespace {
void tellWillDraw(UIView& v) {
    if (v.isHidden() || v.alpha() <= 0.001) return;
    v.willDrawInWindow();
    // Walks a copy of the list, so willDrawInWindow may add or remove subviews; the shared
    // pointers keep them alive meanwhile.
    for (const auto& s : std::vector<std::shared_ptr<UIView>>(v.subviews())) tellWillDraw(*s);
}
} // namespace

void UIWindow::prepareToDraw() {
    tellWillDraw(*this);
    layoutIfNeeded();
}

void UIWindow::makeKeyAndVisible() {
    makeKeyWindow();
    setHidden(false);
    // Only the first call sends the appearance pair; later ones just make the window key and
    // unhide it.
    bool wasVisible = visible_;
    visible_ = true;
    layoutIfNeeded();
    if (root_ && !wasVisible) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> root) {
    if (root == root_) return;
    // This reference keeps the outgoing controller alive after root_ is replaced.
    auto old = root_;
    if (old && visible_) old->beginAppearanceTransition(false, false);
    if (old && old->isViewLoaded()) old->view().removeFromSuperview();
    if (old && visible_) old->endAppearanceTransition();
    root_ = std::move(root);
    if (!root_) return;
    root_->view().setFrame(bounds());
    insertSubview(root_->viewRef(), 0);
    layoutIfNeeded();
    if (visible_) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

UIViewController* UIWindow::topViewController() const {
    return root_ ? root_->topPresentedViewController() : nullptr;
}

UIViewController* UIWindow::statusBarViewController() const {
    UIViewController* vc = topViewController();
    // The cap of 32 steps ends the walk even if controllers name each other in a circle.
    for (int depth = 0; vc && depth < 32; ++depth) {
        UIViewController* child = vc->childViewControllerForStatusBarStyle();
        if (!child) break;
        vc = child->topPresentedViewController();
    }
    return vc;
}

void UIWindow::layoutSubviews() {
    if (root_ && root_->isViewLoaded()) root_->view().setFrame(bounds());
    // Presentations cover the window at whatever size it has now.
    if (root_) root_->layoutPresentations();
}

void UIWindow::sendEvent(UIEvent* event) { dispatcher_->dispatch(event); }

UIUserInterfaceStyle UIWindow::defaultUserInterfaceStyle() { return defaultStyle(); }

void UIWindow::setDefaultUserInterfaceStyle(UIUserInterfaceStyle style) {
    if (style == defaultStyle()) return;
    // Each window's traits are read before the style changes, since notifyTraitsChanged is handed
    // the old ones.
    std::vector<std::pair<UIWindow*, UITraitCollection>> before;
    for (const auto& scene : UIApplication::sharedApplication().connectedScenes())
        for (const auto& w : scene->windows()) before.push_back({w.get(), w->traitCollection()});
    defaultStyle() = style;
    for (auto& [w, t] : before) w->notifyTraitsChanged(t);
}

UIWindow& UIWindowScene::addWindow() {
    windows_.push_back(std::make_shared<UIWindow>(this));
    return *windows_.back();
}

void UIWindowScene::addWindow(std::shared_ptr<UIWindow> window) {
    if (window) windows_.push_back(std::move(window));
}

} // namespace lv
