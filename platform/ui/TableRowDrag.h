#pragma once
// Dragging rows inside one table: a long press arms a drag of its row; when
// the finger then moves, the drag delegate gives the items (none: no drag),
// a picture of the row follows the finger, and the drop delegate proposes
// an operation for the row under it on every move. Lifting performs the drop
// when the proposal is a move or copy, and cancels it otherwise.
//
// Main thread only; owned by its table.
#include <memory>
#include <optional>

#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UIDragDrop.h"

namespace lv {

class UITableView;
class UIImageView;

class TableRowDrag {
public:
    explicit TableRowDrag(UITableView& table) : table_(table) {}
    ~TableRowDrag();
    void arm(NSIndexPath row, CGPoint point);
    void moved(CGPoint point);
    void ended(CGPoint point);
    void cancel();
    bool isDragging() const { return session_ != nullptr; }
    UIDragSession* session() const { return session_.get(); }
    bool isSource(NSIndexPath ip) const { return session_ && source_ == ip; }
    void bringToFront();
    // The proposal made for the last position.
    const UITableViewDropProposal& proposal() const { return proposal_; }

private:
    void update(CGPoint point);
    void highlight(std::optional<NSIndexPath> row);
    UITableView& table_;
    std::optional<NSIndexPath> source_;
    CGPoint start_;
    std::unique_ptr<UIDragSession> session_;
    std::unique_ptr<UIDropSession> drop_;
    std::shared_ptr<UIImageView> picture_;
    CGPoint grab_;  // the finger's place in the picture
    std::optional<NSIndexPath> destination_, highlighted_;
    UITableViewDropProposal proposal_;
    bool canHandle_ = false;
};

} // namespace lv
