#include "shell/LVTabBarController.h"

#include "platform/ui/CAAnimation.h"

namespace lv {

void LVTabBarController::tabBarDidSelectItem(UITabBar* bar, UITabBarItem* item) {
    // The bounce is for systems before iOS 26, whose tab bars do not animate
    // by themselves; this toolkit's bar never does, so it always runs.
    const auto& items = bar->items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].get() != item) continue;
        if (std::int64_t(i) != indexFlag) animationWithIndex(std::int64_t(i));
        return;
    }
}

void LVTabBarController::animationWithIndex(std::int64_t index) {
    std::vector<UIView*> buttons;
    for (const auto& v : tabBar().subviews())
        if (v->className() == "UITabBarButton") buttons.push_back(v.get());
    if (index < 0 || index >= std::int64_t(buttons.size())) return;
    auto pulse = CABasicAnimation::animationWithKeyPath("transform.scale");
    pulse->timingFunction = CAMediaTimingFunction(CAMediaTimingFunction::Name::EaseInEaseOut);
    pulse->duration = 0.2;
    pulse->repeatCount = 1;
    pulse->autoreverses = true;
    pulse->fromValue = {1.0};
    pulse->toValue = {1.2};
    buttons[std::size_t(index)]->layer().addAnimation(pulse, "");
    indexFlag = index;
}

} // namespace lv
