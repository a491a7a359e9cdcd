#pragma once
// View controllers: a view made on first use (loadView, then viewDidLoad
// once), the appearance calls in UIKit's order as containers show and hide
// it (will/did appear and disappear), children, presentation of other
// controllers (full screen, sheet, popover) with completions, segues from
// storyboard scenes, and the questions the window asks (status bar,
// orientations).
//
// Controllers are held by shared pointers: a container owns its children,
// a presenting controller its presented one.
//
// Presentation follows UIKit's rules: a controller inside containers presents
// from its presentation context (the nearest one, itself included, that
// defines one, else the root of its containers); presentedViewController and
// presentingViewController answer for the nearest ancestor that presents or
// is presented; dismissing on the presenter, on the presented controller or
// on any controller inside it dismisses that presentation. A present or
// dismiss asked for while another one is still animating in the same window
// ends that one first.
//
// Main thread only.
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UITabBar.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

namespace lv {

class UINavigationController;
class UITabBarController;
class UIStoryboardSegue;
class UIPresentationContainer;

enum class UIStatusBarStyle { Default = 0, LightContent = 1, DarkContent = 3 };

enum UIInterfaceOrientationMask : unsigned {
    UIInterfaceOrientationMaskPortrait = 1 << 1,
    UIInterfaceOrientationMaskLandscapeLeft = 1 << 4,
    UIInterfaceOrientationMaskLandscapeRight = 1 << 3,
    UIInterfaceOrientationMaskPortraitUpsideDown = 1 << 2,
    UIInterfaceOrientationMaskLandscape = (1 << 4) | (1 << 3),
    UIInterfaceOrientationMaskAll = 30,
    UIInterfaceOrientationMaskAllButUpsideDown = 26,
};

enum class UIModalPresentationStyle {
    FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3, Custom = 4, OverFullScreen = 5,
    OverCurrentContext = 6, Popover = 7, Automatic = -2,
};

// Where a popover points from.
struct UIPopoverPresentationController {
    UIView* sourceView = nullptr;
    CGRect sourceRect;
    std::shared_ptr<UIBarButtonItem> barButtonItem;
    unsigned permittedArrowDirections = 15;
};

class UIViewController : public UIResponder, public std::enable_shared_from_this<UIViewController> {
public:
    UIViewController();
    ~UIViewController() override;
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    // The class name for logs and the inspector's controller dumps.
    virtual std::string className() const { return "UIViewController"; }

    // The view, loaded on first use.
    UIView& view();
    std::shared_ptr<UIView> viewRef();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<UIView> view);
    // Makes the view (default: a plain view of the screen's size). A scene's
    // factory may set `viewFactory` instead.
    virtual void loadView();
    std::function<std::shared_ptr<UIView>(UIViewController&)> viewFactory;

    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}
    virtual void awakeFromNib() {}
    // Rotation: called inside the rotation's animation once the views have
    // their new bounds (what it changes animates with them), then after it.
    virtual void willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation to, double duration) {
        (void)to;
        (void)duration;
    }
    virtual void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) { (void)from; }
    virtual void traitCollectionDidChange(const UITraitCollection& previous) { (void)previous; }

    std::string title() const { return title_; }
    virtual void setTitle(const std::string& t);

    // Containment.
    UIViewController* parentViewController() const { return parent_; }
    const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(std::shared_ptr<UIViewController> child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(UIViewController* parent) { (void)parent; }
    virtual void didMoveToParentViewController(UIViewController* parent) { (void)parent; }
    bool isMovingToParentViewController() const { return movingTo_; }
    bool isMovingFromParentViewController() const { return movingFrom_; }
    UINavigationController* navigationController() const;
    UITabBarController* tabBarController() const;

    // Items the bars show for this controller.
    std::shared_ptr<UINavigationItem> navigationItem() const { return navigationItem_; }
    std::shared_ptr<UITabBarItem> tabBarItem();
    void setTabBarItem(std::shared_ptr<UITabBarItem> item) { tabBarItem_ = std::move(item); }
    const std::vector<UIBarButtonItemRef>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<UIBarButtonItemRef> items, bool animated = false);
    bool hidesBottomBarWhenPushed = false;
    UIEdgeInsets additionalSafeAreaInsets() const;
    void setAdditionalSafeAreaInsets(UIEdgeInsets in);

    // Presentation.
    UIModalPresentationStyle modalPresentationStyle = UIModalPresentationStyle::Automatic;
    CGSize preferredContentSize;
    UIPopoverPresentationController& popoverPresentationController() { return popover_; }
    // Whether this controller is the context its children present from.
    bool definesPresentationContext = false;
    // What this controller or its nearest presenting ancestor presents.
    UIViewController* presentedViewController() const;
    // What presents this controller or its nearest presented ancestor.
    UIViewController* presentingViewController() const;
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    void presentViewController(std::shared_ptr<UIViewController> controller, bool animated,
                               std::function<void()> completion = {});
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    // A presented controller that places itself (alerts, popups): its frame in
    // the container, and whether the container dims what is behind.
    virtual std::optional<CGRect> frameInPresentationContainer(CGRect containerBounds) const {
        (void)containerBounds;
        return std::nullopt;
    }
    virtual double presentationDimAlpha() const { return -1; }  // < 0: the style's default
    virtual bool zoomsWhenPresented() const { return false; }
    // A tap on the dimmed background (popovers close; others as they say).
    virtual void presentationBackgroundTapped();
    // The style a presentation uses on this device (a popover is a sheet on a phone).
    UIModalPresentationStyle effectivePresentationStyle() const;

    // Storyboards.
    const std::string& storyboardName() const { return storyboardName_; }
    const std::string& sceneIdentifier() const { return sceneIdentifier_; }
    void setScene(std::string storyboard, std::string identifier);
    virtual bool shouldPerformSegueWithIdentifier(const std::string&, UIResponder*) { return true; }
    virtual void prepareForSegue(UIStoryboardSegue& segue, UIResponder* sender) { (void)segue; (void)sender; }
    void performSegueWithIdentifier(const std::string& identifier, UIResponder* sender);

    // What the window asks.
    virtual UIStatusBarStyle preferredStatusBarStyle() const { return UIStatusBarStyle::Default; }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual UIViewController* childViewControllerForStatusBarStyle() const { return nullptr; }
    virtual bool shouldAutorotate() const { return true; }
    virtual unsigned supportedInterfaceOrientations() const;
    // Asked when this controller is presented full screen: the interface turns
    // to it first when it differs and this controller supports it (default:
    // the orientation the window has now).
    virtual UIInterfaceOrientation preferredInterfaceOrientationForPresentation() const;

    // Appearance: containers call these on the children they show or hide.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    bool isVisible() const { return appear_ == Appear::Appeared; }
    // The children shown with this controller (default: those whose views are in its view).
    virtual std::vector<UIViewController*> childrenForAppearance() const;
    // The controller the presentation chain ends at, from this one up.
    UIViewController* topPresentedViewController();
    // This controller, its children and what each presents, parents first;
    // the list is taken before `visit` runs, and each is kept alive meanwhile.
    void forEachControllerInTree(const std::function<void(UIViewController&)>& visit);
    // Lays the presentations of this tree out at the window's size (after a rotation).
    void layoutPresentations();

    UIResponder* nextResponder() const override;

protected:
    // Containers lay out their children's views here.
    virtual void layoutChildren() {}
    void setMovingToParent(bool m) { movingTo_ = m; }
    void setMovingFromParent(bool m) { movingFrom_ = m; }

private:
    friend class UIPresentationContainer;
    enum class Appear { Disappeared, Appearing, Appeared, Disappearing };
    void finishDismissal(bool animated, std::function<void()> completion);
    // The controller that presents for this one (itself, a context above it, or the root).
    UIViewController* presentationContext();
    // The outermost controller of the window's tree this one is in.
    UIViewController* rootOfPresentations();
    // Ends at once the presentations and dismissals still animating in this tree.
    void finishRunningPresentations();

    std::shared_ptr<UIView> view_;
    std::string title_;
    UIViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<UIViewController>> children_;
    std::shared_ptr<UINavigationItem> navigationItem_;
    std::shared_ptr<UITabBarItem> tabBarItem_;
    std::vector<UIBarButtonItemRef> toolbarItems_;
    UIPopoverPresentationController popover_;
    std::shared_ptr<UIViewController> presented_;
    UIViewController* presenting_ = nullptr;  // cleared when the presenter goes
    std::shared_ptr<UIPresentationContainer> presentation_;
    bool beingPresented_ = false, beingDismissed_ = false;
    bool movingTo_ = false, movingFrom_ = false;
    Appear appear_ = Appear::Disappeared;
    bool appearAnimated_ = false;  // the value the running appearance began with
    bool loading_ = false;
    std::string storyboardName_, sceneIdentifier_;
    friend class UINavigationController;
    friend class UITabBarController;
};

using UIViewControllerRef = std::shared_ptr<UIViewController>;

} // namespace lv
