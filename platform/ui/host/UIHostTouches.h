#pragma once
// The touches a host makes from a pointer: one finger down, moved and up
// through UIApplication's sendEvent, a long press that lasts at least the
// recognizer's time whatever the button's, a wheel turned into a short
// drag (with Ctrl a pinch), and sequences (tap, long press, drag) spread
// over real time on the main run loop for the headless console.
//
// Main thread only.
#include <functional>
#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/UITouch.h"

namespace lv {

class UIHostTouches {
public:
    UIHostTouches();
    ~UIHostTouches();
    UIHostTouches(const UIHostTouches&) = delete;
    UIHostTouches& operator=(const UIHostTouches&) = delete;

    // How long a long press holds the finger at least.
    static constexpr double kLongPressSeconds = 0.7;

    void down(CGPoint p);
    void move(CGPoint p);
    void up();
    void cancel();
    bool isDown() const { return touch_ != nullptr; }

    // A press of the secondary button: the finger stays down until both the
    // button is up and the long press had its time. Once the button is up
    // the finger holds still: the pointer moving on (to the menu the press
    // opens) does not drag it.
    void longPressDown(CGPoint p);
    void longPressUp();

    // Wheel steps (points to move the content): a drag at `at` that ends
    // when the wheel rests.
    void wheel(CGPoint at, double dx, double dy);
    // Ctrl and the wheel: two fingers spread (`factor` > 1) or pinched.
    void pinch(CGPoint centre, double factor);

    // Whole gestures in real time; `done` runs when the finger is up.
    void tap(CGPoint p, std::function<void()> done);
    void longPress(CGPoint p, std::function<void()> done);
    void drag(CGPoint from, CGPoint to, std::function<void()> done);

private:
    void send(UITouchPhase phase);
    void later(double seconds, std::function<void()> task);

    std::shared_ptr<UITouch> touch_;
    std::shared_ptr<UITouch> second_;
    TimePoint longPressUntil_{};
    bool longPressButtonDown_ = false;
    bool longPressHeld_ = false;  // the finger down is a secondary button's long press
    bool wheeling_ = false;
    TimerId wheelEnd_ = 0;
    CGPoint wheelAt_;
};

} // namespace lv
