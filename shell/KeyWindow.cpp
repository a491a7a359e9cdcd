/*
 * Looks the key window up afresh on each call, caching nothing, and reads the orientation from
 * that window's scene.
 */
#include "shell/KeyWindow.h"

namespace lv {

UIWindow* KeyWindow::GetKeyWindow() {
    for (const auto& scene : UIApplication::sharedApplication().connectedScenes()) {
        if (scene->activationState() != UISceneActivationState::ForegroundActive) continue;
        for (const auto& window : scene->windows())
            if (window->isKeyWindow()) return window.get();
    }
    return nullptr;
}

bool KeyWindow::IsLandscape() {
    UIWindow* window = GetKeyWindow();
    // Having no key window or scene counts as not landscape.
    if (!window || !window->windowScene()) return false;
    return UIInterfaceOrientationIsLandscape(window->windowScene()->interfaceOrientation());
}

} // namespace lv
