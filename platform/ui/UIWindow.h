#pragma once
// Scenes and their windows. A window is the root view of a tree: it has the
// screen's bounds and safe-area insets, receives events (sendEvent) and
// hands touches to gesture recognizers and views.
//
// Main thread only.
#include <functional>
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
class UIViewController;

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

    // The root controller's view fills the window; it appears when the window
    // is made key and visible (or at once when it already is).
    UIViewController* rootViewController() const { return root_.get(); }
    void setRootViewController(std::shared_ptr<UIViewController> root);
    // The controller at the top of the root's presentation chain.
    UIViewController* topViewController() const;
    // The controller whose status-bar answers count: the top one, or the
    // child it names (childViewControllerForStatusBarStyle), down the chain.
    UIViewController* statusBarViewController() const;
    void layoutSubviews() override;

    // Touch events: hit testing, recognizers, then the views' responders.
    virtual void sendEvent(UIEvent* event);
    UIEventDispatcher& dispatcher() { return *dispatcher_; }

    // Drawing on demand: a view of the tree that changed marks its window
    // (UIView::setNeedsDisplay). The first mark after the host drew tells the
    // display observer, which draws at its next frame and then takes the
    // mark (takeNeedsDisplay). Being made key marks a window too.
    void setNeedsDisplayInWindow();
    bool needsDisplayInWindow() const { return needsDisplay_; }
    // The mark, cleared: the host calls it as it draws.
    bool takeNeedsDisplay();
    // The host's: told (on the main thread) when a clean window is marked.
    using DisplayObserver = std::function<void(UIWindow&)>;
    static void setDisplayObserver(DisplayObserver observer);
    // Whether an animation of a view shown in the window runs now (the host
    // draws every frame while one does).
    bool hasRunningAnimations() const;
    // Before the host draws: tells the views shown (willDrawInWindow), then
    // lays the window out.
    void prepareToDraw();

    // The interface style views draw in unless one overrides it.
    static UIUserInterfaceStyle defaultUserInterfaceStyle();
    static void setDefaultUserInterfaceStyle(UIUserInterfaceStyle style);

private:
    UIWindowScene* scene_;
    UIEdgeInsets safeAreaInsets_;
    bool key_ = false;
    bool visible_ = false;
    bool needsDisplay_ = true;
    std::unique_ptr<UIEventDispatcher> dispatcher_;
    std::shared_ptr<UIViewController> root_;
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
