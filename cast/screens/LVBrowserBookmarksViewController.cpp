/*
 * Shows a list of folder entries as table rows in a popup and edits the shared selectionItems
 * array in place. The list has to be set before the view loads, because the popup's size and the
 * presence of the clear button are decided there once from its count. Row count and cell texts are
 * read from the list on demand, so an edit is followed by reloadData and then by didUpdateHandler.
 * A tap on a row closes the popup first and reports the row afterwards, whereas delete and clear
 * leave it open.
 */
#include "cast/screens/LVBrowserBookmarksViewController.h"

#include <algorithm>

#include "cast/screens/LVBrowserViewController.h"
#include "platform/ui/UIContextualAction.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/LVUIStyle.h"

using namespace lv;

LVBrowserBookmarksViewController::LVBrowserBookmarksViewController(UITableViewStyle style)
    : UITableViewController(style) {}

double LVBrowserBookmarksViewController::RowHeight() {
    if (UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad) return 80;
    return UIScreen::mainScreen().bounds().size.width > 320 ? 58 : 50;
}

void LVBrowserBookmarksViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    double h = tableViewHeightForRowAtIndexPath(tableView(), NSIndexPath{0, 0});
    std::size_t count = selectionItems ? selectionItems->size() : 0;
    // An empty or missing list still counts as one row, so the popup never gets zero height. On a
    // 390 x 844 screen with 58 pt rows, 3 entries give 174 pt, while 20 entries would need 1160 pt
    // and are cut to 633 pt, three quarters of the height; the rest scrolls.
    double rows = static_cast<double>(std::max<std::size_t>(count, 1));
    CGSize screen = UIScreen::mainScreen().bounds().size;
    contentSizeInPopup = {screen.width, std::min(0.75 * screen.height, h * rows)};
    // Width and height swap roles here, so this expects the bounds read above to be those of the
    // portrait screen.
    landscapeContentSizeInPopup = {screen.height, std::min(0.75 * screen.width, h * rows)};
    if (PopupController* popup = PopupController::popupOf(this)) {
        popup->contentSizeInPortrait = contentSizeInPopup;
        popup->contentSizeInLandscape = landscapeContentSizeInPopup;
    }
    if (count > 0) {
        UIImage trash = UIImage::systemImageNamed(
            "trash", UIImageSymbolConfiguration::configurationWithPointSize(UIFont::systemFontSize(),
                                                                            UIImageSymbolWeight::Medium));
        // The button is kept by this controller, so its action holds only a weak reference; a
        // strong one would form a cycle.
        std::weak_ptr<UIViewController> self = weak_from_this();
        btnClear_ = UIBarButtonItem::withImage(trash, UIBarButtonItemStyle::Plain, [self](UIBarButtonItem&) {
            if (auto me = std::static_pointer_cast<LVBrowserBookmarksViewController>(self.lock())) me->onBtnClear(nullptr);
        });
        btnClear_->accessibilityIdentifier = "bookmarks.clear";
        navigationItem()->setRightBarButtonItem(btnClear_);
    }
}

long LVBrowserBookmarksViewController::tableViewNumberOfRowsInSection(UITableView&, long) {
    return selectionItems ? static_cast<long>(selectionItems->size()) : 0;
}

UITableViewCellRef LVBrowserBookmarksViewController::tableViewCellForRowAtIndexPath(UITableView& table,
                                                                                    NSIndexPath ip) {
    UITableViewCellRef cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCellIdentifier);
    LVUIStyle::initTableCellStyle(*cell);
    // The range is checked before indexing, so a missing list or a row past its end never reaches
    // the array.
    if (selectionItems && ip.row >= 0 && static_cast<std::size_t>(ip.row) < selectionItems->size())
        cell->textLabel().setText(LVBrowserViewController::favoriteEntryPath((*selectionItems)[ip.row]));
    // Read after initTableCellStyle, so the icon follows whatever font and colour the label ends
    // up with: a 17 pt font gives a 20.4 pt folder.
    double size = 1.2 * cell->textLabel().font().pointSize();
    UIImage folder = UIImage::systemImageNamed(
        "folder", UIImageSymbolConfiguration::configurationWithPointSize(size, UIImageSymbolWeight::Light));
    cell->imageView().setImage(folder);
    cell->imageView().setTintColor(cell->textLabel().textColor());
    return cell;
}

double LVBrowserBookmarksViewController::tableViewHeightForRowAtIndexPath(UITableView&, NSIndexPath) {
    return RowHeight();
}

void LVBrowserBookmarksViewController::close(std::function<void()> completion) {
    if (PopupController* popup = PopupController::popupOf(this)) popup->dismiss(true, std::move(completion));
    else if (completion) completion();
}

void LVBrowserBookmarksViewController::tableViewDidSelectRowAtIndexPath(UITableView&, NSIndexPath ip) {
    // The handler and the row are copied because the completion runs after the popup has gone,
    // when this controller may no longer exist.
    auto handler = didSelectHandler;
    long row = ip.row;
    // The browser pushes the folders once the popup no longer covers it.
    close([handler, row] {
        if (handler) handler(row);
    });
}

void LVBrowserBookmarksViewController::deleteRow(long row) {
    if (!selectionItems || row < 0 || static_cast<std::size_t>(row) >= selectionItems->size()) return;
    // The list changes before the reload, which asks for the new row count, and the handler runs
    // last so that it sees the shortened list.
    selectionItems->erase(selectionItems->begin() + row);
    tableView().reloadData();
    if (didUpdateHandler) didUpdateHandler();
}

UISwipeActionsConfigurationRef LVBrowserBookmarksViewController::tableViewTrailingSwipeActionsConfigurationForRowAtIndexPath(
    UITableView&, NSIndexPath ip) {
    std::weak_ptr<UIViewController> self = weak_from_this();
    long row = ip.row;
    auto action = UIContextualAction::contextualActionWithStyle(
        UIContextualActionStyle::Destructive, "",
        [self, row](UIContextualAction&, UIView&, UIContextualAction::Completion done) {
            // The row was fixed when the swipe was built; deleteRow checks it against the list as
            // it is now. The completion is called even if the controller is gone, so that the
            // swipe can finish.
            if (auto me = std::static_pointer_cast<LVBrowserBookmarksViewController>(self.lock())) me->deleteRow(row);
            if (done) done(true);
        });
    action->image = UIImage::systemImageNamed("delete.left.fill");
    return UISwipeActionsConfiguration::configurationWithActions({action});
}

void LVBrowserBookmarksViewController::onBtnClear(UIResponder*) {
    if (selectionItems) selectionItems->clear();
    tableView().reloadData();
    if (didUpdateHandler) didUpdateHandler();
    if (btnClear_) btnClear_->enabled = false;
    if (PopupController* popup = PopupController::popupOf(this)) popup->view().setNeedsLayout();
}

void LVBrowserBookmarksViewController::backgroundViewDidTap(UIResponder*) { close({}); }
