#pragma once
// One presentation in a window: the container over the window's content,
// the dimmed background, where the presented view goes for its style (full
// screen, a sheet from the bottom on a phone, a centred sheet or a popover by
// its source on a pad, or where the controller says), the slide, fade or
// zoom on the run loop's clock, and the appearance calls of both sides.
//
// The presenting controller owns its container; the container holds the
// presented controller, and its pending step ends with it. A step still
// animating can be ended at once (finishNow), as a new present or dismiss
// in the same window asks.
//
// Main thread only.
#include <functional>
#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Geometry.h"

namespace lv {

class UIView;
class UIViewController;
class UIWindow;

class UIPresentationContainer {
public:
    static constexpr double kDuration = 0.3;

    UIPresentationContainer(UIViewController& presenting, std::shared_ptr<UIViewController> presented,
                            UIWindow& window);
    ~UIPresentationContainer();

    void present(bool animated, std::function<void()> completion);
    void dismiss(bool animated, std::function<void()> completion);
    // A present or dismiss whose animation is still running.
    bool isAnimating() const { return bool(pending_); }
    // Ends it now, as when its animation is over (completion included).
    void finishNow();
    // The container and the presented view at the window's size.
    void layout();
    UIView* containerView() const { return container_.get(); }
    // The presented view's frame in the container.
    CGRect presentedFrame() const;

private:
    // What a full-screen presentation covers (the presenter's outermost
    // container), held weakly when something owns it.
    struct Covered {
        UIViewController* raw = nullptr;
        std::weak_ptr<UIViewController> weak;
        bool owned = false;
        UIViewController* get() const { return owned && weak.expired() ? nullptr : raw; }
    };
    Covered coveredController() const;
    // Runs `step` at once, or when the animation is over.
    void finishAfter(bool animated, std::function<void()> step);
    UIViewController& presenting_;  // the owner
    std::shared_ptr<UIViewController> presentedRef_;
    UIViewController& presented_;
    UIWindow& window_;
    std::function<void()> pending_;
    TimerId timer_ = 0;
    std::shared_ptr<UIView> container_;
    std::shared_ptr<UIView> dim_;
    bool covers_ = false;
    bool dismissing_ = false;  // full screen: what is below disappears
};

} // namespace lv
