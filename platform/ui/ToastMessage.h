#pragma once
#include <string>

#include "platform/ui/UIView.h"

namespace lv {

enum class ToastPosition { Top, Center, Bottom };

// A transient message: text in a rounded dark bubble at a position of a view,
// gone after its time.
class ToastMessage {
public:
    static void show(const std::string& text, UIView& view, ToastPosition position, double duration);
    // The message shown in `view` now, if any.
    static UIView* current(UIView& view);
};

} // namespace lv
