#pragma once
// Scenes and their windows, as far as the application asks about them: which
// window is key, its bounds and safe-area insets, and the scene's interface
// orientation. The view tree grows on top of this later.
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace lv {

// Values as the platform numbers them.
enum class UIInterfaceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

inline bool UIInterfaceOrientationIsLandscape(UIInterfaceOrientation o) {
    return o == UIInterfaceOrientation::LandscapeLeft || o == UIInterfaceOrientation::LandscapeRight;
}

enum class UISceneActivationState { Unattached = -1, ForegroundActive = 0, ForegroundInactive = 1, Background = 2 };

class UIWindowScene;

class UIWindow {
public:
    explicit UIWindow(UIWindowScene* scene) : scene_(scene) {}
    UIWindow(const UIWindow&) = delete;
    UIWindow& operator=(const UIWindow&) = delete;

    CGRect bounds() const { return bounds_; }
    void setBounds(CGRect b) { bounds_ = b; }
    UIEdgeInsets safeAreaInsets() const { return safeAreaInsets_; }
    void setSafeAreaInsets(UIEdgeInsets i) { safeAreaInsets_ = i; }
    bool isKeyWindow() const { return key_; }
    // Makes this the key window, and no other window of the application.
    void makeKeyWindow();
    void resignKeyWindow() { key_ = false; }
    UIWindowScene* windowScene() const { return scene_; }

private:
    UIWindowScene* scene_;
    CGRect bounds_;
    UIEdgeInsets safeAreaInsets_;
    bool key_ = false;
};

class UIWindowScene {
public:
    UIWindowScene() = default;
    UIWindowScene(const UIWindowScene&) = delete;
    UIWindowScene& operator=(const UIWindowScene&) = delete;

    UISceneActivationState activationState() const { return state_; }
    void setActivationState(UISceneActivationState s) { state_ = s; }
    UIInterfaceOrientation interfaceOrientation() const { return orientation_; }
    void setInterfaceOrientation(UIInterfaceOrientation o) { orientation_ = o; }

    UIWindow& addWindow();
    const std::vector<std::unique_ptr<UIWindow>>& windows() const { return windows_; }

private:
    UISceneActivationState state_ = UISceneActivationState::ForegroundActive;
    UIInterfaceOrientation orientation_ = UIInterfaceOrientation::Portrait;
    std::vector<std::unique_ptr<UIWindow>> windows_;
};

class UIApplication {
public:
    static UIApplication& sharedApplication();

    // In their connection order.
    const std::vector<std::unique_ptr<UIWindowScene>>& connectedScenes() const { return scenes_; }
    UIWindowScene& connectScene();
    void disconnectAllScenes() { scenes_.clear(); }

private:
    std::vector<std::unique_ptr<UIWindowScene>> scenes_;
};

} // namespace lv
