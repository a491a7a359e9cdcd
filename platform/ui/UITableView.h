#pragma once
// A scrolling list of rows in sections, plain or grouped. The data source
// and delegate are asked as UIKit asks them: on layout after a reload the
// number of sections, each section's rows and header and footer heights;
// then, only for what comes into view, in order: each header (view, else
// title), each row's height, cell and willDisplay, and the footer. Rows out
// of view keep an estimated height until they are first shown. Cells leave
// through a reuse queue per identifier.
//
// Touches select rows (delegate will/did select and deselect), a long press
// shows the row's context menu or, with drag delegates, starts a drag, a
// horizontal drag reveals trailing swipe actions, and two fingers dragged
// over rows start the multiple-selection interaction.
//
// Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UIContextMenuInteraction.h"
#include "platform/ui/UIContextualAction.h"
#include "platform/ui/UIDragDrop.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITableViewCell.h"

namespace lv {

class UITableView;
class UITableViewSectionIndex;
class TableRowSwipe;
class TableRowDrag;
class UITapGestureRecognizer;
class UILongPressGestureRecognizer;

constexpr double UITableViewAutomaticDimension = -1;

enum class UITableViewStyle { Plain = 0, Grouped = 1 };
enum class UITableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class UITableViewRowAnimation { Fade = 0, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };
enum class UITableViewCellSeparatorStyle { None = 0, SingleLine = 1 };

class UITableViewDataSource : public WeakReferent {
public:
    virtual ~UITableViewDataSource() = default;
    virtual long numberOfSectionsInTableView(UITableView&) { return 1; }
    virtual long tableViewNumberOfRowsInSection(UITableView&, long section) = 0;
    virtual UITableViewCellRef tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath indexPath) = 0;
    virtual std::string tableViewTitleForHeaderInSection(UITableView&, long) { return {}; }
    virtual std::string tableViewTitleForFooterInSection(UITableView&, long) { return {}; }
    // The index down the right edge; empty: none.
    virtual std::vector<std::string> sectionIndexTitlesForTableView(UITableView&) { return {}; }
    virtual long tableViewSectionForSectionIndexTitle(UITableView&, const std::string& title, long index) {
        (void)title;
        return index;
    }
    virtual bool tableViewCanEditRowAtIndexPath(UITableView&, NSIndexPath) { return true; }
    virtual bool tableViewCanMoveRowAtIndexPath(UITableView&, NSIndexPath) { return false; }
    virtual void tableViewMoveRowAtIndexPath(UITableView&, NSIndexPath from, NSIndexPath to) { (void)from; (void)to; }
};

class UITableViewDelegate : public UIScrollViewDelegate {
public:
    // UITableViewAutomaticDimension: the table's rowHeight (or section heights).
    virtual double tableViewHeightForRowAtIndexPath(UITableView&, NSIndexPath) { return UITableViewAutomaticDimension; }
    virtual double tableViewHeightForHeaderInSection(UITableView&, long) { return UITableViewAutomaticDimension; }
    virtual double tableViewHeightForFooterInSection(UITableView&, long) { return UITableViewAutomaticDimension; }
    virtual std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView&, long) { return nullptr; }
    virtual std::shared_ptr<UIView> tableViewViewForFooterInSection(UITableView&, long) { return nullptr; }
    virtual void tableViewWillDisplayCell(UITableView&, UITableViewCell&, NSIndexPath) {}
    // A section header's view as it comes into view (a title header's label has tag 1).
    virtual void tableViewWillDisplayHeaderView(UITableView&, UIView&, long section) { (void)section; }
    virtual void tableViewDidEndDisplayingCell(UITableView&, UITableViewCell&, NSIndexPath) {}
    // nullopt: the row is not selected.
    virtual std::optional<NSIndexPath> tableViewWillSelectRowAtIndexPath(UITableView&, NSIndexPath ip) { return ip; }
    virtual void tableViewDidSelectRowAtIndexPath(UITableView&, NSIndexPath) {}
    virtual std::optional<NSIndexPath> tableViewWillDeselectRowAtIndexPath(UITableView&, NSIndexPath ip) { return ip; }
    virtual void tableViewDidDeselectRowAtIndexPath(UITableView&, NSIndexPath) {}
    virtual bool tableViewShouldHighlightRowAtIndexPath(UITableView&, NSIndexPath) { return true; }
    virtual void tableViewAccessoryButtonTappedForRowWithIndexPath(UITableView&, NSIndexPath) {}
    // Trailing swipe actions; null: none.
    virtual UISwipeActionsConfigurationRef tableViewTrailingSwipeActionsConfigurationForRowAtIndexPath(UITableView&,
                                                                                                      NSIndexPath) {
        return nullptr;
    }
    // The row's context menu; `point` is in the table's coordinates. Null: none.
    virtual UIContextMenuConfigurationRef tableViewContextMenuConfigurationForRowAtIndexPath(UITableView&, NSIndexPath,
                                                                                            CGPoint point) {
        (void)point;
        return nullptr;
    }
    virtual void tableViewWillDisplayContextMenuWithConfiguration(UITableView&, UIContextMenuConfiguration&) {}
    // The two-finger drag over rows.
    virtual bool tableViewShouldBeginMultipleSelectionInteractionAtIndexPath(UITableView&, NSIndexPath) { return false; }
    virtual void tableViewDidBeginMultipleSelectionInteractionAtIndexPath(UITableView&, NSIndexPath) {}
    virtual void tableViewDidEndMultipleSelectionInteraction(UITableView&) {}
};

class UITableViewDragDelegate : public WeakReferent {
public:
    virtual ~UITableViewDragDelegate() = default;
    // Empty: the row cannot be dragged.
    virtual std::vector<UIDragItemRef> tableViewItemsForBeginningDragSession(UITableView&, UIDragSession&,
                                                                             NSIndexPath) = 0;
};

class UITableViewDropDelegate : public WeakReferent {
public:
    virtual ~UITableViewDropDelegate() = default;
    virtual bool tableViewCanHandleDropSession(UITableView&, UIDropSession&) { return true; }
    // `destination`: the row under the touch, if any.
    virtual UITableViewDropProposal tableViewDropSessionDidUpdate(UITableView&, UIDropSession&,
                                                                  std::optional<NSIndexPath> destination) {
        (void)destination;
        return {UIDropOperation::Cancel, UITableViewDropIntent::Unspecified};
    }
    virtual void tableViewPerformDropWithCoordinator(UITableView&, UITableViewDropCoordinator&) = 0;
};

class UITableView : public UIScrollView {
public:
    explicit UITableView(UITableViewStyle style = UITableViewStyle::Plain);
    UITableView(CGRect frame, UITableViewStyle style);
    ~UITableView() override;
    std::string className() const override { return "UITableView"; }
    UITableViewStyle style() const { return style_; }

    UITableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(UITableViewDataSource* d);
    UITableViewDelegate* delegate() const { return tableDelegate_; }
    void setDelegate(UITableViewDelegate* d);
    // Held weakly, as the data source and the delegate are.
    Weak<UITableViewDragDelegate> dragDelegate;
    Weak<UITableViewDropDelegate> dropDelegate;
    bool dragInteractionEnabled = false;

    double rowHeight = 44;
    double estimatedRowHeight = 0;  // 0: rowHeight
    double sectionHeaderHeight = UITableViewAutomaticDimension;
    double sectionFooterHeight = UITableViewAutomaticDimension;
    UIEdgeInsets separatorInset{0, 16, 0, 0};
    UITableViewCellSeparatorStyle separatorStyle = UITableViewCellSeparatorStyle::SingleLine;
    std::optional<UIColor> sectionIndexColor;
    std::shared_ptr<UIView> tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<UIView> v);
    std::shared_ptr<UIView> tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<UIView> v);
    std::shared_ptr<UIView> backgroundView;

    // Reuse.
    using CellFactory = std::function<UITableViewCellRef(const std::string& identifier)>;
    void registerCell(const std::string& identifier, CellFactory factory);
    // A queued cell of that identifier, else null.
    UITableViewCellRef dequeueReusableCellWithIdentifier(const std::string& identifier);
    // A queued cell, else one made by the registered factory (a default cell without one).
    UITableViewCellRef dequeueReusableCellWithIdentifier(const std::string& identifier, NSIndexPath indexPath);

    // Reloads.
    void reloadData();
    void reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& rows, UITableViewRowAnimation animation);
    void reconfigureRowsAtIndexPaths(const std::vector<NSIndexPath>& rows);
    void reloadSections(const std::set<long>& sections, UITableViewRowAnimation animation);
    void insertRowsAtIndexPaths(const std::vector<NSIndexPath>& rows, UITableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& rows, UITableViewRowAnimation animation);
    void moveRowAtIndexPath(NSIndexPath from, NSIndexPath to);
    void beginUpdates();
    void endUpdates();
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});

    // What is known of the rows.
    long numberOfSections();
    long numberOfRowsInSection(long section);
    CGRect rectForRowAtIndexPath(NSIndexPath ip);
    CGRect rectForHeaderInSection(long section);
    CGRect rectForSection(long section);
    std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint p);
    std::optional<NSIndexPath> indexPathForCell(const UITableViewCell* cell) const;
    UITableViewCell* cellForRowAtIndexPath(NSIndexPath ip) const;
    std::vector<UITableViewCell*> visibleCells() const;
    std::vector<NSIndexPath> indexPathsForVisibleRows() const;
    UIView* headerViewForSection(long section) const;
    void scrollToRowAtIndexPath(NSIndexPath ip, UITableViewScrollPosition position, bool animated);

    // Selection.
    bool allowsSelection = true;
    bool allowsMultipleSelection = false;
    bool allowsSelectionDuringEditing = false;
    bool allowsMultipleSelectionDuringEditing = false;
    std::optional<NSIndexPath> indexPathForSelectedRow() const;
    std::vector<NSIndexPath> indexPathsForSelectedRows() const;
    void selectRowAtIndexPath(std::optional<NSIndexPath> ip, bool animated, UITableViewScrollPosition position);
    void deselectRowAtIndexPath(NSIndexPath ip, bool animated);

    // Editing.
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);

    // The section index, when the data source gives titles.
    UITableViewSectionIndex* sectionIndexView() const { return index_.get(); }
    // What a tap on index title `i` does.
    void jumpToSectionIndex(long i);

    // Swipe actions: the row whose actions are revealed, and closing them.
    std::optional<NSIndexPath> swipedRow() const;
    void closeSwipedRow(bool animated = true);
    // The local drag in progress, if any.
    UIDragSession* activeDragSession() const;
    bool hasActiveDrag() const;

    void layoutSubviews() override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
    void inspectorState(std::vector<std::string>& out) const override;

protected:
    bool gestureRecognizerShouldBegin(UIGestureRecognizer* r) override;

private:
    friend class TableRowSwipe;
    friend class TableRowDrag;
    struct Section {
        long rows = 0;
        double header = 0, footer = 0;
        std::vector<double> heights;
        std::vector<bool> measured;
    };
    struct SupplementaryView {
        std::shared_ptr<UIView> view;
        bool custom = false;
    };
    void commonInit();
    void ensureModel();
    void loadSection(long s);
    double headerHeightFor(long s);
    double footerHeightFor(long s);
    // Walks the model, measuring rows that fall into `visible` (nothing when null).
    void computePositions(const CGRect* visible);
    void layoutVisible();
    void recycle(NSIndexPath ip);
    void enqueue(UITableViewCellRef cell);
    void configureCell(UITableViewCell& cell, NSIndexPath ip);
    UITableViewCellRef makeCell(NSIndexPath ip);
    void placeSupplementary(std::map<long, SupplementaryView>& views, long s, bool header, CGRect frame);
    void applyUpdates();
    void updateIndex();
    void selectFromTouch(NSIndexPath ip);
    void handleLongPress(UIGestureRecognizer& g);
    void handleMultiSelect(UIGestureRecognizer& g);
    bool validRow(NSIndexPath ip) const;
    double rowEstimate() const { return estimatedRowHeight > 0 ? estimatedRowHeight : rowHeight; }
    double contentTop() const;

    UITableViewStyle style_;
    Weak<UITableViewDataSource> dataSource_;
    Weak<UITableViewDelegate> tableDelegate_;
    bool modelValid_ = false;
    std::vector<Section> sections_;
    std::vector<double> sectionTop_;             // y of each section's header
    std::vector<std::vector<double>> rowTop_;    // y of each row
    double contentHeight_ = 0;
    std::map<NSIndexPath, UITableViewCellRef> visible_;
    std::map<long, SupplementaryView> headers_, footers_;
    std::map<std::string, std::vector<UITableViewCellRef>> reuse_;
    // Views taken out during a layout pass stay alive until the next one: the
    // pass still holds them.
    std::vector<std::shared_ptr<UIView>> released_;
    std::map<std::string, CellFactory> factories_;
    std::set<NSIndexPath> selected_;
    std::set<NSIndexPath> reconfiguring_;
    std::optional<NSIndexPath> reconfigureTarget_;
    std::shared_ptr<UIView> tableHeaderView_, tableFooterView_;
    std::shared_ptr<UITableViewSectionIndex> index_;
    bool editing_ = false;
    // Touch tracking for taps on rows.
    std::optional<NSIndexPath> touchedRow_;
    CGPoint touchDown_;  // where the last touch sequence began
    // Batched updates.
    int updateDepth_ = 0;
    struct PendingUpdates {
        std::vector<NSIndexPath> inserts, deletes, reloads;
    } pending_;
    std::shared_ptr<UILongPressGestureRecognizer> longPress_;
    std::shared_ptr<UIPanGestureRecognizer> multiSelectPan_;
    std::optional<NSIndexPath> multiSelectStart_;
    std::unique_ptr<TableRowSwipe> swipe_;
    std::unique_ptr<TableRowDrag> drag_;
};

// The titles down the right edge of an indexed table; touching one jumps.
class UITableViewSectionIndex : public UIView {
public:
    explicit UITableViewSectionIndex(UITableView& table) : table_(table) {}
    std::string className() const override { return "UITableViewIndex"; }
    std::vector<std::string> titles;
    UIColor color = UIColor::systemBlueColor();
    // The title index at a point of this view, or -1.
    long indexAtPoint(CGPoint p) const;
    void drawRect(cairo_t* cr, CGRect rect) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet&, UIEvent*) override {}
    void touchesCancelled(const UITouchSet&, UIEvent*) override {}
    std::string inspectorText() const override;

private:
    UITableView& table_;
    long last_ = -1;
};

} // namespace lv
