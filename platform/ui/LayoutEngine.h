#pragma once
// Solves the active constraints of a view tree, one axis at a time.
//
// Each constrained view (translatesAutoresizingMaskIntoConstraints off) and
// each free layout guide has two unknowns per axis, its low and high edge in
// the root's coordinates; every other item is where its frame puts it. The
// equations are taken by priority (required first, then lower ones, the
// views' intrinsic sizes at their hugging priorities among them, then their
// present frames), each kept when it agrees
// with those taken before, so an unconstrained edge stays where it was.
// Inequalities that the solution breaks are turned into equations and the
// axis solved again. A required equation that contradicts the others (a
// cycle, two different sizes) is logged once and the axis keeps its frames.
//
// Main thread only.
#include <memory>
#include <vector>

#include "platform/ui/NSLayoutConstraint.h"

namespace lv {

class UIView;

class LayoutEngine {
public:
    static void solve(UIView& root);
    static void markDirty();
    static void activate(const ConstraintRef& c);
    static void deactivate(const NSLayoutConstraint* c);
    // An item going away: its constraints go with it.
    static void forgetItem(const LayoutItem* item);
    // A view leaving its tree: constraints between it (or its subviews) and
    // views outside are deactivated.
    static void deactivateAcrossTrees(UIView* view);
    static std::size_t activeCount();
};

} // namespace lv
