#pragma once
// The favourite folders of the selected media server, listed in a popup
// from the server browser: a row per entry (the names of its path joined by
// "/"), a swipe to delete one, a trash button to clear all. It owns no
// storage: it edits the very list the browser keeps and tells the browser
// through its handlers, which store the favourites.
//
// Main thread only.
#include <functional>
#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UITableViewController.h"

class LVBrowserBookmarksViewController : public lv::UITableViewController, public lv::PopupBackgroundTapTarget {
public:
    static constexpr const char* kCellIdentifier = "SelectionItemCell";

    explicit LVBrowserBookmarksViewController(lv::UITableViewStyle style = lv::UITableViewStyle::Plain);
    std::string className() const override { return "LVBrowserBookmarksViewController"; }

    // The server's FavoriteFolderEntry list, shared with the browser.
    std::shared_ptr<lv::Array> selectionItems;
    // Called with the chosen row once the popup has closed.
    std::function<void(long row)> didSelectHandler;
    // Called after entries were deleted or cleared.
    std::function<void()> didUpdateHandler;

    // The popup's content sizes, fixed when the view loads.
    lv::CGSize contentSizeInPopup;
    lv::CGSize landscapeContentSizeInPopup;

    void viewDidLoad() override;
    bool prefersStatusBarHidden() const override { return true; }
    void backgroundViewDidTap(lv::UIResponder* sender) override;
    void onBtnClear(lv::UIResponder* sender);
    const std::shared_ptr<lv::UIBarButtonItem>& clearButton() const { return btnClear_; }
    // Removes the entry at `row` as the swipe's action does.
    void deleteRow(long row);

    // The row height: 80 pt on a pad, 58 pt on a phone wider than 320 pt, else 50 pt.
    static double RowHeight();

    long numberOfSectionsInTableView(lv::UITableView&) override { return 1; }
    long tableViewNumberOfRowsInSection(lv::UITableView&, long section) override;
    lv::UITableViewCellRef tableViewCellForRowAtIndexPath(lv::UITableView&, lv::NSIndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(lv::UITableView&, lv::NSIndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(lv::UITableView&, lv::NSIndexPath indexPath) override;
    lv::UISwipeActionsConfigurationRef tableViewTrailingSwipeActionsConfigurationForRowAtIndexPath(
        lv::UITableView&, lv::NSIndexPath indexPath) override;

private:
    void close(std::function<void()> completion);
    std::shared_ptr<lv::UIBarButtonItem> btnClear_;
};
