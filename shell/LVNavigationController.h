#pragma once
// The navigation controller of every tab and every presented stack: each
// controller it shows gets the same "back_arrow" button, a screen may take
// the back action over (LVBackButtonTarget), a stack of one closes itself
// when tapped back, status bar and rotation follow the top screen, and the
// swipe back is off from each push until two or more screens show. It has
// the screen helpers (HUD, notices) every screen has.
//
// Main thread only.
#include "platform/ui/UINavigationController.h"
#include "shell/UIViewControllerLV.h"

namespace lv {

// A screen that answers onBtnBack: (to save or confirm first) gets the back
// action instead of the pop.
class LVBackButtonTarget {
public:
    virtual ~LVBackButtonTarget() = default;
    // `sender` is the button, or nullptr when called from code.
    virtual void onBtnBack(UIResponder* sender) = 0;
};

class LVNavigationController : public UINavigationController,
                               public UINavigationControllerDelegate,
                               public LVBackButtonTarget,
                               public UIViewControllerLV {
public:
    LVNavigationController() = default;
    // A stack made in code (to push or present): its root gets the back
    // arrow too, so a presented stack closes from its root.
    explicit LVNavigationController(std::shared_ptr<UIViewController> root);
    // The stack a storyboard scene makes for a tab: its root is where the
    // tab starts and gets no back arrow (screens pushed later do).
    static std::shared_ptr<LVNavigationController> sceneWithRoot(std::shared_ptr<UIViewController> root);
    std::string className() const override { return "LVNavigationController"; }

    static constexpr const char* kBackImageName = "back_arrow";

    void viewDidLoad() override;
    UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyle::LightContent; }
    UIViewController* childViewControllerForStatusBarStyle() const override { return topViewController(); }
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    void pushViewController(UIViewControllerRef controller, bool animated) override;
    // A nil delegate makes the navigation controller its own delegate again.
    void setDelegate(UINavigationControllerDelegate* delegate) override;
    void navigationControllerWillShow(UINavigationController* nav, UIViewController* controller,
                                      bool animated) override;

    // First match wins: a tab bar controller showing a screen that answers
    // onBtnBack:, the visible screen answering it, a stack of fewer than two
    // (dismisses itself), else a pop; all animated.
    void onBtnBack(UIResponder* sender) override;
    void navigationBarBackPressed() override { onBtnBack(nullptr); }

    // The button every shown controller gets on the left of the bar.
    static void installBackButton(UIViewController& controller);

private:
    // Nothing above the stack's screens answers: the idle picture (an image
    // view as the view's last subview) keeps the screen upright.
    bool idlePictureOnTop() const;
};

} // namespace lv
