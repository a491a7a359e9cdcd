/*
 * Gives pushed screens a back button and routes its tap through onBtnBack, which hands it to a
 * screen that wants it or else closes or pops the stack. The object is its own navigation delegate
 * while no other is set, and in that role it turns the swipe back on after a push has switched it
 * off. Rotation questions go to the top screen, unless there is none or it is a tab bar
 * controller.
 */
#include "shell/LVNavigationController.h"

#include "platform/ui/UIImageView.h"
#include "platform/ui/UITabBarController.h"

namespace lv {

LVNavigationController::LVNavigationController(std::shared_ptr<UIViewController> root)
    : UINavigationController(root) {
    // Done here because a virtual call made while the base constructor runs would not reach this
    // class's pushViewController.
    if (root) installBackButton(*root);
}

std::shared_ptr<LVNavigationController> LVNavigationController::sceneWithRoot(std::shared_ptr<UIViewController> root) {
    auto nav = std::make_shared<LVNavigationController>();
    // Set after construction, because the constructor that takes a root would install the button.
    if (root) nav->setViewControllers({std::move(root)}, false);
    return nav;
}

void LVNavigationController::installBackButton(UIViewController& controller) {
    // The button finds the stack that shows its screen when tapped, so it
    // never outlives either.
    std::weak_ptr<UIViewController> weak = controller.weak_from_this();
    auto item = UIBarButtonItem::withImage(
        UIImage::imageNamed(kBackImageName).imageWithRenderingMode(UIImageRenderingMode::AlwaysTemplate),
        UIBarButtonItemStyle::Plain,
                                           [weak](UIBarButtonItem& button) {
                                               // The lock keeps the screen alive until the tap is
                                               // handled, even if a pop drops the stack's reference
                                               // to it.
                                               auto shown = weak.lock();
                                               if (!shown) return;
                                               auto* nav = dynamic_cast<LVNavigationController*>(
                                                   shown->navigationController());
                                               // Null both for a screen that has left its stack and
                                               // for one in another kind of stack; the tap is then
                                               // ignored.
                                               if (nav) nav->onBtnBack(button.view());
                                           });
    item->accessibilityIdentifier = "back";
    controller.navigationItem()->setLeftBarButtonItem(item);
}

void LVNavigationController::viewDidLoad() {
    UINavigationController::viewDidLoad();
    view().setBackgroundColor(UIColor::systemBackgroundColor());
    interactivePopGestureRecognizer().delegate = this;
    UINavigationController::setDelegate(this);
}

void LVNavigationController::pushViewController(UIViewControllerRef controller, bool animated) {
    if (!controller) return;
    // Only turns the flag on, so a controller that set it itself keeps it when this stack's flag
    // is false.
    if (hidesBottomBarWhenPushed) controller->hidesBottomBarWhenPushed = true;
    installBackButton(*controller);
    // A delegate that went away leaves the navigation controller its own
    // delegate again, as a nil delegate does.
    if (!delegate()) setDelegate(nullptr);
    // Has to come before the base push: done afterwards, it could undo the enabling in
    // navigationControllerWillShow.
    interactivePopGestureRecognizer().setEnabled(false);
    UINavigationController::pushViewController(std::move(controller), animated);
}

void LVNavigationController::setDelegate(UINavigationControllerDelegate* d) {
    if (d) {
        UINavigationController::setDelegate(d);
        return;
    }
    interactivePopGestureRecognizer().delegate = this;
    UINavigationController::setDelegate(this);
}

void LVNavigationController::navigationControllerWillShow(UINavigationController*, UIViewController*, bool) {
    // With a single screen the gesture is left as it is, not switched off.
    if (viewControllers().size() > 1) interactivePopGestureRecognizer().setEnabled(true);
}

void LVNavigationController::onBtnBack(UIResponder* sender) {
    UIViewController* visible = visibleViewController();
    // If the selected tab's screen does not take the action, control falls through and the tab bar
    // controller itself may still take it.
    if (auto* tabs = dynamic_cast<UITabBarController*>(visible)) {
        if (auto* target = dynamic_cast<LVBackButtonTarget*>(tabs->selectedViewController())) {
            target->onBtnBack(sender);
            return;
        }
    }
    if (auto* target = dynamic_cast<LVBackButtonTarget*>(visible)) {
        target->onBtnBack(sender);
        return;
    }
    if (viewControllers().size() < 2) {
        dismissViewControllerAnimated(true);
        return;
    }
    popViewControllerAnimated(true);
}

bool LVNavigationController::idlePictureOnTop() const {
    // Tested first because asking for view() would load it, and a rotation query should not do
    // that.
    if (!isViewLoaded()) return false;
    const auto& subviews = const_cast<LVNavigationController*>(this)->view().subviews();
    return !subviews.empty() && dynamic_cast<UIImageView*>(subviews.back().get()) != nullptr;
}

// Uses the same test as supportedInterfaceOrientations, and the two must stay in step: an idle
// picture gives false here and portrait there.
bool LVNavigationController::shouldAutorotate() const {
    UIViewController* top = topViewController();
    if (top && !dynamic_cast<UITabBarController*>(top)) return top->shouldAutorotate();
    return !idlePictureOnTop();
}

unsigned LVNavigationController::supportedInterfaceOrientations() const {
    UIViewController* top = topViewController();
    if (top && !dynamic_cast<UITabBarController*>(top)) return top->supportedInterfaceOrientations();
    return idlePictureOnTop() ? UIInterfaceOrientationMaskPortrait : UIInterfaceOrientationMaskAllButUpsideDown;
}

} // namespace lv
