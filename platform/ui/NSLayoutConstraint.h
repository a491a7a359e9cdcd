#pragma once
// Layout constraints made from anchors: item1.attribute relation
// multiplier * item2.attribute + constant, with a priority. The engine solves
// each axis on its own (LayoutEngine); a cyclic or contradictory set logs once
// and leaves the frames as they were.
//
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace lv {

class LayoutItem;
class UIView;

enum class NSLayoutAttribute {
    NotAnAttribute = 0,
    Left = 1, Right, Top, Bottom, Leading, Trailing, Width, Height, CenterX, CenterY,
};

enum class NSLayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

namespace UILayoutPriority {
constexpr float Required = 1000, DefaultHigh = 750, DefaultLow = 250, FittingSizeLevel = 50;
}

class NSLayoutConstraint {
public:
    LayoutItem* firstItem = nullptr;
    NSLayoutAttribute firstAttribute = NSLayoutAttribute::NotAnAttribute;
    NSLayoutRelation relation = NSLayoutRelation::Equal;
    LayoutItem* secondItem = nullptr;  // nullptr for a constant size
    NSLayoutAttribute secondAttribute = NSLayoutAttribute::NotAnAttribute;
    double multiplier = 1;
    float priority = UILayoutPriority::Required;
    std::string identifier;

    double constant() const { return constant_; }
    void setConstant(double c);
    bool isActive() const { return active_; }
    void setActive(bool active);

    static void activateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& list);
    static void deactivateConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& list);

    // For the engine: the constraint's item whose tree holds it.
    UIView* hostView() const;

private:
    friend class NSLayoutAnchor;
    double constant_ = 0;
    bool active_ = false;
    std::weak_ptr<NSLayoutConstraint> self_;
    friend std::shared_ptr<NSLayoutConstraint> makeConstraint(LayoutItem*, NSLayoutAttribute, NSLayoutRelation,
                                                              LayoutItem*, NSLayoutAttribute, double, double);
};

using ConstraintRef = std::shared_ptr<NSLayoutConstraint>;

ConstraintRef makeConstraint(LayoutItem* a, NSLayoutAttribute aa, NSLayoutRelation r, LayoutItem* b,
                             NSLayoutAttribute ba, double multiplier, double constant);

// One edge, centre or dimension of an item.
class NSLayoutAnchor {
public:
    NSLayoutAnchor(LayoutItem* item, NSLayoutAttribute attribute) : item_(item), attribute_(attribute) {}

    ConstraintRef constraintEqualToAnchor(const NSLayoutAnchor& other, double constant = 0) const;
    ConstraintRef constraintGreaterThanOrEqualToAnchor(const NSLayoutAnchor& other, double constant = 0) const;
    ConstraintRef constraintLessThanOrEqualToAnchor(const NSLayoutAnchor& other, double constant = 0) const;
    // Dimensions only.
    ConstraintRef constraintEqualToAnchor(const NSLayoutAnchor& other, double multiplier, double constant) const;
    ConstraintRef constraintEqualToConstant(double constant) const;
    ConstraintRef constraintGreaterThanOrEqualToConstant(double constant) const;
    ConstraintRef constraintLessThanOrEqualToConstant(double constant) const;

    LayoutItem* item() const { return item_; }
    NSLayoutAttribute attribute() const { return attribute_; }

private:
    LayoutItem* item_;
    NSLayoutAttribute attribute_;
};

// What constraints name: views and layout guides.
class LayoutItem {
public:
    virtual ~LayoutItem();
    NSLayoutAnchor leadingAnchor() { return {this, NSLayoutAttribute::Leading}; }
    NSLayoutAnchor trailingAnchor() { return {this, NSLayoutAttribute::Trailing}; }
    NSLayoutAnchor leftAnchor() { return {this, NSLayoutAttribute::Left}; }
    NSLayoutAnchor rightAnchor() { return {this, NSLayoutAttribute::Right}; }
    NSLayoutAnchor topAnchor() { return {this, NSLayoutAttribute::Top}; }
    NSLayoutAnchor bottomAnchor() { return {this, NSLayoutAttribute::Bottom}; }
    NSLayoutAnchor widthAnchor() { return {this, NSLayoutAttribute::Width}; }
    NSLayoutAnchor heightAnchor() { return {this, NSLayoutAttribute::Height}; }
    NSLayoutAnchor centerXAnchor() { return {this, NSLayoutAttribute::CenterX}; }
    NSLayoutAnchor centerYAnchor() { return {this, NSLayoutAttribute::CenterY}; }

    // The view this item is or belongs to.
    virtual UIView* owningView() const = 0;
    // Where the item is now, in its owning view's superview's (for a view) or
    // its owning view's (for a guide) coordinates.
    virtual CGRect layoutFrame() const = 0;
    // True for guides whose frame follows the owning view (safe area, margins).
    virtual bool isDerivedGuide() const { return false; }

    // The active constraints that name this item (kept for removal).
    std::vector<std::weak_ptr<NSLayoutConstraint>> constraintsNamingItem;
};

} // namespace lv
