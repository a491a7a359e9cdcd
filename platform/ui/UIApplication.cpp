#include "platform/ui/UIApplication.h"

namespace lv {

UIApplication& UIApplication::sharedApplication() {
    // Never destroyed: windows and views outliving main() must not reach
    // other singletons already gone.
    static UIApplication* app = new UIApplication;
    return *app;
}

UIWindowScene& UIApplication::connectScene() {
    scenes_.push_back(std::make_unique<UIWindowScene>());
    return *scenes_.back();
}

UIWindow* UIApplication::keyWindow() const {
    for (const auto& s : scenes_)
        for (const auto& w : s->windows())
            if (w->isKeyWindow()) return w.get();
    return nullptr;
}

} // namespace lv
