#pragma once
// Touches and the events that carry them. A touch remembers where it is in
// window coordinates; views ask for their own coordinates.
//
// Main thread only.
#include <memory>
#include <set>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace lv {

class UIView;
class UIWindow;
class UIGestureRecognizer;

enum class UITouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

class UITouch {
public:
    UITouchPhase phase = UITouchPhase::Began;
    int tapCount = 1;
    double timestamp = 0;  // seconds on the run loop's clock
    CGPoint windowLocation;
    CGPoint previousWindowLocation;
    UIView* view = nullptr;      // the view hit at the start
    UIWindow* window = nullptr;
    std::vector<UIGestureRecognizer*> gestureRecognizers;  // those that receive it

    // In `view`'s coordinates (the window's when nullptr).
    CGPoint locationInView(const UIView* v) const;
    CGPoint previousLocationInView(const UIView* v) const;
};

enum class UIEventType { Touches = 0, Presses = 3 };

class UIEvent {
public:
    UIEventType type = UIEventType::Touches;
    double timestamp = 0;
    std::vector<std::shared_ptr<UITouch>> touches;  // every touch down, changed or not

    std::set<UITouch*> allTouches() const;
};

using UITouchSet = std::set<UITouch*>;

} // namespace lv
