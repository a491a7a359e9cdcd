/*
 * Shows one child controller's view at a time beneath a tab bar and pairs the appearance calls of
 * the old and new child at a switch. Bar taps reach select through BarDelegate and may be refused;
 * setSelectedIndex and setSelectedViewController reach it without asking. controllers_ and the
 * bar's items share one order, which selected_ indexes. Layout places the bar, keeps it above the
 * tabs' views and gives loaded tabs a bottom inset while it shows.
 */
#include "platform/ui/UITabBarController.h"

#include <algorithm>

#include "platform/ui/UINavigationController.h"

namespace lv {

UITabBarController::UITabBarController() : tabBar_(std::make_shared<UITabBar>()) {
    barDelegate_.owner = this;
    tabBar_->delegate = &barDelegate_;
    // The bar is the controller's: it does not outlive it in use.
    tabBar_->onHiddenChange = [this] { applyInsets(); };
}

// The callback captures this, so it must not stay on a bar that someone else still holds.
UITabBarController::~UITabBarController() { tabBar_->onHiddenChange = nullptr; }

void UITabBarController::updateTabBar() {
    // The bar follows the stack only when what the stack asks for changes
    // (a push of a screen that hides the bottom bar, the pop back): a bar a
    // screen hid or showed itself stays so across layout passes.
    bool hiddenByStack = isTabBarHiddenNow();
    if (hiddenByStack != hiddenByStack_) {
        hiddenByStack_ = hiddenByStack;
        tabBar_->setHidden(hiddenByStack);
    }
    // Runs even when the bar did not change, because a tab whose view has loaded since the last
    // pass still lacks its inset.
    applyInsets();
}

void UITabBarController::applyInsets() {
    // Counts the bar's own height alone; the bottom safe area is added to the bar's frame in
    // layoutChildren.
    UIEdgeInsets extra{0, 0, tabBar_->isHidden() ? 0 : UITabBar::kHeight, 0};
    for (auto& c : controllers_)
        if (c->isViewLoaded() && c->view().additionalSafeAreaInsets() != extra) c->view().setAdditionalSafeAreaInsets(extra);
}

void UITabBarController::BarDelegate::tabBarDidSelectItem(UITabBar* bar, UITabBarItem* item) {
    const auto& items = bar->items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].get() != item) continue;
        owner->select(long(i), true);
        break;
    }
    owner->tabBarDidSelectItem(bar, item);
}

void UITabBarController::viewDidLoad() {
    view().setBackgroundColor(UIColor::systemBackgroundColor());
    view().addSubview(tabBar_);
    // A tab selected before this view loaded could not be inserted by select, so its view goes in
    // here.
    if (UIViewController* s = selectedViewController()) view().insertSubviewBelow(s->viewRef(), tabBar_.get());
}

void UITabBarController::setViewControllers(std::vector<UIViewControllerRef> list, bool) {
    UIViewController* old = selectedViewController();
    bool visible = isViewLoaded() && isVisible();
    if (old && visible) old->beginAppearanceTransition(false, false);
    for (auto& c : controllers_) {
        if (c->isViewLoaded()) c->view().removeFromSuperview();
        c->removeFromParentViewController();
    }
    if (old && visible) old->endAppearanceTransition();
    controllers_.clear();
    std::vector<std::shared_ptr<UITabBarItem>> items;
    for (auto& c : list) {
        // Null entries are dropped, so indexes refer to the filtered list: A, null, B gives A
        // index 0 and B index 1.
        if (!c) continue;
        addChildViewController(c);
        c->didMoveToParentViewController(this);
        controllers_.push_back(c);
        items.push_back(c->tabBarItem());
    }
    tabBar_->setItems(items);
    // Without this reset, a selected_ left at 0 would make select(0) take the new first tab for
    // the old one and skip inserting its view.
    selected_ = -1;
    if (!controllers_.empty()) select(0, false);
}

UIViewController* UITabBarController::selectedViewController() const {
    return selected_ >= 0 && selected_ < long(controllers_.size()) ? controllers_[std::size_t(selected_)].get() : nullptr;
}

void UITabBarController::setSelectedIndex(long index) { select(index, false); }

void UITabBarController::setSelectedViewController(UIViewController* vc) {
    for (std::size_t i = 0; i < controllers_.size(); ++i)
        if (controllers_[i].get() == vc) select(long(i), false);
}

void UITabBarController::select(long index, bool fromBar) {
    if (index < 0 || index >= long(controllers_.size())) return;
    UIViewController* next = controllers_[std::size_t(index)].get();
    UIViewController* old = selectedViewController();
    if (fromBar && delegate && !delegate->tabBarControllerShouldSelect(this, next)) {
        // The bar marked the tapped item before asking, so a refusal moves the mark back.
        if (old) tabBar_->setSelectedItem(old->tabBarItem().get());
        return;
    }
    if (next != old) {
        bool visible = isViewLoaded() && (isVisible() || appear_ == Appear::Appearing);
        if (isViewLoaded()) next->view();  // loads before the old tab is told it goes
        if (visible) {
            if (old) old->beginAppearanceTransition(false, false);
        }
        // Must be set before layoutChildren, which reads the selected tab's stack to decide
        // whether the bar is hidden.
        selected_ = index;
        if (isViewLoaded()) {
            if (old && old->isViewLoaded()) old->view().removeFromSuperview();
            view().insertSubviewBelow(next->viewRef(), tabBar_.get());
            layoutChildren();
        }
        if (visible) {
            next->beginAppearanceTransition(true, false);
            if (old) old->endAppearanceTransition();
            next->endAppearanceTransition();
        }
    }
    // Outside the branch above, so the bar's mark is also set when the tab was already selected.
    tabBar_->setSelectedItem(next->tabBarItem().get());
    if (fromBar && delegate) delegate->tabBarControllerDidSelect(this, next);
}

std::vector<UIViewController*> UITabBarController::childrenForAppearance() const {
    UIViewController* s = selectedViewController();
    if (!s || !s->isViewLoaded()) return {};
    return {s};
}

bool UITabBarController::isTabBarHiddenNow() const {
    auto* nav = dynamic_cast<UINavigationController*>(selectedViewController());
    if (!nav) return false;
    auto stack = nav->viewControllers();
    // Starts at 1 because the root was not pushed and its flag does not count. One flagged screen
    // anywhere above it is enough: root, flagged, unflagged keeps the bar hidden.
    for (std::size_t i = 1; i < stack.size(); ++i)
        if (stack[i]->hidesBottomBarWhenPushed) return true;
    return false;
}

void UITabBarController::layoutChildren() {
    if (!isViewLoaded()) return;
    UIView& v = view();
    CGRect b = v.bounds();
    UIEdgeInsets safe = v.safeAreaInsets();
    updateTabBar();
    // The bar reaches to the bottom edge: with a bottom safe area of 34 it is 83 high, and in a
    // view 800 high it starts at 717.
    double h = UITabBar::kHeight + safe.bottom;
    tabBar_->setFrame({{0, b.height() - h}, {b.width(), h}});
    for (auto& c : controllers_)
        if (c->isViewLoaded() && c->view().superview() == &v) c->view().setFrame(b);
    // The bar stays above the tabs' views but below what was laid over the
    // whole controller (a HUD, a notice): only a tab's view above it moves.
    const auto& subs = v.subviews();
    auto position = [&subs](const UIView* x) {
        return std::find_if(subs.begin(), subs.end(), [x](const auto& s) { return s.get() == x; }) - subs.begin();
    };
    for (auto& c : controllers_)
        if (c->isViewLoaded() && c->view().superview() == &v && position(&c->view()) > position(tabBar_.get()))
            v.insertSubviewBelow(c->viewRef(), tabBar_.get());
}

} // namespace lv
