#pragma once
#include <functional>

#include "platform/graphics/Geometry.h"

namespace lv {

class UIView;

// Squeezes a view into a rectangle (it ends hidden) or out of one back to its
// frame, through one edge of the rectangle, in `duration` seconds. Drawn as a
// scale and move toward the rectangle, the far side first.
class SqueezeTransition {
public:
    enum class Edge { Top, Left, Bottom, Right };
    // `rect` in the view's superview's coordinates.
    static void squeezeInto(UIView& view, CGRect rect, Edge edge, double duration, std::function<void()> completion);
    static void squeezeOutOf(UIView& view, CGRect rect, Edge edge, double duration, std::function<void()> completion);
};

} // namespace lv
