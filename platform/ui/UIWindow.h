#pragma once
// Scenes and their windows. A window is the root view of a tree: it has the
// screen's bounds and safe-area insets, receives events (sendEvent) and
// hands touches to gesture recognizers and views.
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/UIView.h"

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
class UIEventDispatcher;

class UIWindow : public UIView {
public:
    explicit UIWindow(UIWindowScene* scene = nullptr);
    ~UIWindow() override;

    std::string className() const override { return "UIWindow"; }
    UIWindow* window() const override { return const_cast<UIWindow*>(this); }

    // The window's bounds start at its origin; setting them moves nothing.
    void setBounds(CGRect b) override;
    UIEdgeInsets safeAreaInsets() const override { return safeAreaInsets_; }
    void setSafeAreaInsets(UIEdgeInsets i);
    bool isKeyWindow() const { return key_; }
    // Makes this the key window, and no other window of the application.
    void makeKeyWindow();
    void makeKeyAndVisible();
    void resignKeyWindow() { key_ = false; }
    UIWindowScene* windowScene() const { return scene_; }

    // Touch events: hit testing, recognizers, then the views' responders.
    virtual void sendEvent(UIEvent* event);
    UIEventDispatcher& dispatcher() { return *dispatcher_; }

    // The interface style views draw in unless one overrides it.
    static UIUserInterfaceStyle defaultUserInterfaceStyle();
    static void setDefaultUserInterfaceStyle(UIUserInterfaceStyle style);

private:
    UIWindowScene* scene_;
    UIEdgeInsets safeAreaInsets_;
    bool key_ = false;
    std::unique_ptr<UIEventDispatcher> dispatcher_;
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
    void addWindow(std::shared_ptr<UIWindow> window);
    const std::vector<std::shared_ptr<UIWindow>>& windows() const { return windows_; }

private:
    UISceneActivationState state_ = UISceneActivationState::ForegroundActive;
    UIInterfaceOrientation orientation_ = UIInterfaceOrientation::Portrait;
    std::vector<std::shared_ptr<UIWindow>> windows_;
};

} // namespace lv

// The application object holds the scenes.
#include "platform/ui/UIApplication.h"
