#pragma once
// The main window's tab bar controller: light status bar, a short bounce of
// a tab's button when the user moves to another tab, and the screen helpers
// (HUD, notices) every screen has.
//
// Main thread only.
#include <cstdint>

#include "platform/ui/UITabBarController.h"
#include "shell/UIViewControllerLV.h"

namespace lv {

class LVTabBarController : public UITabBarController, public UIViewControllerLV {
public:
    std::string className() const override { return "LVTabBarController"; }

    // Index of the tab whose button was last bounced.
    std::int64_t indexFlag = 0;

    UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyle::LightContent; }
    // tabBar:didSelectItem: bounces the item's button when it is not the one
    // bounced last.
    void tabBarDidSelectItem(UITabBar* tabBar, UITabBarItem* item) override;
    // Scales the index-th "UITabBarButton" of the tab bar up to 1.2 and back
    // in 0.2 s each way; an index past the buttons does nothing.
    void animationWithIndex(std::int64_t index);
};

} // namespace lv
