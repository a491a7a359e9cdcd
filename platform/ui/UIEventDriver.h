#pragma once
// Makes touch and key events for a window, as a finger and a keyboard would:
// tests drive screens with it and the window host turns pointer and keys into
// the same calls. With a manual clock on the main run loop, time between the
// steps is advanced on it (timers, such as a long press's, fire on the way);
// otherwise the steps happen at once.
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/ui/UITouch.h"

namespace lv {

class UIWindow;
class UIView;

class UIEventDriver {
public:
    explicit UIEventDriver(UIWindow& window) : window_(window) {}

    // Low level: one touch down, moved, up or cancelled (window points).
    void touchDown(CGPoint p);
    void touchMove(CGPoint p);
    void touchUp();
    void touchCancel();
    bool isDown() const { return touch_ != nullptr; }

    void tap(CGPoint p);
    void tap(UIView& view);  // at the view's centre
    void longPress(CGPoint p, double duration = 0.6);
    // A drag from `from` to `to` in `steps` moves spread over `duration` seconds.
    void drag(CGPoint from, CGPoint to, double duration = 0.3, int steps = 10);
    // Two fingers moving apart (scale > 1) or together about `centre`.
    void pinch(CGPoint centre, double startSpread, double scale, double duration = 0.3, int steps = 10);

    // Text to the first responder; "\n" is the return key.
    static void type(const std::string& text);
    static void pressReturn() { type("\n"); }
    static void deleteBackward();

    // Moves the run loop's manual clock (and runs what is due); no-op otherwise.
    static void wait(double seconds);

private:
    void send(UITouchPhase phase);
    UIWindow& window_;
    std::shared_ptr<UITouch> touch_;
    std::shared_ptr<UITouch> second_;
};

} // namespace lv
