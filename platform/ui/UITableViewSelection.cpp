// UITableView's selection, editing, touches and its row gestures (long
// press for menus and drags, the two-finger selection, swipe actions); the
// model, layout and updates are in UITableView.cpp.
#include "platform/ui/UITableView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/ui/TableRowDrag.h"
#include "platform/ui/TableRowSwipe.h"
#include "platform/ui/UIPanGestureRecognizer.h"
#include "platform/ui/UITapGestureRecognizer.h"

namespace lv {

std::optional<NSIndexPath> UITableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    return *selected_.begin();
}

// Returns a copy, so a caller may deselect rows while looping over it.
std::vector<NSIndexPath> UITableView::indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }

// Selection from code: unlike selectFromTouch, it ignores allowsSelection and calls no delegate
// method itself. Without a path it clears the selection.
void UITableView::selectRowAtIndexPath(std::optional<NSIndexPath> ip, bool animated, UITableViewScrollPosition position) {
    ensureModel();
    bool multi = editing_ ? allowsMultipleSelectionDuringEditing : allowsMultipleSelection;
    // In single mode the old selection goes before the new path is checked, so an invalid row
    // leaves nothing selected.
    if (!ip || !multi) {
        for (const auto& old : selected_)
            if (auto* c = cellForRowAtIndexPath(old)) c->setSelected(false, animated);
        selected_.clear();
    }
    if (!ip || !validRow(*ip)) return;
    selected_.insert(*ip);
    if (auto* c = cellForRowAtIndexPath(*ip)) c->setSelected(true, animated);
    if (position != UITableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, position, animated);
}

void UITableView::deselectRowAtIndexPath(NSIndexPath ip, bool animated) {
    selected_.erase(ip);
    if (auto* c = cellForRowAtIndexPath(ip)) c->setSelected(false, animated);
}

// Both entering and leaving editing drop the whole selection, without telling the delegate. A call
// that changes nothing returns early and keeps it.
void UITableView::setEditing(bool e, bool animated) {
    if (editing_ == e) return;
    editing_ = e;
    swipe_->close(false);
    for (const auto& ip : selected_)
        if (auto* c = cellForRowAtIndexPath(ip)) c->setSelected(false);
    selected_.clear();
    for (auto& [ip, cell] : visible_) {
        // Must be set before the cell's setEditing, whose layout depends on it. It may stay true
        // after editing ends, because the cell tests it together with its own editing flag.
        cell->showsSelectionControl = allowsMultipleSelectionDuringEditing;
        cell->setEditing(e, animated);
    }
    setNeedsLayout();
}

// Selection by the user, with the delegate asked before and told after each change. In multiple
// mode a second tap on a selected row deselects it.
void UITableView::selectFromTouch(NSIndexPath ip) {
    bool editingMulti = editing_ && allowsMultipleSelectionDuringEditing;
    // While editing, either of the two editing flags is enough; otherwise allowsSelection alone
    // decides.
    if (editing_ ? !(editingMulti || allowsSelectionDuringEditing) : !allowsSelection) return;
    bool multi = editing_ ? editingMulti : allowsMultipleSelection;
    if (multi && selected_.count(ip)) {
        // The delegate may return another row to act on, or nothing to refuse, so the code below
        // uses target and not ip.
        auto target = tableDelegate_ ? tableDelegate_->tableViewWillDeselectRowAtIndexPath(*this, ip) : ip;
        if (!target) return;
        deselectRowAtIndexPath(*target, false);
        if (tableDelegate_) tableDelegate_->tableViewDidDeselectRowAtIndexPath(*this, *target);
        return;
    }
    auto target = tableDelegate_ ? tableDelegate_->tableViewWillSelectRowAtIndexPath(*this, ip) : ip;
    // A row substituted by the delegate may not exist, hence the check.
    if (!target || !validRow(*target)) return;
    if (!multi) {
        // Collected first because deselectRowAtIndexPath erases from selected_, which would break
        // a loop running over it. The target itself is left out, so tapping the selected row again
        // keeps it selected and reports it once more.
        std::vector<NSIndexPath> others;
        for (const auto& old : selected_)
            if (old != *target) others.push_back(old);
        for (const auto& old : others) {
            auto d = tableDelegate_ ? tableDelegate_->tableViewWillDeselectRowAtIndexPath(*this, old) : old;
            if (!d) continue;
            deselectRowAtIndexPath(*d, false);
            if (tableDelegate_) tableDelegate_->tableViewDidDeselectRowAtIndexPath(*this, *d);
        }
    }
    selected_.insert(*target);
    if (auto* c = cellForRowAtIndexPath(*target)) c->setSelected(true);
    // Comes last, so the delegate already sees the new selection if it asks for it.
    if (tableDelegate_) tableDelegate_->tableViewDidSelectRowAtIndexPath(*this, *target);
}

// --- Touches and gestures ---------------------------------------------------

void UITableView::touchesBegan(const UITouchSet& touches, UIEvent*) {
    touchedRow_.reset();
    if (touches.empty()) return;
    // Recorded before any early return below, since handleMultiSelect later starts its range from
    // here.
    touchDown_ = (*touches.begin())->locationInView(this);
    // With a swiped row open, the touch only closes it. touchedRow_ stays empty, so touchesEnded
    // selects nothing.
    if (swipe_->isOpen()) {
        swipe_->close(true);
        return;
    }
    CGPoint p = (*touches.begin())->locationInView(this);
    auto ip = indexPathForRowAtPoint(p);
    if (!ip) return;
    // Refusing the highlight also prevents the selection, because touchedRow_ is not set.
    if (tableDelegate_ && !tableDelegate_->tableViewShouldHighlightRowAtIndexPath(*this, *ip)) return;
    touchedRow_ = ip;
    if (auto* c = cellForRowAtIndexPath(*ip); c && !(editing_ && allowsMultipleSelectionDuringEditing))
        c->setHighlighted(true);
}

// The row is settled at touch-down. Movement does not change it; touchesCancelled or a long press
// drops it.
void UITableView::touchesMoved(const UITouchSet&, UIEvent*) {}

void UITableView::touchesEnded(const UITouchSet&, UIEvent*) {
    if (!touchedRow_) return;
    NSIndexPath ip = *touchedRow_;
    // Cleared before selectFromTouch, which runs delegate code.
    touchedRow_.reset();
    if (auto* c = cellForRowAtIndexPath(ip)) c->setHighlighted(false);
    selectFromTouch(ip);
}

void UITableView::touchesCancelled(const UITouchSet&, UIEvent*) {
    if (touchedRow_)
        if (auto* c = cellForRowAtIndexPath(*touchedRow_)) c->setHighlighted(false);
    touchedRow_.reset();
}

// Checks run from the most specific to the general: touches in the index view block every
// recognizer asked about here, then come multiple selection, swipe and long press, and the scroll
// view decides the rest.
bool UITableView::gestureRecognizerShouldBegin(UIGestureRecognizer* r) {
    bool inIndex = false;
    for (UITouch* t : r->trackedTouches())
        if (index_ && t->view && t->view->isDescendantOfView(index_.get())) inIndex = true;
    if (inIndex) return false;
    // Two-finger drags are wanted by both the selection pan and the scroll pan. They get opposite
    // answers from the same delegate question, so for one row only one of them begins; without a
    // delegate that is scrolling.
    if (r == multiSelectPan_.get() || (r == &panGestureRecognizer() && r->numberOfTouches() >= 2)) {
        auto ip = indexPathForRowAtPoint(r->locationInView(this));
        bool wants = ip && tableDelegate_ &&
                     tableDelegate_->tableViewShouldBeginMultipleSelectionInteractionAtIndexPath(*this, *ip);
        return r == multiSelectPan_.get() ? wants : !wants;
    }
    if (swipe_->owns(r)) return swipe_->shouldBegin();
    if (r == longPress_.get()) return indexPathForRowAtPoint(r->locationInView(this)).has_value();
    return UIScrollView::gestureRecognizerShouldBegin(r);
}

void UITableView::handleLongPress(UIGestureRecognizer& g) {
    CGPoint p = g.locationInView(this);
    switch (g.state()) {
    case UIGestureRecognizerState::Began: {
        auto ip = indexPathForRowAtPoint(p);
        if (!ip) return;
        if (touchedRow_)
            if (auto* c = cellForRowAtIndexPath(*touchedRow_)) c->setHighlighted(false);
        // The press now belongs to the menu or drag, so lifting the finger must not select the row
        // as well.
        touchedRow_.reset();
        // Armed before the delegate is consulted, so a drag is prepared even when there is no
        // delegate or no menu.
        drag_->arm(*ip, p);
        if (!tableDelegate_) return;
        auto config = tableDelegate_->tableViewContextMenuConfigurationForRowAtIndexPath(*this, *ip, p);
        if (!config) return;
        tableDelegate_->tableViewWillDisplayContextMenuWithConfiguration(*this, *config);
        UIContextMenuInteraction::present(*config, *this, p);
        break;
    }
    case UIGestureRecognizerState::Changed:
        drag_->moved(p);
        break;
    case UIGestureRecognizerState::Ended:
        drag_->ended(p);
        break;
    default:
        drag_->cancel();
        break;
    }
}

// Extends the selection over all rows between the start and the fingers. It only adds: moving back
// does not deselect rows already passed.
void UITableView::handleMultiSelect(UIGestureRecognizer& g) {
    auto ip = indexPathForRowAtPoint(g.locationInView(this));
    switch (g.state()) {
    case UIGestureRecognizerState::Began:
        // From the row where the fingers came down.
        if (auto first = indexPathForRowAtPoint(touchDown_)) ip = first;
        multiSelectStart_ = ip;
        if (ip && tableDelegate_) tableDelegate_->tableViewDidBeginMultipleSelectionInteractionAtIndexPath(*this, *ip);
        [[fallthrough]];
    case UIGestureRecognizerState::Changed: {
        // Tested after the begin callback above, in which the delegate can still turn editing on.
        if (!ip || !multiSelectStart_ || !editing_) return;
        // Sorting the ends lets the drag go up or down. From section 0 row 3 to section 1 row 1,
        // with 5 rows in section 0, the loops visit rows 3 and 4, then 0 and 1.
        NSIndexPath a = std::min(*multiSelectStart_, *ip), b = std::max(*multiSelectStart_, *ip);
        for (long s = a.section; s <= b.section; ++s)
            for (long r = s == a.section ? a.row : 0; r <= (s == b.section ? b.row : numberOfRowsInSection(s) - 1); ++r)
                if (!selected_.count({s, r})) selectFromTouch({s, r});
        break;
    }
    case UIGestureRecognizerState::Ended:
    case UIGestureRecognizerState::Cancelled:
        multiSelectStart_.reset();
        if (tableDelegate_) tableDelegate_->tableViewDidEndMultipleSelectionInteraction(*this);
        break;
    default:
        break;
    }
}

// Swipe and drag state live in swipe_ and drag_; the table keeps no copy of its own.
std::optional<NSIndexPath> UITableView::swipedRow() const { return swipe_->row(); }
void UITableView::closeSwipedRow(bool animated) { swipe_->close(animated); }
UIDragSession* UITableView::activeDragSession() const { return drag_->session(); }
bool UITableView::hasActiveDrag() const { return drag_->isDragging(); }

} // namespace lv
