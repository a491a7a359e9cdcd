#pragma once
#include <string>

#include <optional>

#include "platform/ui/UIFont.h"
#include "platform/ui/UIView.h"

namespace lv {

enum class ToastPosition { Top, Center, Bottom };

// A transient message: text in a rounded dark bubble at a position of a view,
// gone after its time.
// How a message looks; the defaults are the dark bubble.
struct ToastStyle {
    UIColor backgroundColor = UIColor::colorWithWhite(0, 0.8);
    UIColor textColor = UIColor::whiteColor();
    std::optional<UIFont> font;  // the system font of size 15 when absent
    double horizontalPadding = 10;
    double verticalPadding = 10;
};

class ToastMessage {
public:
    static void show(const std::string& text, UIView& view, ToastPosition position, double duration) {
        show(text, view, position, duration, ToastStyle{});
    }
    static void show(const std::string& text, UIView& view, ToastPosition position, double duration,
                     const ToastStyle& style);
    // The message shown in `view` now, if any.
    static UIView* current(UIView& view);
};

} // namespace lv
