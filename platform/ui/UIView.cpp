/*
 * Implements a node of the view tree: geometry, appearance, subviews, and the walks up and down
 * the tree that layout, traits, coordinate conversion and hit testing need. Position is stored as
 * centre, bounds and transform, and frame is computed from them. Geometry setters hand the old and
 * new values to animateProperty before storing, and the presentation methods ask the layer for the
 * value to show at the moment. A superview owns its subviews, while the link back is a plain
 * pointer cleared on detach or destruction. Changes mark layout or display as needed, and
 * layoutIfNeeded later solves constraints and calls layoutSubviews.
 */
#include "platform/ui/UIView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/LayoutEngine.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

namespace lv {

namespace {

// The view's traitCollectionDidChange, then that of the controller whose view it is.
void TellTraitsChanged(UIView& view, const UITraitCollection& previous) {
    view.traitCollectionDidChange(previous);
    // The cast gives null both when there is no view delegate and when it is not a controller, so
    // neither case needs its own test.
    if (auto* controller = dynamic_cast<UIViewController*>(view.viewDelegate())) controller->traitCollectionDidChange(previous);
}

} // namespace


namespace {

// These helpers fix the order of the components. The presentation methods read them back by index,
// so both sides must change together.
CAValue pointValue(CGPoint p) { return {p.x, p.y}; }
CAValue rectValue(CGRect r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }
CAValue transformValue(const CGAffineTransform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }
CAValue colorValue(UIColor c) { return {c.red, c.green, c.blue, c.alpha}; }

CGAffineTransform inverted(const CGAffineTransform& t) {
    double det = t.a * t.d - t.b * t.c;
    // A transform that flattens the view, such as scale 0, has no inverse; the identity avoids
    // dividing by zero in conversions and hit testing.
    if (std::fabs(det) < 1e-12) return CGAffineTransformIdentity;
    CGAffineTransform r{t.d / det, -t.b / det, -t.c / det, t.a / det, 0, 0};
    // The translation is undone through the inverted matrix. With scale 2 and tx 10, r.a is 0.5
    // and r.tx is -5, so 3 maps to 16 and back to 3.
    r.tx = -(r.a * t.tx + r.c * t.ty);
    r.ty = -(r.b * t.tx + r.d * t.ty);
    return r;
}

} // namespace

UIView::UIView() : layer_(this) {}

UIView::UIView(CGRect frame) : UIView() { setFrame(frame); }

UIView::~UIView() {
    giveUpFirstResponder();
    // Subviews may have other owners and outlive this view, so their plain back pointers are
    // cleared.
    for (auto& sub : subviews_) sub->superview_ = nullptr;
    LayoutEngine::forgetItem(this);
}

CGRect UIView::frame() const {
    if (transform_.isIdentity())
        return {{center_.x - bounds_.size.width / 2, center_.y - bounds_.size.height / 2}, bounds_.size};
    // The box around the transformed bounds.
    double hw = bounds_.size.width / 2, hh = bounds_.size.height / 2;
    // The corners are taken around the centre, where the transform applies. Bounds of 100 by 40
    // turned by 90 degrees give a frame 40 wide and 100 high about the same centre.
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (CGPoint c : {CGPoint{-hw, -hh}, CGPoint{hw, -hh}, CGPoint{-hw, hh}, CGPoint{hw, hh}}) {
        CGPoint p = transform_.apply(c);
        minX = std::min(minX, p.x + center_.x);
        maxX = std::max(maxX, p.x + center_.x);
        minY = std::min(minY, p.y + center_.y);
        maxY = std::max(maxY, p.y + center_.y);
    }
    return {{minX, minY}, {maxX - minX, maxY - minY}};
}

// The size goes into bounds untransformed, so frame() is sure to give the same rect back only
// while the transform is the identity.
void UIView::setFrame(CGRect f) {
    setCenter({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
    if (f.size != bounds_.size) setBounds({bounds_.origin, f.size});
}

void UIView::setBounds(CGRect b) {
    if (b == bounds_) return;
    // Called before bounds_ is overwritten, since the old value is the start of the change; the
    // other setters keep this order too.
    animateProperty("bounds", rectValue(bounds_), rectValue(b));
    bool resized = b.size != bounds_.size;
    bounds_ = b;
    setNeedsDisplay();
    // A new origin alone, as in scrolling, just redraws. A new size also concerns the superview,
    // whose layout may depend on it.
    if (resized) {
        setNeedsLayout();
        if (superview_) superview_->setNeedsLayout();
    }
}

void UIView::setCenter(CGPoint c) {
    if (c == center_) return;
    animateProperty("position", pointValue(center_), pointValue(c));
    center_ = c;
    setNeedsDisplay();
}

void UIView::setTransform(CGAffineTransform t) {
    if (t == transform_) return;
    animateProperty("transform", transformValue(transform_), transformValue(t));
    transform_ = t;
    setNeedsDisplay();
}

void UIView::setAlpha(double a) {
    // Clamped before the comparison, so setting 1.5 on an opaque view does nothing. NaN and
    // infinities count as 1.
    a = std::clamp(std::isfinite(a) ? a : 1.0, 0.0, 1.0);
    if (a == alpha_) return;
    animateProperty("opacity", {alpha_}, {a});
    alpha_ = a;
    setNeedsDisplay();
}

void UIView::setHidden(bool h) {
    if (h == hidden_) return;
    hidden_ = h;
    setNeedsDisplay();
    // A hidden view should not go on receiving typed input.
    if (h && isFirstResponder()) resignFirstResponder();
}

void UIView::setBackgroundColor(UIColor c) {
    // Compared and animated as resolved colours but stored unresolved, so a dynamic colour still
    // follows later style changes.
    UIColor from = resolvedColor(backgroundColor_), to = resolvedColor(c);
    if (from != to) animateProperty("backgroundColor", colorValue(from), colorValue(to));
    backgroundColor_ = c;
    setNeedsDisplay();
}

// The nearest view upwards with its own tint decides, starting with this one; system blue is the
// fallback.
UIColor UIView::tintColor() const {
    for (const UIView* v = this; v; v = v->superview_)
        if (v->tintColor_) return *v->tintColor_;
    return UIColor::systemBlueColor();
}

void UIView::setTintColor(std::optional<UIColor> c) {
    tintColor_ = c;
    tintColorDidChange();
    setNeedsDisplay();
}

// Hierarchy.

void UIView::addSubview(std::shared_ptr<UIView> view) { insertSubview(std::move(view), subviews_.size()); }

void UIView::insertSubview(std::shared_ptr<UIView> view, std::size_t index) {
    // The descendant test refuses to put a view inside its own subtree, which would make a cycle
    // and turn the walks to the root into endless loops.
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    // Window and traits are read before the view moves, since afterwards the old ones can no
    // longer be worked out from the tree.
    UIWindow* oldWindow = view->window();
    UITraitCollection previous = view->traitCollection();
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        std::size_t at = std::size_t(it - subviews_.begin());
        subviews_.erase(it);
        // index counts positions before the removal, so it drops by one when the view stood in
        // front of it. Moving A to index 2 in [A, B, C] gives index 1 and [B, A, C]. A move within
        // the same superview sends no hierarchy callbacks.
        if (index > at) --index;
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + index, view);
        if (index != at) setNeedsDisplay();
        return;
    }
    view->willMoveToSuperview(this);
    // Detached directly, not by removeFromSuperview, so the view goes from its old window to the
    // new one in one step without passing through no window. The shared pointer argument keeps it
    // alive meanwhile.
    if (view->superview_) view->superview_->detachSubview(view.get());
    view->superview_ = this;
    subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
    didAddSubview(view.get());
    view->moveToWindow(oldWindow, window(), previous);
    view->didMoveToSuperview();
    setNeedsLayout();
}

void UIView::insertSubviewBelow(std::shared_ptr<UIView> view, const UIView* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == sibling; });
    // A sibling that is not found gives the end of the list, so the view lands in front.
    insertSubview(std::move(view), std::size_t(it - subviews_.begin()));
}

void UIView::insertSubviewAbove(std::shared_ptr<UIView> view, const UIView* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == sibling; });
    insertSubview(std::move(view), it == subviews_.end() ? subviews_.size() : std::size_t(it - subviews_.begin()) + 1);
}

void UIView::detachSubview(UIView* view) {
    willRemoveSubview(view);
    // Requested while the view is still in the list. The window and superview callbacks of the
    // removed view are left to the caller.
    setNeedsDisplay();
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == view; });
    if (it != subviews_.end()) {
        auto held = *it;  // keeps the view alive while it leaves
        subviews_.erase(it);
        view->superview_ = nullptr;
    }
    setNeedsLayout();
}

void UIView::removeFromSuperview() {
    if (!superview_) return;
    // The superview's list may hold the last owner, and the steps after the detach still use this
    // view.
    auto self = shared_from_this();
    UIWindow* oldWindow = window();
    UITraitCollection previous = traitCollection();
    willMoveToSuperview(nullptr);
    superview_->detachSubview(this);
    // Comes after the detach, when this view's subtree and its former superview are already
    // separate trees.
    LayoutEngine::deactivateAcrossTrees(this);
    moveToWindow(oldWindow, nullptr, previous);
    didMoveToSuperview();
}

void UIView::moveToWindow(UIWindow* oldWindow, UIWindow* newWindow, const UITraitCollection& previous) {
    if (oldWindow != newWindow) {
        willMoveToWindow(newWindow);
        if (isFirstResponder()) {
            // Taken out and put back in the same turn (a bar placing its
            // items again, a title view set again), a view keeps its editing:
            // only one that is not back in its window when the turn ends
            // resigns. One that moves to another window resigns at once.
            if (!newWindow) resignUnlessBackIn(oldWindow);
            else if (oldWindow) resignFirstResponder();
        }
        // Works on a copy, because the callbacks may add or remove subviews. Subviews finish their
        // move before this view hears didMoveToWindow.
        for (auto& s : std::vector<std::shared_ptr<UIView>>(subviews_)) s->moveToWindow(oldWindow, newWindow, previous);
        didChangeWindow(oldWindow);
        didMoveToWindow();
        if (traitCollection() != previous) TellTraitsChanged(*this, previous);
    } else {
        // With the window unchanged, a new superview can still bring another style.
        notifyTraitsChanged(previous);
    }
}

void UIView::didChangeWindow(UIWindow*) {}

void UIView::resignUnlessBackIn(const UIWindow* left) {
    std::weak_ptr<UIView> weak = weak_from_this();
    // With no shared owner there is nothing a later check could safely hold, so the view resigns
    // now.
    if (weak.expired()) {
        resignFirstResponder();
        return;
    }
    // The window is only compared, never used: it may be gone by then.
    RunLoop::main().post([weak, left] {
        auto v = weak.lock();
        if (v && v->isFirstResponder() && v->window() != left) v->resignFirstResponder();
    });
}

void UIView::bringSubviewToFront(const UIView* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == view; });
    if (it == subviews_.end()) return;
    // Holds the view while it is out of the list. The last subview is the front one, and hitTest
    // relies on that order.
    auto held = *it;
    subviews_.erase(it);
    subviews_.push_back(held);
    setNeedsDisplay();
}

void UIView::sendSubviewToBack(const UIView* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == view; });
    if (it == subviews_.end()) return;
    auto held = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), held);
    setNeedsDisplay();
}

// Depth first with this view before its subviews; the first match is returned even if others carry
// the same tag.
UIView* UIView::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& s : subviews_)
        if (UIView* v = s->viewWithTag(tag)) return v;
    return nullptr;
}

// A view counts as its own descendant, and a null argument gives false.
bool UIView::isDescendantOfView(const UIView* view) const {
    for (const UIView* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

UIWindow* UIView::window() const {
    const UIView* v = this;
    while (v->superview_) v = v->superview_;
    // The root answers for its tree. A plain view at the root says null, so a detached tree has no
    // window.
    return v == this ? nullptr : v->window();
}

// Conversion.

CGPoint UIView::convertPointToWindow(CGPoint p) const {
    // Each step goes from a view's bounds to its superview's and stops at the root, whose own
    // centre and transform are not applied. With bounds origin (0, 20), size 100 by 100 and centre
    // (50, 50), the point (10, 30) becomes (-40, -40) about the centre and then (10, 10).
    for (const UIView* v = this; v->superview_; v = v->superview_) {
        CGPoint local{p.x - v->bounds_.origin.x - v->bounds_.size.width / 2,
                      p.y - v->bounds_.origin.y - v->bounds_.size.height / 2};
        CGPoint t = v->transform_.apply(local);
        p = {t.x + v->center_.x, t.y + v->center_.y};
    }
    return p;
}

CGPoint UIView::convertPointFromWindow(CGPoint p) const {
    // The chain is collected upwards and walked in reverse, because each superview's step has to
    // be undone before that of the view inside it.
    std::vector<const UIView*> chain;
    for (const UIView* v = this; v->superview_; v = v->superview_) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const UIView* v = *it;
        CGPoint d{p.x - v->center_.x, p.y - v->center_.y};
        CGPoint local = inverted(v->transform_).apply(d);
        p = {local.x + v->bounds_.origin.x + v->bounds_.size.width / 2,
             local.y + v->bounds_.origin.y + v->bounds_.size.height / 2};
    }
    return p;
}

// Goes through the root's coordinates, so both views must be in the same tree for the result to
// mean anything. A null view stands for those root coordinates.
CGPoint UIView::convertPointToView(CGPoint p, const UIView* view) const {
    CGPoint w = convertPointToWindow(p);
    return view ? view->convertPointFromWindow(w) : w;
}

CGPoint UIView::convertPointFromView(CGPoint p, const UIView* view) const {
    CGPoint w = view ? view->convertPointToWindow(p) : p;
    return convertPointFromWindow(w);
}

CGRect UIView::convertRectToView(CGRect r, const UIView* view) const {
    // Four corners are converted because a rotation can make any of them the outermost; the result
    // is the box around them.
    CGPoint a = convertPointToView(r.origin, view);
    CGPoint b = convertPointToView({r.maxX(), r.maxY()}, view);
    CGPoint c = convertPointToView({r.maxX(), r.minY()}, view);
    CGPoint d = convertPointToView({r.minX(), r.maxY()}, view);
    double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
    double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

CGRect UIView::convertRectFromView(CGRect r, const UIView* view) const {
    CGRect inWindow = view ? view->convertRectToView(r, nullptr) : r;
    CGPoint a = convertPointFromWindow(inWindow.origin);
    CGPoint b = convertPointFromWindow({inWindow.maxX(), inWindow.maxY()});
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::fabs(b.x - a.x), std::fabs(b.y - a.y)}};
}

// Layout.

namespace {

// The part of `v` in window coordinates that is safe: its superview's safe
// part, less the insets the view adds (a controller's bars over it).
CGRect safeRectInWindow(const UIView* v) {
    // The window ends the recursion with its own insets. Suppose it is 400 by 800 with insets of
    // 50 at the top and 30 at the bottom: the safe part runs from y 50 to 770.
    if (auto* w = dynamic_cast<const UIWindow*>(v)) {
        CGRect b = w->bounds();
        UIEdgeInsets in = w->safeAreaInsets();
        return {{in.left, in.top}, {std::max(0.0, b.width() - in.left - in.right), std::max(0.0, b.height() - in.top - in.bottom)}};
    }
    CGRect r = v->frameInWindow();
    CGRect s = r;
    if (v->superview()) {
        CGRect p = safeRectInWindow(v->superview());
        double x0 = std::max(r.minX(), p.minX()), y0 = std::max(r.minY(), p.minY());
        // The lower bounds on x1 and y1 turn a view lying wholly outside the safe part into an
        // empty rect, not one of negative size.
        double x1 = std::max(x0, std::min(r.maxX(), p.maxX())), y1 = std::max(y0, std::min(r.maxY(), p.maxY()));
        s = {{x0, y0}, {x1 - x0, y1 - y0}};
    }
    UIEdgeInsets extra = v->additionalSafeAreaInsets();
    double w = std::max(0.0, s.width() - extra.left - extra.right), h = std::max(0.0, s.height() - extra.top - extra.bottom);
    return {{s.minX() + extra.left, s.minY() + extra.top}, {w, h}};
}

} // namespace

UIEdgeInsets UIView::safeAreaInsets() const {
    if (!window()) return {};
    // Measures how far the safe part lies inside the view's frame. In that 800-high window, a
    // full-size view that adds 44 at the top gets a top inset of 94 and a bottom one of 30, while
    // a subview from y 100 to 200 gets none.
    CGRect r = frameInWindow();
    CGRect s = safeRectInWindow(this);
    return {std::max(0.0, s.minY() - r.minY()), std::max(0.0, s.minX() - r.minX()), std::max(0.0, r.maxY() - s.maxY()),
            std::max(0.0, r.maxX() - s.maxX())};
}

UILayoutGuide& UIView::safeAreaLayoutGuide() {
    // Made on first use and then kept, so constraints that name the guide keep meaning the same
    // object.
    if (!safeAreaGuide_) {
        safeAreaGuide_ = std::make_shared<UILayoutGuide>(UILayoutGuide::Kind::SafeArea);
        safeAreaGuide_->owner_ = this;
    }
    return *safeAreaGuide_;
}

UILayoutGuide& UIView::layoutMarginsGuide() {
    if (!marginsGuide_) {
        marginsGuide_ = std::make_shared<UILayoutGuide>(UILayoutGuide::Kind::Margins);
        marginsGuide_->owner_ = this;
    }
    return *marginsGuide_;
}

void UIView::addLayoutGuide(std::shared_ptr<UILayoutGuide> guide) {
    if (!guide) return;
    guide->owner_ = this;
    guides_.push_back(std::move(guide));
}

UILayoutGuide::~UILayoutGuide() { LayoutEngine::forgetItem(this); }

CGRect UILayoutGuide::layoutFrame() const {
    // The two inset kinds are computed from the owner at each call and so follow its bounds; other
    // guides, and those without an owner, return the stored frame. The result is in the owner's
    // bounds coordinates.
    if (!owner_) return frame_;
    CGRect b = owner_->bounds();
    UIEdgeInsets in;
    if (kind_ == Kind::SafeArea) in = owner_->safeAreaInsets();
    else if (kind_ == Kind::Margins) in = owner_->layoutMargins();
    else return frame_;
    return {{b.minX() + in.left, b.minY() + in.top},
            {std::max(0.0, b.width() - in.left - in.right), std::max(0.0, b.height() - in.top - in.bottom)}};
}

void UIView::addConstraint(const ConstraintRef& c) {
    // Nothing is stored on this view, so the effect is that of activating the constraint directly,
    // whichever view it is called on.
    if (c) c->setActive(true);
}

void UIView::addConstraints(const std::vector<ConstraintRef>& list) {
    for (const auto& c : list) addConstraint(c);
}

void UIView::removeConstraint(const ConstraintRef& c) {
    if (c) c->setActive(false);
}

// The list holds weak references, so constraints already destroyed or not active are left out.
std::vector<ConstraintRef> UIView::constraints() const {
    std::vector<ConstraintRef> out;
    for (const auto& w : constraintsNamingItem)
        if (auto c = w.lock(); c && c->isActive()) out.push_back(c);
    return out;
}

void UIView::setContentHuggingPriority(float priority, int axis) {
    // Axis 0 has the first slot and any other value the second.
    hugging_[axis == 0 ? 0 : 1] = priority;
    setNeedsLayout();
}

void UIView::setNeedsLayout() {
    needsLayout_ = true;
    LayoutEngine::markDirty();
    // The host lays the window out before it draws it.
    setNeedsDisplay();
}

void UIView::setNeedsDisplay() {
    // Outside a window there is nothing to draw, so the request is dropped; joining a window later
    // goes through setNeedsLayout, which asks again.
    if (UIWindow* w = window()) w->setNeedsDisplayInWindow();
}

namespace {
void layoutTree(UIView* v) {
    if (v->needsLayout()) {
        v->layoutSubviews();
    }
    for (const auto& s : std::vector<std::shared_ptr<UIView>>(v->subviews())) layoutTree(s.get());
}
// Weakly: a layoutSubviews may free views met later in the same pass.
void clearTree(UIView* v, std::vector<std::weak_ptr<UIView>>& list) {
    // Collects superviews before their subviews, so a view is laid out after the one that may size
    // it.
    for (const auto& s : v->subviews()) {
        list.push_back(s);
        clearTree(s.get(), list);
    }
}
} // namespace

void UIView::layoutIfNeeded() {
    // This view too may lose its last owner in a layoutSubviews of the pass.
    std::shared_ptr<UIView> keep = weak_from_this().lock();
    // Constraints can tie this subtree to views outside it, so they are solved from the root,
    // though only this view and its descendants are laid out below.
    UIView* root = this;
    while (root->superview_) root = root->superview_;
    auto layOut = [](UIView* v) {
        // Cleared before the callbacks, so a layout request made during layoutSubviews survives
        // for the next pass.
        v->needsLayout_ = false;
        // Copied so that a layoutSubviews which replaces the observer cannot break the pair of
        // calls, false before and true after.
        auto observer = v->layoutObserver;
        if (observer) observer(false);
        v->layoutSubviews();
        if (observer) observer(true);
    };
    // A layout may resize views and mark them, or this one, again, so the work repeats until
    // nothing is marked. Three passes bound it when views keep marking each other; those still
    // marked wait for a later call.
    for (int pass = 0; pass < 3; ++pass) {
        LayoutEngine::solve(*root);
        std::vector<std::weak_ptr<UIView>> views;
        clearTree(this, views);
        bool any = needsLayout_;
        for (const auto& w : views)
            if (auto v = w.lock()) any = any || v->needsLayout_;
        if (!any) break;
        if (needsLayout_) layOut(this);
        for (const auto& w : views) {
            auto v = w.lock();
            // Gone, or taken out of this tree by a layout earlier in the pass.
            if (!v || !v->needsLayout_ || !v->isDescendantOfView(this)) continue;
            layOut(v.get());
        }
    }
}

CGSize UIView::sizeThatFits(CGSize size) const {
    CGSize s = intrinsicContentSize();
    // A negative intrinsic value means none on that axis, and the current size is kept there. A
    // text field therefore keeps its width and takes its height from the font.
    return {s.width >= 0 ? s.width : bounds_.size.width, s.height >= 0 ? s.height : bounds_.size.height};
    (void)size;
}

void UIView::sizeToFit() {
    CGSize s = sizeThatFits(bounds_.size);
    CGRect f = frame();
    setFrame({f.origin, s});
}

void UIView::invalidateIntrinsicContentSize() { setNeedsLayout(); if (superview_) superview_->setNeedsLayout(); }

// Traits.

UITraitCollection UIView::traitCollection() const {
    UITraitCollection t;
    t.userInterfaceIdiom = UIDevice::currentDevice().userInterfaceIdiom();
    t.displayScale = UIScreen::mainScreen().scale();
    CGRect screen = UIScreen::mainScreen().bounds();
    bool pad = t.userInterfaceIdiom == UIUserInterfaceIdiom::Pad;
    // A phone screen is regular in width only when wider than 1.5 times its height: 844 by 390
    // passes 585 and is regular by compact, while 390 by 844 is compact by regular. A pad is
    // regular both ways.
    t.horizontalSizeClass = pad || screen.width() > screen.height() * 1.5 ? UIUserInterfaceSizeClass::Regular
                                                                           : UIUserInterfaceSizeClass::Compact;
    t.verticalSizeClass = pad || screen.height() > screen.width() ? UIUserInterfaceSizeClass::Regular
                                                                  : UIUserInterfaceSizeClass::Compact;
    // The nearest override upwards wins, beginning with this view; the app-wide default applies
    // when there is none.
    for (const UIView* v = this; v; v = v->superview_) {
        if (v->overrideStyle_ != UIUserInterfaceStyle::Unspecified) {
            t.userInterfaceStyle = v->overrideStyle_;
            return t;
        }
    }
    t.userInterfaceStyle = UIWindow::defaultUserInterfaceStyle();
    return t;
}

void UIView::setOverrideUserInterfaceStyle(UIUserInterfaceStyle style) {
    if (style == overrideStyle_) return;
    // Must be read before the override is stored, or the comparison in notifyTraitsChanged would
    // find no difference.
    UITraitCollection previous = traitCollection();
    overrideStyle_ = style;
    notifyTraitsChanged(previous);
    setNeedsDisplay();
}

void UIView::notifyTraitsChanged(const UITraitCollection& previous) {
    UITraitCollection now = traitCollection();
    if (now == previous) return;
    TellTraitsChanged(*this, previous);
    for (auto& s : std::vector<std::shared_ptr<UIView>>(subviews_)) {
        // A subview with its own style shields its subtree from a style change above it.
        if (s->overrideStyle_ != UIUserInterfaceStyle::Unspecified) continue;
        s->notifyTraitsChanged(previous);
    }
}

// Presentation values.

CGPoint UIView::presentationCenter() const {
    CAValue v = layer_.presentationValue("position", pointValue(center_));
    CGPoint p{v[0], v[1]};
    // The axis keys are applied after the whole position and start from its animated value, so
    // position.x can run on top of a position animation.
    if (layer_.isAnimating("position.x")) p.x = layer_.presentationValue("position.x", {p.x})[0];
    if (layer_.isAnimating("position.y")) p.y = layer_.presentationValue("position.y", {p.y})[0];
    return p;
}

CGRect UIView::presentationBounds() const {
    CAValue v = layer_.presentationValue("bounds", rectValue(bounds_));
    // Keeps the size from going negative when the animated value does.
    return {{v[0], v[1]}, {std::max(0.0, v[2]), std::max(0.0, v[3])}};
}

double UIView::presentationAlpha() const {
    return std::clamp(layer_.presentationValue("opacity", {alpha_})[0], 0.0, 1.0);
}

CGAffineTransform UIView::presentationTransform() const {
    CAValue v = layer_.presentationValue("transform", transformValue(transform_));
    CGAffineTransform t{v[0], v[1], v[2], v[3], v[4], v[5]};
    static const char* parts[] = {"transform.scale", "transform.scale.x", "transform.scale.y", "transform.rotation",
                                  "transform.rotation.z", "transform.translation.x", "transform.translation.y"};
    bool any = false;
    for (const char* p : parts) any = any || layer_.isAnimating(p);
    // Without an animated part the matrix is returned as it is. Splitting it does not carry skew,
    // so this is done just when needed.
    if (!any) return t;
    // Splits the matrix into scales and an angle, so that one part can be replaced alone. For a 0,
    // b 2, c -2, d 0 this gives both scales 2 and an angle of 90 degrees, and the last line builds
    // the same matrix again.
    double sx = std::hypot(t.a, t.b), sy = std::hypot(t.c, t.d), rot = std::atan2(t.b, t.a);
    double tx = t.tx, ty = t.ty;
    // The uniform scale sets both axes first, so the per-axis keys that follow can still replace
    // one of them.
    if (layer_.isAnimating("transform.scale")) sx = sy = layer_.presentationValue("transform.scale", {sx})[0];
    sx = layer_.presentationValue("transform.scale.x", {sx})[0];
    sy = layer_.presentationValue("transform.scale.y", {sy})[0];
    rot = layer_.presentationValue("transform.rotation", {rot})[0];
    rot = layer_.presentationValue("transform.rotation.z", {rot})[0];
    tx = layer_.presentationValue("transform.translation.x", {tx})[0];
    ty = layer_.presentationValue("transform.translation.y", {ty})[0];
    double c = std::cos(rot), s = std::sin(rot);
    return {c * sx, s * sx, -s * sy, c * sy, tx, ty};
}

UIColor UIView::presentationBackgroundColor() const {
    if (!layer_.isAnimating("backgroundColor")) return resolvedColor(backgroundColor_);
    CAValue v = layer_.presentationValue("backgroundColor", colorValue(resolvedColor(backgroundColor_)));
    return {v[0], v[1], v[2], v[3]};
}

CGRect UIView::presentationFrame() const {
    // Leaves the transform out, unlike frame(), which boxes the transformed bounds.
    CGPoint c = presentationCenter();
    CGRect b = presentationBounds();
    return {{c.x - b.width() / 2, c.y - b.height() / 2}, b.size};
}

// Touches.

void UIView::addGestureRecognizer(std::shared_ptr<UIGestureRecognizer> r) {
    if (!r) return;
    // Taken off its former view first, so that two views do not hold the same recognizer; the
    // argument keeps it alive in between.
    if (r->view() && r->view() != this) r->view()->removeGestureRecognizer(r.get());
    r->setView(this);
    recognizers_.push_back(std::move(r));
}

void UIView::removeGestureRecognizer(const UIGestureRecognizer* r) {
    // The view link is cleared before the erase, which may free the recognizer.
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](const auto& g) { return g.get() == r; });
    if (it == recognizers_.end()) return;
    (*it)->setView(nullptr);
    recognizers_.erase(it);
}

bool UIView::pointInside(CGPoint p, UIEvent*) const {
    // The far edges are excluded, so of two views meeting at x 100 the point 100 belongs to the
    // right one alone.
    return p.x >= bounds_.minX() && p.x < bounds_.maxX() && p.y >= bounds_.minY() && p.y < bounds_.maxY();
}

UIView* UIView::hitTest(CGPoint p, UIEvent* event) {
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
    // Tested before the subviews, so parts of a subview that stick out of this view get no
    // touches.
    if (!pointInside(p, event)) return nullptr;
    // From the last subview back, so the front one wins where they overlap. The point is carried
    // into each subview by undoing its centre and transform, as in convertPointFromWindow.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        UIView* s = it->get();
        CGPoint d{p.x - s->center_.x, p.y - s->center_.y};
        CGPoint local = inverted(s->transform_).apply(d);
        CGPoint q{local.x + s->bounds_.origin.x + s->bounds_.size.width / 2,
                  local.y + s->bounds_.origin.y + s->bounds_.size.height / 2};
        if (UIView* hit = s->hitTest(q, event)) return hit;
    }
    return this;
}

UIResponder* UIView::nextResponder() const {
    // The view delegate is placed between this view and its superview in the responder chain.
    if (viewDelegate_) return viewDelegate_;
    return superview_;
}

} // namespace lv
