#pragma once
// Controllers behind a tab bar: one shown at a time, switched by the bar or
// by selectedIndex, with the appearance calls of both; the delegate may
// refuse a switch; the bar hides under a pushed controller that hides the
// bottom bar.
//
// Main thread only.
#include "platform/ui/UITabBar.h"
#include "platform/ui/UIViewController.h"

namespace lv {

class UITabBarController;

class UITabBarControllerDelegate {
public:
    virtual ~UITabBarControllerDelegate() = default;
    virtual bool tabBarControllerShouldSelect(UITabBarController*, UIViewController*) { return true; }
    virtual void tabBarControllerDidSelect(UITabBarController*, UIViewController*) {}
};

class UITabBarController : public UIViewController {
public:
    UITabBarController();
    std::string className() const override { return "UITabBarController"; }

    std::vector<UIViewControllerRef> viewControllers() const { return controllers_; }
    void setViewControllers(std::vector<UIViewControllerRef> controllers, bool animated = false);
    long selectedIndex() const { return selected_; }
    void setSelectedIndex(long index);
    UIViewController* selectedViewController() const;
    void setSelectedViewController(UIViewController* controller);
    UITabBar& tabBar() { return *tabBar_; }
    UITabBarControllerDelegate* delegate = nullptr;

    // Told after the bar's item was tapped and the tab switched.
    virtual void tabBarDidSelectItem(UITabBar* tabBar, UITabBarItem* item) {
        (void)tabBar;
        (void)item;
    }
    // True when the bar is hidden for the selected tab's top controller.
    bool isTabBarHiddenNow() const;
    // Hides or shows the bar as the selected stack asks (a pushed screen that
    // hides the bottom bar) and sets the tabs' bottom insets for it, at once.
    void updateTabBar();
    ~UITabBarController() override;

    void viewDidLoad() override;
    std::vector<UIViewController*> childrenForAppearance() const override;
    UIViewController* childViewControllerForStatusBarStyle() const override { return selectedViewController(); }

protected:
    void layoutChildren() override;

private:
    void select(long index, bool fromBar);
    void applyInsets();
    struct BarDelegate : UITabBarDelegate {
        UITabBarController* owner = nullptr;
        void tabBarDidSelectItem(UITabBar* bar, UITabBarItem* item) override;
    };
    std::vector<UIViewControllerRef> controllers_;
    std::shared_ptr<UITabBar> tabBar_;
    BarDelegate barDelegate_;
    long selected_ = -1;
    // What the selected stack last asked of the bar (hidden under a screen
    // that hides the bottom bar).
    bool hiddenByStack_ = false;
};

} // namespace lv
