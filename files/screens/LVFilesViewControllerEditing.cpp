// The file list's editing (multi-selection) mode: the two bottom toolbars,
// the bar items, the tab bar and the panel while it is on, which rows may be
// selected, and check-all.
#include <algorithm>

#include "files/screens/LVFilesViewController.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBar.h"
#include "platform/ui/UITabBarController.h"
#include "server/ServerPath.h"
#include "shell/FAKIconFont.h"

using namespace lv;

// False for a row out of range or while the list is not loaded, so callers may index files_ right
// after a true result. "Sharing" is held back at level 0 only; a subfolder of that name deeper
// down can be selected.
bool LVFilesViewController::mayEditRow(long row) const {
    if (!isRow(row)) return false;
    const std::string& name = (*files_)[std::size_t(row)];
    if (dirLevel_ == 0 && name == kSharingName) return false;
    return !(rowInfo(name).isFolder && isFolderLocked(fullPath(name)));
}

// Builds the bars once; a second call returns at the guard. Two bars lie on top of each other:
// backToolbar gives the opaque ground and realToolbar, clear and added after it, carries the
// buttons. Both start hidden until applyEditing shows them.
void LVFilesViewController::makeToolbars() {
    if (backToolbar) return;
    auto item = [this](UIImage image, void (LVFilesViewController::*command)()) {
        // The closure holds a bare `this`, so each tap first checks the liveness token; a button
        // that outlives the screen then does nothing.
        std::weak_ptr<const void> alive = static_cast<UITableViewDataSource*>(this)->livenessToken();
        return UIBarButtonItem::withImage(std::move(image), UIBarButtonItemStyle::Plain,
                                          [this, alive, command](UIBarButtonItem&) {
                                              if (alive.lock()) (this->*command)();
                                          });
    };
    std::weak_ptr<const void> alive = static_cast<UITableViewDataSource*>(this)->livenessToken();
    // Share has its own closure because onBtnShare takes a sender. btnShareAnchor is read at the
    // tap, not here, so it may be set after the bars are made.
    btnShare = UIBarButtonItem::withImage(UIImage::systemImageNamed("square.and.arrow.up"), UIBarButtonItemStyle::Plain,
                                          [this, alive](UIBarButtonItem&) {
                                              if (alive.lock()) onBtnShare(btnShareAnchor.get());
                                          });
    btnCopy = item(UIImage::systemImageNamed("doc.on.doc"), &LVFilesViewController::onBtnCopy);
    // A template, so that it takes the toolbar's tint as the symbols do.
    FAKIcon scissors = FAKIconFont::iconWithIdentifier("lmv-scissors", 28);
    btnCut = item(scissors.imageWithSize({28, 28}).imageWithRenderingMode(UIImageRenderingMode::AlwaysTemplate),
                  &LVFilesViewController::onBtnCut);
    btnDelete = item(UIImage::systemImageNamed("trash"), &LVFilesViewController::onBtnDelete);
    btnNewFolder = item(UIImage::systemImageNamed("folder.badge.plus"), &LVFilesViewController::onBtnNewFolder);
    std::vector<UIBarButtonItemRef> items{UIBarButtonItem::fixedSpace(1), btnShare, UIBarButtonItem::flexibleSpace(),
                                          btnCopy, UIBarButtonItem::flexibleSpace(), btnCut,
                                          UIBarButtonItem::flexibleSpace(), btnDelete, UIBarButtonItem::flexibleSpace(),
                                          btnNewFolder, UIBarButtonItem::fixedSpace(1)};
    backToolbar = std::make_shared<UIToolbar>();
    backToolbar->setAccessibilityIdentifier("files.toolbar.back");
    // Opaque: the rows and the footer never show through the buttons.
    backToolbar->translucent = false;
    realToolbar = std::make_shared<UIToolbar>();
    realToolbar->setAccessibilityIdentifier("files.toolbar");
    realToolbar->setBackgroundColor(UIColor::clearColor());
    realToolbar->barTintColor = UIColor::clearColor();
    realToolbar->setItems(items);
    for (auto& bar : {backToolbar, realToolbar}) {
        bar->setHidden(true);
        view().addSubview(bar);
    }
}

// Puts the screen into the state `editing` asks for. The selection is emptied first in both
// directions, even before the view loads, so names picked in one session never reach the next.
void LVFilesViewController::applyEditing(bool editing) {
    selectedFiles.clear();
    if (!isViewLoaded()) return;
    makeToolbars();
    UITableView& table = tableView();
    UITabBarController* tabs = tabBarController();
    if (editing) {
        if (btnCheckAll) btnCheckAll->enabled = files_ && !files_->empty();
        table.setEditing(true, true);
        showControlPanel(false, true);
        if (controlPanel && controlPanel->toggleButtonContainer) controlPanel->toggleButtonContainer->setHidden(true);
        navigationItem()->setLeftBarButtonItem(btnCheckAll);
        navigationItem()->setRightBarButtonItem(btnDone);
        // Must come before layoutToolbars, which reads the bottom safe area: with the tab bar
        // still showing, the bars would be placed for the wrong inset.
        if (tabs) tabs->tabBar().setHidden(true);
        layoutToolbars();
        // The order of this pair matters: backToolbar comes to the front first and realToolbar
        // after it. Reversed, the opaque bar would cover the buttons.
        for (auto& bar : {backToolbar, realToolbar}) {
            bar->setHidden(false);
            view().bringSubviewToFront(bar.get());
        }
        UIEdgeInsets inset = table.contentInset();
        // Lets the last rows scroll clear of the toolbars. It is set after showControlPanel, so
        // this value is the one that stands while editing.
        inset.bottom = UIToolbar::kHeight;
        table.setContentInset(inset);
    } else {
        if (btnCheckAll) btnCheckAll->enabled = false;
        table.setEditing(false, true);
        if (controlPanel && controlPanel->toggleButtonContainer) controlPanel->toggleButtonContainer->setHidden(false);
        navigationItem()->setLeftBarButtonItem(btnNavLeft);
        navigationItem()->setRightBarButtonItem(btnMenu);
        if (tabs) tabs->tabBar().setHidden(false);
        for (auto& bar : {backToolbar, realToolbar}) bar->setHidden(true);
        UIEdgeInsets inset = table.contentInset();
        inset.bottom = 0;
        table.setContentInset(inset);
    }
    // The selection is empty here, so this only disables the buttons that need one. The clipboard
    // is kept, and files copied or cut while editing can still be pasted after leaving the mode.
    onSelectedFilesChanged();
}

void LVFilesViewController::layoutToolbars() {
    if (!backToolbar) return;
    // Down to the screen's bottom edge; the buttons stay above what the
    // view keeps free there (the home indicator), as the safe area says
    // once the tab bar is hidden.
    const CGRect b = view().bounds();
    const double bottom = view().safeAreaInsets().bottom;
    // Both bars get the same frame. For example, with a view 800 high, a bottom inset of 34 and a
    // kHeight of 44, the top is at 722 and the height is 78, which ends exactly at 800.
    for (auto& bar : {backToolbar, realToolbar})
        bar->setFrame({0, b.height() - bottom - UIToolbar::kHeight, b.width(), UIToolbar::kHeight + bottom});
}

// btnNewFolder is left out because it needs no selected rows. The items are handed to the bar
// again after the flags change, so it receives them in their new state.
void LVFilesViewController::updateToolbarItems() {
    const bool any = !selectedFiles.empty();
    for (auto& b : {btnShare, btnCopy, btnCut, btnDelete})
        if (b) b->enabled = any;
    if (realToolbar) realToolbar->setItems(realToolbar->items());
}

// Everything that changes selectedFiles ends here. A first selected row drops the clipboard, which
// all file lists share, and the menus are rebuilt because their content can depend on it. Further
// rows find no clipboard and skip the rebuild; an emptied selection leaves the clipboard alone.
void LVFilesViewController::onSelectedFilesChanged() {
    if (!selectedFiles.empty() && FilesClipboard()) {
        FilesClipboard().reset();
        updateMenuItems();
    }
    updateToolbarItems();
}

// Keeps selectedFiles in step with the table as rows are picked. Returning nullopt refuses the
// row, so a locked folder is neither highlighted nor recorded. Outside the editing mode the row
// passes unchanged and nothing is recorded.
std::optional<NSIndexPath> LVFilesViewController::tableViewWillSelectRowAtIndexPath(UITableView&,
                                                                                  NSIndexPath indexPath) {
    if (!isEditing_) return indexPath;
    if (!mayEditRow(indexPath.row)) return std::nullopt;
    const std::string& name = (*files_)[std::size_t(indexPath.row)];
    // A name is recorded once even if the table asks about the same row again; a duplicate would
    // survive the single erase on deselection and upset the count in check-all.
    if (std::find(selectedFiles.begin(), selectedFiles.end(), name) == selectedFiles.end()) {
        selectedFiles.push_back(name);
        onSelectedFilesChanged();
    }
    return indexPath;
}

// The counterpart of tableViewWillSelectRowAtIndexPath. The name is looked up by value, since
// selectedFiles follows the order of picking and not the order of the rows.
void LVFilesViewController::tableViewDidDeselectRowAtIndexPath(UITableView&, NSIndexPath indexPath) {
    if (!isEditing_ || !isRow(indexPath.row)) return;
    const std::string& name = (*files_)[std::size_t(indexPath.row)];
    auto it = std::find(selectedFiles.begin(), selectedFiles.end(), name);
    if (it == selectedFiles.end()) return;
    selectedFiles.erase(it);
    onSelectedFilesChanged();
}

// Dragging across rows starts the mode without the menu. Entering it clears selectedFiles, and the
// rows then picked are recorded one by one through tableViewWillSelectRowAtIndexPath.
void LVFilesViewController::tableViewDidBeginMultipleSelectionInteractionAtIndexPath(UITableView&, NSIndexPath) {
    setIsEditing(true);
}

void LVFilesViewController::onBtnCheckAll(UIBarButtonItem&) {
    if (!files_) return;
    // Entries with an extension, of those that may be edited at all: a
    // locked folder named "Taxes.2024" is never taken along.
    std::vector<long> rows;
    for (long r = 0; r < long(files_->size()); ++r)
        if (!ServerPath::extensionOf((*files_)[std::size_t(r)]).empty() && mayEditRow(r)) rows.push_back(r);
    UITableView& table = tableView();
    // Works as a toggle by count. With 5 eligible files and 3 of them selected, all 5 become
    // selected; with 5 selected, the next tap clears them. With no eligible row the test is 0 < 0,
    // so it takes the clearing branch.
    if (long(selectedFiles.size()) < long(rows.size())) {
        selectedFiles.clear();
        for (long r : rows) {
            table.selectRowAtIndexPath(NSIndexPath::indexPathForRow(r, 0), true, UITableViewScrollPosition::None);
            // Names are added by hand, without relying on the table to call the delegate for a
            // selection made in code. onSelectedFilesChanged then runs once at the end and not
            // once per row.
            selectedFiles.push_back((*files_)[std::size_t(r)]);
        }
    } else {
        for (const NSIndexPath& ip : table.indexPathsForSelectedRows()) table.deselectRowAtIndexPath(ip, true);
        selectedFiles.clear();
    }
    onSelectedFilesChanged();
}
