#pragma once
// The browser's bookmarks, shown in a navigation controller of their own:
// a row per bookmark (title and address), a swipe to delete one, a drag to
// reorder, the add item for the page the browser shows (when it is not a
// bookmark yet) and the done item. It owns no storage: it edits the very
// list the browser keeps, which the browser writes when it is left.
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UITableViewController.h"

namespace lv {

class BookmarksViewController : public UITableViewController,
                                public UITableViewDragDelegate,
                                public UITableViewDropDelegate {
public:
    static constexpr const char* kCellIdentifier = "bookmarkCell";
    using Handler = std::function<void(BookmarksViewController&)>;

    BookmarksViewController(std::shared_ptr<Array> bookmarks, Handler handler);
    std::string className() const override { return "BookmarksViewController"; }

    // The page offered for adding; nullopt when it cannot be added.
    std::optional<std::string> currentUrl, currentTitle;
    // The chosen address: "" after the done item.
    std::string selectedUrl;
    // Row 0 shows a house: the first bookmark is the start page.
    bool firstOneAsHomepage = false;
    long cellHeight() const { return cellHeight_; }
    const UIBarButtonItemRef& addItem() const { return btnAdd_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyle::LightContent; }

    void onBtnAdd(UIResponder* sender);
    void onBtnCancel(UIResponder* sender);
    // Removes the bookmark at `row`, as its swipe action does.
    void deleteRow(long row);

    long numberOfSectionsInTableView(UITableView&) override { return 1; }
    long tableViewNumberOfRowsInSection(UITableView&, long section) override;
    UITableViewCellRef tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(UITableView&, NSIndexPath) override { return double(cellHeight_); }
    void tableViewDidSelectRowAtIndexPath(UITableView&, NSIndexPath indexPath) override;
    UISwipeActionsConfigurationRef tableViewTrailingSwipeActionsConfigurationForRowAtIndexPath(
        UITableView&, NSIndexPath indexPath) override;
    void tableViewMoveRowAtIndexPath(UITableView&, NSIndexPath from, NSIndexPath to) override;

    std::vector<UIDragItemRef> tableViewItemsForBeginningDragSession(UITableView&, UIDragSession&,
                                                                     NSIndexPath) override;
    UITableViewDropProposal tableViewDropSessionDidUpdate(UITableView&, UIDropSession& session,
                                                          std::optional<NSIndexPath> destination) override;
    void tableViewPerformDropWithCoordinator(UITableView&, UITableViewDropCoordinator&) override;

private:
    std::shared_ptr<Array> bookmarks_;
    Handler handler_;
    long cellHeight_ = 50;
    UIBarButtonItemRef btnAdd_, btnDone_;
};

} // namespace lv
