#include "platform/ui/UIWindow.h"

namespace lv {

void UIWindow::makeKeyWindow() {
    for (const auto& scene : UIApplication::sharedApplication().connectedScenes())
        for (const auto& w : scene->windows()) w->resignKeyWindow();
    key_ = true;
}

UIWindow& UIWindowScene::addWindow() {
    windows_.push_back(std::make_unique<UIWindow>(this));
    return *windows_.back();
}

UIApplication& UIApplication::sharedApplication() {
    static UIApplication app;
    return app;
}

UIWindowScene& UIApplication::connectScene() {
    scenes_.push_back(std::make_unique<UIWindowScene>());
    return *scenes_.back();
}

} // namespace lv
