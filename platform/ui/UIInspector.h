#pragma once
// Reads a view tree as text: one line a view, indented by depth, with its
// class, accessibility identifier, text, frame in window points and state
// (hidden, disabled, selected, highlighted, on, value, image name). Hidden
// views are listed without their subviews. Finds views by identifier, text
// or class, depth first in drawing order.
//
// Main thread only.
#include <string>
#include <vector>

namespace lv {

class UIView;

class UIInspector {
public:
    static std::string dump(UIView& root);
    static UIView* findByIdentifier(UIView& root, const std::string& identifier);
    static UIView* findByText(UIView& root, const std::string& text);
    static std::vector<UIView*> findAllByClass(UIView& root, const std::string& className);
    // The line dump() writes for one view (without indentation).
    static std::string describe(const UIView& view);
};

} // namespace lv
