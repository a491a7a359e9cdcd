/*
 * Runs a row drag as a small state machine: armed with a source row, lifted once the finger has
 * moved far enough, then ended or cancelled. The sessions exist only while lifted, so session_
 * being set is what counts as dragging. Each move refreshes the picture, the destination, the
 * proposal and the highlighted row together, and lifting the finger works from that refreshed
 * state. Cancelling is the common cleanup, used before arming and before a drop is delivered.
 */
#include "platform/ui/TableRowDrag.h"

#include <cmath>

#include "platform/ui/UIImageView.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewRenderer.h"

namespace lv {

namespace {
constexpr double kLiftDistance = 10;
}

TableRowDrag::~TableRowDrag() = default;

void TableRowDrag::arm(NSIndexPath row, CGPoint point) {
    // Clears a drag left over from before, even when the checks below then refuse to arm a new
    // one.
    cancel();
    if (!table_.dragInteractionEnabled || !table_.dragDelegate) return;
    source_ = row;
    start_ = point;
}

void TableRowDrag::moved(CGPoint point) {
    if (!source_) return;
    if (!session_) {
        // Measured in a straight line from the armed point: a move of (6, 8) is exactly 10 and
        // lifts the row, while (6, 7) is about 9.2 and doesn't.
        if (std::hypot(point.x - start_.x, point.y - start_.y) < kLiftDistance) return;
        auto session = std::make_unique<UIDragSession>();
        session->windowLocation = table_.convertPointToWindow(point);
        session->items = table_.dragDelegate->tableViewItemsForBeginningDragSession(table_, *session, *source_);
        if (session->items.empty()) {
            // Forgetting the source makes later moves return at once, so the delegate isn't asked
            // again until the next arm().
            source_.reset();
            return;
        }
        UIMenuPresenter::dismiss();  // the drag replaces the row's menu
        session_ = std::move(session);
        drop_ = std::make_unique<UIDropSession>(session_.get());
        // Asked once for each drag; the answer decides whether update() consults the drop delegate
        // at all.
        canHandle_ = table_.dropDelegate && table_.dropDelegate->tableViewCanHandleDropSession(table_, *drop_);
        // Without a cell for the row the drag still goes on, just with no picture.
        if (UITableViewCell* cell = table_.cellForRowAtIndexPath(*source_)) {
            picture_ = std::make_shared<UIImageView>(UIViewRenderer::snapshotContent(*cell));
            picture_->setFrame(cell->frame());
            picture_->setAlpha(0.85);
            picture_->layer().shadowOpacity = 0.3;
            picture_->layer().shadowRadius = 8;
            // Taken from the armed point, not the present one, so the picture keeps the place
            // where the finger first pressed.
            grab_ = {start_.x - cell->frame().minX(), start_.y - cell->frame().minY()};
            table_.addSubview(picture_);
        }
    }
    update(point);
}

void TableRowDrag::update(CGPoint point) {
    session_->windowLocation = table_.convertPointToWindow(point);
    if (picture_) {
        CGRect f = picture_->frame();
        f.origin = {point.x - grab_.x, point.y - grab_.y};
        picture_->setFrame(f);
    }
    destination_ = table_.indexPathForRowAtPoint(point);
    // Reset first, so a table that can't handle the drop keeps the default proposal and not one
    // from an earlier move.
    proposal_ = {};
    if (canHandle_) proposal_ = table_.dropDelegate->tableViewDropSessionDidUpdate(table_, *drop_, destination_);
    bool into = proposal_.intent == UITableViewDropIntent::InsertIntoDestinationIndexPath &&
                (proposal_.operation == UIDropOperation::Move || proposal_.operation == UIDropOperation::Copy);
    highlight(into ? destination_ : std::nullopt);
}

// Cells are looked up by index path on every change and no cell pointer is kept, since the table
// may have given the row another cell or none in the meantime.
void TableRowDrag::highlight(std::optional<NSIndexPath> row) {
    if (highlighted_ == row) return;
    if (highlighted_)
        if (auto* c = table_.cellForRowAtIndexPath(*highlighted_)) c->setHighlighted(false);
    highlighted_ = row;
    if (highlighted_)
        if (auto* c = table_.cellForRowAtIndexPath(*highlighted_)) c->setHighlighted(true);
}

void TableRowDrag::ended(CGPoint point) {
    // The press was armed but never lifted, so there is nothing to drop and only the source is
    // forgotten.
    if (!session_) {
        source_.reset();
        return;
    }
    update(point);
    UITableViewDropCoordinator coordinator;
    coordinator.destinationIndexPath = destination_;
    coordinator.proposal = proposal_;
    coordinator.session = drop_.get();
    for (const auto& item : session_->items) coordinator.items.push_back({item, source_});
    bool perform = canHandle_ &&
                   (proposal_.operation == UIDropOperation::Move || proposal_.operation == UIDropOperation::Copy);
    // A move inserted at another row of this table reorders it: the data
    // source moves its entry and the table its row, before the drop runs.
    const bool reorder = perform && proposal_.operation == UIDropOperation::Move &&
                         proposal_.intent == UITableViewDropIntent::InsertAtDestinationIndexPath && source_ &&
                         destination_ && *source_ != *destination_;
    // Copied because cancel() below clears both members; perform and reorder are worked out
    // beforehand for the same reason.
    const std::optional<NSIndexPath> from = source_, to = destination_;
    // The session ends before the drop runs: the delegate may reload the table.
    auto session = std::move(session_);
    // The coordinator holds a raw pointer to this drop session, which in turn was made from the
    // drag session. Moving both into locals keeps them alive through the delegate call while
    // isDragging() is already false.
    auto drop = std::move(drop_);
    cancel();
    if (reorder)
        if (UITableViewDataSource* data = table_.dataSource()) {
            // The data source moves its entry before the table moves the row, so the two agree
            // when the table next asks for that row.
            data->tableViewMoveRowAtIndexPath(table_, *from, *to);
            table_.moveRowAtIndexPath(*from, *to);
        }
    if (perform) table_.dropDelegate->tableViewPerformDropWithCoordinator(table_, coordinator);
}

// Harmless when nothing is being dragged, as each step copes with an empty member.
void TableRowDrag::cancel() {
    highlight(std::nullopt);
    if (picture_) picture_->removeFromSuperview();
    picture_.reset();
    session_.reset();
    drop_.reset();
    source_.reset();
    destination_.reset();
    proposal_ = {};
    canHandle_ = false;
    table_.setNeedsLayout();
}

void TableRowDrag::bringToFront() {
    if (picture_) table_.bringSubviewToFront(picture_.get());
}

} // namespace lv
