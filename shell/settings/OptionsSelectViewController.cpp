/*
 * Lists the given items in a plain table, marks the selected one and reports the row the user
 * taps. The opener fills in the items, selection and delegate before the view loads, because the
 * popup size is worked out once, from the item count. A tap pops the list first and calls the
 * delegate afterwards.
 */
#include "shell/settings/OptionsSelectViewController.h"

#include <algorithm>

#include "platform/ui/PopupController.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/settings/OptionsSettingsStyle.h"

using namespace lv;

OptionsSelectViewController::OptionsSelectViewController() : UITableViewController(UITableViewStyle::Plain) {}

void OptionsSelectViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    // With no items the sizes, and the popup's own, are left as they were.
    if (!selectionItems.empty()) {
        CGSize screen = UIScreen::mainScreen().bounds().size;
        double rows = tableView().rowHeight * static_cast<double>(selectionItems.size());
        // On a 400 by 800 screen with rows of 44, 20 items need 880, so the height is capped at
        // 600 here and at 300 in landscape; 5 items need 220 and get it in both. The width is 280
        // either way.
        contentSizeInPopup = {0.7 * screen.width, std::min(0.75 * screen.height, rows)};
        landscapeContentSizeInPopup = {0.7 * screen.width, std::min(0.75 * screen.width, rows)};
        if (PopupController* popup = PopupController::popupOf(this)) {
            popup->contentSizeInPortrait = contentSizeInPopup;
            popup->contentSizeInLandscape = landscapeContentSizeInPopup;
        }
    }
    navigationItem()->hidesBackButton = false;
    // An empty footer stops a plain table from drawing separator lines for blank rows below the
    // last item.
    tableView().setTableFooterView(std::make_shared<UIView>(CGRect{}));
}

long OptionsSelectViewController::tableViewNumberOfRowsInSection(UITableView&, long) {
    return static_cast<long>(selectionItems.size());
}

UITableViewCellRef OptionsSelectViewController::tableViewCellForRowAtIndexPath(UITableView& table, NSIndexPath ip) {
    UITableViewCellRef cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCellIdentifier);
    OptionsSettingsStyle::styleCell(*cell, 0.95);
    if (ip.row >= 0 && ip.row < long(selectionItems.size())) cell->textLabel().setText(selectionItems[std::size_t(ip.row)]);
    // Cells are reused, so the mark must be cleared as well as set. A selectedItem of -1 matches
    // no row.
    cell->setAccessoryType(ip.row == selectedItem ? UITableViewCellAccessoryType::Checkmark
                                                  : UITableViewCellAccessoryType::None);
    return cell;
}

void OptionsSelectViewController::tableViewDidSelectRowAtIndexPath(UITableView&, NSIndexPath ip) {
    // Kept alive through the pop, which may drop the last other reference.
    auto self = shared_from_this();
    // Copied before the pop, so the call below does not depend on what the pop does to this list.
    // The reference is weak: if the delegate has gone, the choice is dropped.
    Weak<OptionsSelectViewDelegate> delegate = selectDelegate;
    if (UINavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
    if (OptionsSelectViewDelegate* d = delegate.get()) d->OnSelectionItemSelected(ip.row);
}
