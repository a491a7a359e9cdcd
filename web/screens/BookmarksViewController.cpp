/*
 * Shows the bookmark list as an editable table and hands the address of a tapped row to its
 * opener. Adding, deleting and moving rows change the shared array behind `bookmarks_` in place,
 * so the holder of that array sees each edit without a callback. The opener sets `currentUrl`,
 * `currentTitle` and `firstOneAsHomepage` before the screen appears, since the bar and the rows
 * are built from them. A tap stores `selectedUrl`, runs the handler and then dismisses; the done
 * item dismisses without running the handler.
 */
#include "web/screens/BookmarksViewController.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIContextualAction.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITextField.h"
#include "shell/LVUIStyle.h"
#include "web/screens/WebBookmarks.h"

namespace lv {

BookmarksViewController::BookmarksViewController(std::shared_ptr<Array> bookmarks, Handler handler)
    : UITableViewController(UITableViewStyle::Plain), bookmarks_(std::move(bookmarks)), handler_(std::move(handler)) {
    // A null list becomes an empty one, so the other methods can dereference `bookmarks_`
    // unchecked. Edits then stay within this screen.
    if (!bookmarks_) bookmarks_ = std::make_shared<Array>();
}

void BookmarksViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    // A fifteenth of the screen's height, but at least 50, cut to a whole number: a height of 900
    // gives 60, while 600 gives 40 and is raised to 50.
    cellHeight_ = long(std::max(UIScreen::mainScreen().bounds().height() / 15, 50.0));
    UITableView& table = tableView();
    table.dragInteractionEnabled = true;
    table.dragDelegate = this;
    table.dropDelegate = this;
    // The controller owns both bar items and they own their handlers, so a strong capture would
    // form a cycle and keep the screen alive for good.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<BookmarksViewController>(weak.lock()); };
    btnAdd_ = UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Add, [self](UIBarButtonItem&) {
        if (auto me = self()) me->onBtnAdd(nullptr);
    });
    btnAdd_->accessibilityIdentifier = "bookmarks.add";
    btnDone_ = UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Done, [self](UIBarButtonItem&) {
        if (auto me = self()) me->onBtnCancel(nullptr);
    });
    btnDone_->accessibilityIdentifier = "bookmarks.done";
    navigationItem()->setLeftBarButtonItem(btnAdd_);
    navigationItem()->setRightBarButtonItem(btnDone_);
    if (auto tracker = Analytics::sharedInstance().defaultTracker()) tracker->sendScreenView("WEB_BOOKMARKS");
}

void BookmarksViewController::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    // Nothing to offer: the page is a bookmark already, or has no title.
    if (!currentUrl || !currentTitle) navigationItem()->setLeftBarButtonItem(nullptr);
}

long BookmarksViewController::tableViewNumberOfRowsInSection(UITableView&, long) { return long(bookmarks_->size()); }

// A row outside the list still yields a styled cell, only without new text, because the table must
// be given a cell in any case.
UITableViewCellRef BookmarksViewController::tableViewCellForRowAtIndexPath(UITableView& table, NSIndexPath ip) {
    UITableViewCellRef cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, kCellIdentifier);
    LVUIStyle::initTableCellStyle(*cell);
    if (ip.row >= 0 && ip.row < long(bookmarks_->size())) {
        const Dictionary& b = (*bookmarks_)[std::size_t(ip.row)].asDictionary();
        cell->textLabel().setText(b.stringForKey("title"));
        if (UILabel* detail = cell->detailTextLabel()) detail->setText(b.stringForKey("url"));
    }
    // The icon depends on the position and not on the bookmark, so any change of row 0 needs a
    // reload to put the house on the right row. With a cell height of 50 the symbol is 20 points.
    const char* symbol = ip.row == 0 && firstOneAsHomepage ? "house" : "book";
    cell->imageView().setImage(UIImage::systemImageNamed(
        symbol, UIImageSymbolConfiguration::configurationWithPointSize(0.4 * double(cellHeight_),
                                                                       UIImageSymbolWeight::Light)));
    cell->imageView().setTintColor(LVUIStyle::color("Color.MainApp"));
    return cell;
}

// `selectedUrl` is set before the handler runs, because the handler gets only this controller and
// reads the choice from it.
void BookmarksViewController::tableViewDidSelectRowAtIndexPath(UITableView&, NSIndexPath ip) {
    if (ip.row < 0 || ip.row >= long(bookmarks_->size())) return;
    selectedUrl = (*bookmarks_)[std::size_t(ip.row)].asDictionary().stringForKey("url");
    if (handler_) handler_(*this);
    dismissViewControllerAnimated(true);
}

void BookmarksViewController::onBtnAdd(UIResponder*) {
    auto alert = UIAlertController::alertControllerWithTitle("", NSLocalizedString("WEB_ADD_BOOKMARK"),
                                                             UIAlertControllerStyle::Alert);
    // Copies, so the alert's fields don't depend on the two members afterwards. A missing title or
    // address gives an empty field.
    const std::string title = currentTitle.value_or(""), url = currentUrl.value_or("");
    alert->addTextFieldWithConfigurationHandler([title](UITextField& f) {
        f.placeholder = "Title";
        f.setText(title);
    });
    alert->addTextFieldWithConfigurationHandler([url](UITextField& f) {
        f.placeholder = "URL";
        f.setText(url);
    });
    // The alert owns its actions, so the OK handler holds the alert weakly; a strong pointer would
    // keep the two alive through each other.
    std::weak_ptr<UIAlertController> weakAlert = alert;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel, {}));
    alert->addAction(UIAlertAction::actionWithTitle(
        NSLocalizedString("OK"), UIAlertActionStyle::Default, [weakAlert, weak](UIAlertAction&) {
            auto a = weakAlert.lock();
            auto me = std::static_pointer_cast<BookmarksViewController>(weak.lock());
            // The fields are read by position, title first and address second, in the order they
            // were added above.
            if (!a || !me || a->textFields().size() < 2) return;
            const std::string t = a->textFields()[0]->text(), u = a->textFields()[1]->text();
            // Both parts are required: if either is empty, nothing is added and the list stays as
            // it was.
            if (t.empty() || u.empty()) return;
            me->bookmarks_->push_back(WebBookmarks::bookmark(t, u));
            me->tableView().reloadData();
        }));
    presentViewController(alert, true);
}

// In editing mode the first press only ends editing and a second one closes the screen. Clearing
// `selectedUrl` marks that nothing was chosen.
void BookmarksViewController::onBtnCancel(UIResponder*) {
    if (tableView().isEditing()) {
        tableView().setEditing(false, true);
        return;
    }
    selectedUrl.clear();
    dismissViewControllerAnimated(true);
}

// The range check matters because the swipe action passes a row number remembered from when its
// configuration was made, and the list may have become shorter since.
void BookmarksViewController::deleteRow(long row) {
    if (row < 0 || row >= long(bookmarks_->size())) return;
    bookmarks_->erase(bookmarks_->begin() + row);
    tableView().reloadData();
}

UISwipeActionsConfigurationRef BookmarksViewController::tableViewTrailingSwipeActionsConfigurationForRowAtIndexPath(
    UITableView&, NSIndexPath ip) {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Only the number is kept, not the bookmark. `done` is called even if the controller is gone,
    // so that the swipe is always concluded.
    const long row = ip.row;
    auto action = UIContextualAction::contextualActionWithStyle(
        UIContextualActionStyle::Destructive, "",
        [weak, row](UIContextualAction&, UIView&, UIContextualAction::Completion done) {
            if (auto me = std::static_pointer_cast<BookmarksViewController>(weak.lock())) me->deleteRow(row);
            if (done) done(true);
        });
    action->image = UIImage::systemImageNamed("delete.left.fill");
    return UISwipeActionsConfiguration::configurationWithActions({action});
}

// `to.row` counts positions in the list after the row was taken out. With A B C D, moving row 0 to
// row 2 first leaves B C D and then gives B C A D. The value is copied before the erase, which
// would destroy it, and the clamp lets a row land at the very end.
void BookmarksViewController::tableViewMoveRowAtIndexPath(UITableView&, NSIndexPath from, NSIndexPath to) {
    const long n = long(bookmarks_->size());
    if (from.row < 0 || from.row >= n) return;
    Value moved = (*bookmarks_)[std::size_t(from.row)];
    bookmarks_->erase(bookmarks_->begin() + from.row);
    const long at = std::clamp(to.row, 0L, long(bookmarks_->size()));
    bookmarks_->insert(bookmarks_->begin() + at, std::move(moved));
}

void BookmarksViewController::tableViewPerformDropWithCoordinator(UITableView& table, UITableViewDropCoordinator&) {
    // The table moved the row already; the house follows row 0.
    table.reloadData();
}

// The item carries no data, since the reorder works on row positions alone. It must still be
// there: an empty vector would mean that no drag starts.
std::vector<UIDragItemRef> BookmarksViewController::tableViewItemsForBeginningDragSession(UITableView&, UIDragSession&,
                                                                                         NSIndexPath) {
    return {std::make_shared<UIDragItem>()};
}

// Only a drag begun in this app has a local session and is accepted, as a move between rows;
// content dragged in from elsewhere is refused.
UITableViewDropProposal BookmarksViewController::tableViewDropSessionDidUpdate(UITableView&, UIDropSession& session,
                                                                                std::optional<NSIndexPath>) {
    if (session.localDragSession())
        return {UIDropOperation::Move, UITableViewDropIntent::InsertAtDestinationIndexPath};
    return {UIDropOperation::Cancel, UITableViewDropIntent::Unspecified};
}

} // namespace lv
