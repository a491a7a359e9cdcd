/*
 * Builds constraints from anchors and switches them on and off in the layout engine. The anchor
 * methods all go through makeConstraint, which returns an inactive constraint; setActive then
 * registers it with the engine and with the items it names. Changes to a constraint reach the
 * screen through the first item's owning view, which is asked for a new layout pass.
 */
#include "platform/ui/NSLayoutConstraint.h"

#include "platform/ui/LayoutEngine.h"
#include "platform/ui/UIView.h"

namespace lv {

LayoutItem::~LayoutItem() = default;

ConstraintRef makeConstraint(LayoutItem* a, NSLayoutAttribute aa, NSLayoutRelation r, LayoutItem* b,
                             NSLayoutAttribute ba, double multiplier, double constant) {
    auto c = std::make_shared<NSLayoutConstraint>();
    c->firstItem = a;
    c->firstAttribute = aa;
    c->relation = r;
    c->secondItem = b;
    // Without a second item the attribute passed in is dropped, so a constant size never carries a
    // stray one.
    c->secondAttribute = b ? ba : NSLayoutAttribute::NotAnAttribute;
    c->multiplier = multiplier;
    c->constant_ = constant;
    // A weak reference lets setActive hand out shared ownership later without the constraint
    // keeping itself alive.
    c->self_ = c;
    return c;
}

// Setting the same value again costs no new solve.
void NSLayoutConstraint::setConstant(double c) {
    if (c == constant_) return;
    constant_ = c;
    LayoutEngine::markDirty();
    if (UIView* v = hostView()) v->setNeedsLayout();
}

void NSLayoutConstraint::setActive(bool active) {
    if (active == active_) return;
    if (active) {
        // Fails for a constraint that no shared pointer owns, such as one not built by
        // makeConstraint; it then stays inactive, as does one without a first item.
        auto self = self_.lock();
        if (!self || !firstItem) return;
        active_ = true;
        LayoutEngine::activate(self);
        firstItem->constraintsNamingItem.push_back(self);
        // An item constrained against itself, such as width to height, is given two entries.
        if (secondItem) secondItem->constraintsNamingItem.push_back(self);
    } else {
        active_ = false;
        LayoutEngine::deactivate(this);
    }
    if (UIView* v = hostView()) v->setNeedsLayout();
}

UIView* NSLayoutConstraint::hostView() const { return firstItem ? firstItem->owningView() : nullptr; }

void NSLayoutConstraint::activateConstraints(const std::vector<ConstraintRef>& list) {
    for (const auto& c : list)
        if (c) c->setActive(true);
}

void NSLayoutConstraint::deactivateConstraints(const std::vector<ConstraintRef>& list) {
    for (const auto& c : list)
        if (c) c->setActive(false);
}

ConstraintRef NSLayoutAnchor::constraintEqualToAnchor(const NSLayoutAnchor& o, double constant) const {
    return makeConstraint(item_, attribute_, NSLayoutRelation::Equal, o.item_, o.attribute_, 1, constant);
}
ConstraintRef NSLayoutAnchor::constraintGreaterThanOrEqualToAnchor(const NSLayoutAnchor& o, double constant) const {
    return makeConstraint(item_, attribute_, NSLayoutRelation::GreaterThanOrEqual, o.item_, o.attribute_, 1, constant);
}
ConstraintRef NSLayoutAnchor::constraintLessThanOrEqualToAnchor(const NSLayoutAnchor& o, double constant) const {
    return makeConstraint(item_, attribute_, NSLayoutRelation::LessThanOrEqual, o.item_, o.attribute_, 1, constant);
}
// A call with a single number picks the other overload, where it is the constant. Here 0.5 and 8
// against a width of 200 ask for 0.5 * 200 + 8 = 108.
ConstraintRef NSLayoutAnchor::constraintEqualToAnchor(const NSLayoutAnchor& o, double multiplier, double constant) const {
    return makeConstraint(item_, attribute_, NSLayoutRelation::Equal, o.item_, o.attribute_, multiplier, constant);
}
ConstraintRef NSLayoutAnchor::constraintEqualToConstant(double constant) const {
    return makeConstraint(item_, attribute_, NSLayoutRelation::Equal, nullptr, NSLayoutAttribute::NotAnAttribute, 1,
                          constant);
}
ConstraintRef NSLayoutAnchor::constraintGreaterThanOrEqualToConstant(double constant) const {
    return makeConstraint(item_, attribute_, NSLayoutRelation::GreaterThanOrEqual, nullptr,
                          NSLayoutAttribute::NotAnAttribute, 1, constant);
}
ConstraintRef NSLayoutAnchor::constraintLessThanOrEqualToConstant(double constant) const {
    return makeConstraint(item_, attribute_, NSLayoutRelation::LessThanOrEqual, nullptr,
                          NSLayoutAttribute::NotAnAttribute, 1, constant);
}

} // namespace lv
