#include "platform/ui/UIWindow.h"

#include "platform/ui/UIEventDispatcher.h"

namespace lv {

namespace {
UIUserInterfaceStyle& defaultStyle() {
    static UIUserInterfaceStyle s = UIUserInterfaceStyle::Light;
    return s;
}
} // namespace

UIWindow::UIWindow(UIWindowScene* scene) : scene_(scene), dispatcher_(std::make_unique<UIEventDispatcher>(this)) {
    setBackgroundColor(UIColor::clearColor());
}

UIWindow::~UIWindow() = default;

void UIWindow::setBounds(CGRect b) {
    UIView::setBounds(b);
    setCenter({b.size.width / 2, b.size.height / 2});
}

void UIWindow::setSafeAreaInsets(UIEdgeInsets i) {
    if (i == safeAreaInsets_) return;
    safeAreaInsets_ = i;
    setNeedsLayout();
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
}

void UIWindow::makeKeyAndVisible() {
    makeKeyWindow();
    setHidden(false);
    layoutIfNeeded();
}

void UIWindow::sendEvent(UIEvent* event) { dispatcher_->dispatch(event); }

UIUserInterfaceStyle UIWindow::defaultUserInterfaceStyle() { return defaultStyle(); }

void UIWindow::setDefaultUserInterfaceStyle(UIUserInterfaceStyle style) {
    if (style == defaultStyle()) return;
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
