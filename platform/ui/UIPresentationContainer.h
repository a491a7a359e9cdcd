#pragma once
// One presentation in a window: the container over the window's content,
// the dimmed background, where the presented view goes for its style (full
// screen, a sheet from the bottom on a phone, a centred sheet or a popover by
// its source on a pad, or where the controller says), the slide, fade or
// zoom on the run loop's clock, and the appearance calls of both sides.
//
// Main thread only.
#include <functional>
#include <memory>

#include "platform/graphics/Geometry.h"

namespace lv {

class UIView;
class UIViewController;
class UIWindow;

class UIPresentationContainer {
public:
    static constexpr double kDuration = 0.3;

    UIPresentationContainer(UIViewController& presenting, UIViewController& presented, UIWindow& window);
    ~UIPresentationContainer();

    void present(bool animated, std::function<void()> completion);
    void dismiss(bool animated, std::function<void()> completion);
    UIView* containerView() const { return container_.get(); }
    // The presented view's frame in the container.
    CGRect presentedFrame() const;

private:
    UIViewController* coveredController() const;
    UIViewController& presenting_;
    UIViewController& presented_;
    UIWindow& window_;
    std::shared_ptr<UIView> container_;
    std::shared_ptr<UIView> dim_;
    bool covers_ = false;  // full screen: what is below disappears
};

} // namespace lv
