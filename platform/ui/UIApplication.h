#pragma once
// The application object: its scenes and key window.
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/ui/UIWindow.h"

namespace lv {

class UIApplication {
public:
    virtual ~UIApplication() = default;
    static UIApplication& sharedApplication();

    // In their connection order.
    const std::vector<std::unique_ptr<UIWindowScene>>& connectedScenes() const { return scenes_; }
    UIWindowScene& connectScene();
    void disconnectAllScenes() { scenes_.clear(); }
    UIWindow* keyWindow() const;

private:
    std::vector<std::unique_ptr<UIWindowScene>> scenes_;
};

} // namespace lv
