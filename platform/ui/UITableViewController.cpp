/*
 * Creates the table on loading and answers its data source questions from staticSections. Table
 * access goes through tableViewRef, which loads the view on demand, while viewWillAppear uses the
 * stored pointer and so never forces a load. Every lookup checks its indexes and answers
 * out-of-range ones with null, 0 or an empty string.
 */
#include "platform/ui/UITableViewController.h"

#include "platform/ui/UIScreen.h"

namespace lv {

void UITableViewController::loadView() {
    tableViewRef_ = std::make_shared<UITableView>(UIScreen::mainScreen().bounds(), style_);
    tableViewRef_->setDataSource(this);
    tableViewRef_->setDelegate(this);
    setView(tableViewRef_);
}

UITableView& UITableViewController::tableView() { return *tableViewRef(); }

std::shared_ptr<UITableView> UITableViewController::tableViewRef() {
    if (!tableViewRef_) view();
    // A subclass may override loadView and set its own table, leaving the member empty. If that
    // view is not a UITableView the result stays null, and tableView() must not be called.
    if (!tableViewRef_) tableViewRef_ = std::dynamic_pointer_cast<UITableView>(viewRef());
    return tableViewRef_;
}

void UITableViewController::viewWillAppear(bool animated) {
    if (!clearsSelectionOnViewWillAppear || !tableViewRef_) return;
    // The loop runs over a copy of the selection, so deselecting can erase from the table's set
    // meanwhile.
    for (const auto& ip : tableViewRef_->indexPathsForSelectedRows()) tableViewRef_->deselectRowAtIndexPath(ip, animated);
}

void UITableViewController::setEditing(bool editing, bool animated) { tableView().setEditing(editing, animated); }

UITableViewCell* UITableViewController::staticCellAt(NSIndexPath ip) const {
    // The negative test must come before the cast to size_t, which would turn -1 into a huge
    // index.
    if (ip.section < 0 || ip.section >= long(staticSections.size())) return nullptr;
    const auto& cells = staticSections[std::size_t(ip.section)].cells;
    return ip.row >= 0 && ip.row < long(cells.size()) ? cells[std::size_t(ip.row)].get() : nullptr;
}

long UITableViewController::numberOfSectionsInTableView(UITableView&) {
    // Without static sections the table still has one section, which by default has 0 rows, so a
    // subclass with a single section need only override the row count and the cells.
    return staticSections.empty() ? 1 : long(staticSections.size());
}

long UITableViewController::tableViewNumberOfRowsInSection(UITableView&, long s) {
    if (s < 0 || s >= long(staticSections.size())) return 0;
    return long(staticSections[std::size_t(s)].cells.size());
}

UITableViewCellRef UITableViewController::tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath ip) {
    if (ip.section < 0 || ip.section >= long(staticSections.size())) return nullptr;
    const auto& cells = staticSections[std::size_t(ip.section)].cells;
    // Hands out the stored cell itself, so its state lasts between calls.
    return ip.row >= 0 && ip.row < long(cells.size()) ? cells[std::size_t(ip.row)] : nullptr;
}

std::string UITableViewController::tableViewTitleForHeaderInSection(UITableView&, long s) {
    return s >= 0 && s < long(staticSections.size()) ? staticSections[std::size_t(s)].headerTitle : std::string();
}

std::string UITableViewController::tableViewTitleForFooterInSection(UITableView&, long s) {
    return s >= 0 && s < long(staticSections.size()) ? staticSections[std::size_t(s)].footerTitle : std::string();
}

} // namespace lv
