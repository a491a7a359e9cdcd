#pragma once
// The trailing swipe actions of a table's rows: a horizontal drag to the left
// on a row asks the delegate for the row's actions and slides the row over
// them; lifted past half their width the row stays open, a full swipe
// performs the first action, a tap on an action runs its handler and the
// row closes when the handler reports completion.
//
// Main thread only; owned by its table.
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UIContextualAction.h"

namespace lv {

class UITableView;
class UIView;
class UIButton;
class UIPanGestureRecognizer;
class UIGestureRecognizer;

class TableRowSwipe {
public:
    explicit TableRowSwipe(UITableView& table);
    ~TableRowSwipe();
    bool owns(const UIGestureRecognizer* r) const;
    bool shouldBegin();
    bool isOpen() const { return row_.has_value(); }
    std::optional<NSIndexPath> row() const { return row_; }
    // How far the row is slid to the left.
    double offsetFor(NSIndexPath ip) const { return row_ && *row_ == ip ? offset_ : 0; }
    void close(bool animated);
    void layout();
    // The action buttons while revealed.
    UIView* actionsView() const { return actions_.get(); }

private:
    void handlePan(UIGestureRecognizer& g);
    void perform(std::size_t index);
    void setOffset(double offset);
    double revealWidth() const;
    UITableView& table_;
    std::shared_ptr<UIPanGestureRecognizer> pan_;
    std::optional<NSIndexPath> row_;
    UISwipeActionsConfigurationRef config_;
    std::shared_ptr<UIView> actions_;
    std::vector<std::shared_ptr<UIButton>> buttons_;
    std::vector<double> widths_;
    double offset_ = 0, startOffset_ = 0;
    bool performing_ = false;
};

} // namespace lv
