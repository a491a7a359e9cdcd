#pragma once
// A controller whose view is a table it is the data source and delegate of.
// Subclasses answer the table's questions; without overrides the table shows
// the static sections when they are set (fixed rows such as the settings
// screens' cells), else nothing.
//
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

namespace lv {

// A fixed section: its cells in order, with optional titles.
struct UITableViewStaticSection {
    std::string headerTitle;
    std::string footerTitle;
    std::vector<UITableViewCellRef> cells;
};

class UITableViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit UITableViewController(UITableViewStyle style = UITableViewStyle::Plain) : style_(style) {}
    std::string className() const override { return "UITableViewController"; }

    UITableView& tableView();
    std::shared_ptr<UITableView> tableViewRef();
    bool clearsSelectionOnViewWillAppear = true;
    UIRefreshControl* refreshControl() { return tableView().refreshControl(); }
    void setRefreshControl(std::shared_ptr<UIRefreshControl> control) { tableView().setRefreshControl(std::move(control)); }

    std::vector<UITableViewStaticSection> staticSections;
    // The static cell at a row, or null.
    UITableViewCell* staticCellAt(NSIndexPath ip) const;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void setEditing(bool editing, bool animated);
    bool isEditing() const { return tableViewRef_ && tableViewRef_->isEditing(); }

    long numberOfSectionsInTableView(UITableView&) override;
    long tableViewNumberOfRowsInSection(UITableView&, long section) override;
    UITableViewCellRef tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath indexPath) override;
    std::string tableViewTitleForHeaderInSection(UITableView&, long section) override;
    std::string tableViewTitleForFooterInSection(UITableView&, long section) override;

private:
    UITableViewStyle style_;
    std::shared_ptr<UITableView> tableViewRef_;
};

} // namespace lv
