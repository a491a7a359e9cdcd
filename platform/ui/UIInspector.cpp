/*
 * Writes a view tree as text and searches it. dump() first settles pending layout so that the
 * frames it prints are current, then recurses with describe() for each line. The finders share
 * walk() instead; they do not lay out, and they also look inside hidden views, which dump() does
 * not.
 */
#include "platform/ui/UIInspector.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "platform/ui/UIView.h"

namespace lv {

namespace {

std::string number(double v) {
    // Values within 0.005 of an integer print without decimals: 99.997 gives "100" and -0.002
    // gives "0", while 33.333 goes on to give "33.33".
    if (std::fabs(v - std::round(v)) < 0.005) return std::to_string(long(std::lround(v)));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

void walk(UIView& v, const std::function<bool(UIView&)>& visit) {
    // True only skips this view's subviews. Its siblings are still visited, so a visitor that
    // wants to end the search must keep returning true.
    if (visit(v)) return;
    for (const auto& s : v.subviews()) walk(*s, visit);
}

} // namespace

std::string UIInspector::describe(const UIView& v) {
    std::string line = v.className();
    if (!v.accessibilityIdentifier().empty()) line += " id=\"" + v.accessibilityIdentifier() + "\"";
    std::string text = v.inspectorText();
    if (!text.empty()) line += " text=\"" + text + "\"";
    CGRect f = v.frameInWindow();
    line += " frame=(" + number(f.minX()) + "," + number(f.minY()) + "," + number(f.width()) + "," +
            number(f.height()) + ")";
    if (v.isHidden()) line += " hidden";
    std::vector<std::string> state;
    v.inspectorState(state);
    for (const auto& s : state) line += " " + s;
    return line;
}

std::string UIInspector::dump(UIView& root) {
    root.layoutIfNeeded();
    std::string out;
    std::function<void(UIView&, int)> rec = [&](UIView& v, int depth) {
        out += std::string(std::size_t(depth) * 2, ' ') + describe(v) + "\n";
        if (v.isHidden()) return;
        for (const auto& s : v.subviews()) rec(*s, depth + 1);
    };
    rec(root, 0);
    return out;
}

UIView* UIInspector::findByIdentifier(UIView& root, const std::string& id) {
    UIView* found = nullptr;
    walk(root, [&](UIView& v) {
        // Keeps the first match: without this, a later sibling with the same identifier would
        // replace it.
        if (found) return true;
        if (v.accessibilityIdentifier() == id) found = &v;
        return found != nullptr;
    });
    return found;
}

UIView* UIInspector::findByText(UIView& root, const std::string& text) {
    UIView* found = nullptr;
    walk(root, [&](UIView& v) {
        if (found) return true;
        if (v.inspectorText() == text) found = &v;
        return found != nullptr;
    });
    return found;
}

std::vector<UIView*> UIInspector::findAllByClass(UIView& root, const std::string& className) {
    std::vector<UIView*> out;
    walk(root, [&](UIView& v) {
        if (v.className() == className) out.push_back(&v);
        // Never prunes, so a match nested inside another match is listed too.
        return false;
    });
    return out;
}

} // namespace lv
