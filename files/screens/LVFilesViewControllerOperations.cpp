// The commands behind the file list's menus, toolbar and swipe actions: new
// folder, rename, copy, cut and paste through the clipboard every list
// shares, delete, moving rows into folders by drag and drop, importing,
// sharing, opening the folder on the desktop and the WiFi transfer popup.
//
// Typed names are one entry of the folder or nothing: a text with "/" or NUL,
// or "." or "..", is refused like a name that is taken. Moves and copies
// never replace an entry (FileManager).
#include <sys/stat.h>

#include <algorithm>

#include "files/screens/LVDocumentPickerViewController.h"
#include "files/screens/LVFilesViewController.h"
#include "files/screens/LVUploadViewController.h"
#include "platform/ui/PopupController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/FileURL.h"
#include "platform/ui/StatusBarNotice.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITextField.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"
#include "shell/UIStoryboardLumivo.h"

using namespace lv;

namespace {

constexpr const char* kTag = "Files";

// "/a/b.jpg" gives "b.jpg"; a path ending in "/" gives an empty string.
std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "photo.jpg" -> "jpg"; a leading dot is a hidden name, not an extension.
std::string extensionOf(const std::string& name) {
    // The last dot counts, so "a.tar.gz" gives "gz". "name." gives nothing, since no text follows
    // its dot.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
    return name.substr(dot + 1);
}

std::string withoutExtension(const std::string& name) {
    const std::string ext = extensionOf(name);
    // The extra 1 is the dot: "photo.jpg" has 9 characters, and 9 - 3 - 1 leaves the 5 of "photo".
    return ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
}

// stat follows links, so a link to a folder counts as a folder; a missing path is simply not one.
bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so a broken link still counts as taking its name.
bool entryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// An alert with one text field, "Cancel" and "OK"; `ok` gets the text.
// The field's text is selected, so that what is typed first replaces it.
std::shared_ptr<UIAlertController> textAlert(const std::string& messageKey, const std::string& text,
                                             std::function<void(const std::string&)> ok) {
    auto alert = UIAlertController::alertControllerWithTitle("", NSLocalizedString(messageKey),
                                                             UIAlertControllerStyle::Alert);
    alert->addTextFieldWithConfigurationHandler([text](UITextField& field) {
        field.setText(text);
        field.selectAll();
    });
    // The alert owns its actions; a strong pointer to the alert inside one of them would form a
    // cycle and keep both in memory.
    std::weak_ptr<UIAlertController> weak = alert;
    alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel, {}));
    alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Default,
                                                    [weak, ok = std::move(ok)](UIAlertAction&) {
                                                        auto a = weak.lock();
                                                        if (!a || a->textFields().empty()) return;
                                                        ok(a->textFields().front()->text());
                                                    }));
    return alert;
}

} // namespace

// One value for the whole process, returned by reference so that lists can fill and reset it in
// place. Without a value there is nothing to paste. It holds paths and a mode, not file contents,
// so a file changed before the paste is pasted as it is then.
std::optional<Dictionary>& LVFilesViewController::FilesClipboard() {
    static std::optional<Dictionary> clipboard;
    return clipboard;
}

// ---- new folder and rename ----

void LVFilesViewController::onBtnNewFolder() {
    std::weak_ptr<const void> alive = static_cast<UITableViewDataSource*>(this)->livenessToken();
    auto alert = textAlert("FILE_NEW_FOLDER", "", [this, alive](const std::string& text) {
        if (!alive.lock()) return;
        // A refused name, like a failed creation below, ends the command quietly and leaves the
        // list as it was.
        if (!FileManager::isSingleComponentName(text)) return;
        const std::string folder = fullPath(text);
        if (!FileManager::createDirectory(folder)) return;
        // The order matters: the new folder is in files_ only after the reload, and selectFile()
        // finds nothing before that.
        setIsEditing(false);
        reloadFiles();
        selectFile(folder);
    });
    presentViewController(alert, true);
}

void LVFilesViewController::renameFile(long row) {
    if (!files_ || row < 0 || row >= long(files_->size())) return;
    const std::string oldName = (*files_)[std::size_t(row)];
    // A folder's name is offered whole, since a dot in it is part of the name: "v1.2" would
    // otherwise be offered as "v1". For a file the extension is left out and put back later.
    const bool folder = isDirectory(fullPath(oldName));
    std::weak_ptr<const void> alive = static_cast<UITableViewDataSource*>(this)->livenessToken();
    auto alert = textAlert("FILE_RENAME", folder ? oldName : withoutExtension(oldName),
                           [this, alive, row, oldName, folder](const std::string& text) {
                               if (!alive.lock()) return;
                               // The list may have changed while the alert was open. The rename
                               // goes on only if the row still holds the old name, or another
                               // entry would be renamed.
                               if (!files_ || row >= long(files_->size()) ||
                                   (*files_)[std::size_t(row)] != oldName)
                                   return;
                               const std::string from = fullPath(oldName);
                               if (text.empty() || !entryExists(from)) return;
                               std::string name = text;
                               const std::string ext = extensionOf(oldName);
                               // With "photo.jpg", typing "beach" gives "beach.jpg", while typing
                               // "beach.png" is kept as it is. A file without an extension gains
                               // none.
                               if (!folder && !ext.empty() && extensionOf(text).empty()) name += "." + ext;
                               // Must come before the check for a taken name, because the
                               // unchanged name exists and would be reported as a clash.
                               if (name == oldName) {
                                   LVHelper::mediumVibrate();
                                   return;
                               }
                               // A name that would leave the folder ("/", "..") is refused.
                               const bool allowed = FileManager::isSingleComponentName(name);
                               // The name is checked first, so a refused one is not looked up on
                               // the disk, and the flag then picks the message.
                               if (!allowed || entryExists(fullPath(name))) {
                                   StatusBarNotice::show(
                                       NSLocalizedString(allowed ? "File already exists!" : "FILE_NAME_NOT_ALLOWED"),
                                       StatusBarNoticeStyle::Error, 2);
                                   LVHelper::mediumVibrate();
                                   return;
                               }
                               // The disk comes first: if the move fails, the list still shows the
                               // old name. After it the entry is replaced in place, so the row
                               // keeps its position until the list is next read.
                               if (!FileManager::moveItem(from, fullPath(name))) return;
                               (*files_)[std::size_t(row)] = name;
                               tableView().reloadRowsAtIndexPaths({NSIndexPath::indexPathForRow(row, 0)},
                                                                  UITableViewRowAnimation::None);
                           });
    presentViewController(alert, true);
    // The whole text is selected once the alert shows.
    std::weak_ptr<UIAlertController> weak = alert;
    // This second selection waits 0.1 seconds because the first is made while the field is being
    // set up. The alert may be closed by then, hence the weak pointer.
    RunLoop::main().schedule(
        seconds(0.1),
        [weak] {
            if (auto a = weak.lock(); a && !a->textFields().empty()) a->textFields().front()->selectAll();
        },
        this);
}

// ---- copy, cut, paste ----

namespace {
// The mode is itself the key that is set to true. onPasteFiles() asks for "cut" alone, so a
// clipboard without that key is pasted as a copy.
void takeSelection(LVFilesViewController& list, const char* mode) {
    // With nothing selected, the clipboard keeps what it held before.
    if (list.selectedFiles.empty()) return;
    Array files;
    // Full paths are stored because the paste runs in another list, whose fullPath() would put the
    // names into the wrong folder.
    for (const auto& name : list.selectedFiles) files.push_back(Value(list.fullPath(name)));
    Dictionary clip;
    clip.set("path", Value(list.path()));
    clip.set(mode, Value(true));
    clip.set("files", Value(std::move(files)));
    LVFilesViewController::FilesClipboard() = std::move(clip);
    list.setIsEditing(false);
}
} // namespace

void LVFilesViewController::onBtnCopy() { takeSelection(*this, "copy"); }

void LVFilesViewController::onBtnCut() { takeSelection(*this, "cut"); }

void LVFilesViewController::onPasteFiles() {
    auto& clipboard = FilesClipboard();
    if (!clipboard) return;
    // A copy, because the shared clipboard is reset further down while the source path is still
    // needed to find the lists to reload.
    const Dictionary clip = *clipboard;
    const bool cut = clip.boolForKey("cut");
    long done = 0;
    std::string firstName;
    for (const Value& v : clip.arrayForKey("files")) {
        if (!v.isString()) continue;
        const std::string& source = v.asString();
        const std::string name = lastComponent(source);
        // Remembered whether or not this entry can be pasted; it serves just to scroll at the end.
        if (firstName.empty()) firstName = name;
        const std::string target = fullPath(name);
        // Cutting "/a/b" and pasting into "/a" gives the target "/a/b", the same entry; pasting
        // into "/a/b" gives "/a/b/b", inside the source. Both are skipped and not counted.
        if (cut) {
            // Already here, or a folder that would move into itself.
            if (FileManager::isSameOrInside(target, source)) continue;
            if (FileManager::moveItem(source, target)) ++done;
        } else if (FileManager::copyItem(source, target)) {
            ++done;
        }
    }
    // If nothing was pasted the clipboard stays, so the user can try again in another folder. A
    // single success is enough to empty it, after a copy as well as a cut.
    if (done == 0) return;
    clipboard.reset();
    if (cut) {
        // Lists further down the stack may still show the entries that were moved away. This list
        // is left out, since it is reloaded below in either mode.
        if (UINavigationController* nav = navigationController())
            for (const auto& vc : nav->viewControllers()) {
                auto* list = dynamic_cast<LVFilesViewController*>(vc.get());
                if (list && list != this && list->path() == clip.stringForKey("path")) list->reloadFiles();
            }
    }
    setIsEditing(false);
    reloadFiles();
    updateMenuItems();
    // Looked up after the reload, because the pasted entries have no rows before it.
    if (auto ip = getFileIndexPath(fullPath(firstName)))
        tableView().scrollToRowAtIndexPath(*ip, UITableViewScrollPosition::Middle, true);
}

// ---- delete ----

void LVFilesViewController::onBtnDelete() {
    if (selectedFiles.empty() || !files_) return;
    std::vector<NSIndexPath> rows;
    std::vector<std::string> removed;
    for (const auto& name : selectedFiles) {
        auto it = std::find(files_->begin(), files_->end(), name);
        if (it == files_->end()) continue;
        // An entry that cannot be removed keeps its name and its row; the others are still
        // deleted.
        if (!FileManager::removeItem(fullPath(name))) continue;
        // In [a, b, c, d] with b and d selected, the rows are 1 and 3. Had b been erased at once,
        // d would be recorded as row 2, which is not its place in the table.
        rows.push_back(NSIndexPath::indexPathForRow(long(it - files_->begin()), 0));
        removed.push_back(name);
    }
    // Rows go by their places before the deletion, so the names leave after.
    for (const auto& name : removed) files_->erase(std::find(files_->begin(), files_->end(), name));
    // The names have left files_ by now, so the table's remaining rows agree with the data it is
    // shown from.
    if (!rows.empty()) tableView().deleteRowsAtIndexPaths(rows, UITableViewRowAnimation::Bottom);
    selectedFiles.clear();
    setIsEditing(false);
    onNumberOfFilesChanged(true);
}

void LVFilesViewController::deleteFile(long row) {
    if (!files_ || row < 0 || row >= long(files_->size())) return;
    // The disk comes first here too: a failed removal leaves both list and table untouched.
    if (!FileManager::removeItem(fullPath((*files_)[std::size_t(row)]))) return;
    // Rows after the deleted one move up by one, so a remembered index could point at another
    // file; -1 is no row.
    selectedFileIndex_ = -1;
    // The data changes before the table is told, as the row count must already be the new one when
    // the table removes the row.
    files_->erase(files_->begin() + row);
    tableView().deleteRowsAtIndexPaths({NSIndexPath::indexPathForRow(row, 0)}, UITableViewRowAnimation::Automatic);
    onNumberOfFilesChanged(true);
}

// ---- drag and drop inside the list ----

class LVFilesViewController::DragDrop : public UITableViewDragDelegate, public UITableViewDropDelegate {
public:
    explicit DragDrop(LVFilesViewController& list) : list_(list) {}

    std::vector<UIDragItemRef> tableViewItemsForBeginningDragSession(UITableView&, UIDragSession&,
                                                                     NSIndexPath ip) override {
        const auto& files = list_.files();
        // Returning no items means that no drag starts.
        if (!files || ip.row < 0 || ip.row >= long(files->size())) return {};
        const std::string full = list_.fullPath((*files)[std::size_t(ip.row)]);
        // A locked folder cannot be dragged away while the locks are in force; after a successful
        // fingerprint check it can.
        if (list_.isFolderLocked(full) && LVDataCenter::sharedInstance().isFilesLocked()) return {};
        auto item = std::make_shared<UIDragItem>();
        item->localObject = ip.row;
        return {item};
    }

    UITableViewDropProposal tableViewDropSessionDidUpdate(UITableView&, UIDropSession& session,
                                                          std::optional<NSIndexPath> destination) override {
        const auto& files = list_.files();
        // Accepts a drag that began in this application and hovers over a folder's row. The
        // destination can be missing or lie beyond the last row, so it is checked before it is
        // used as an index.
        if (session.localDragSession() && destination && files && destination->row >= 0 &&
            destination->row < long(files->size()) &&
            isDirectory(list_.fullPath((*files)[std::size_t(destination->row)])))
            return {UIDropOperation::Move, UITableViewDropIntent::InsertIntoDestinationIndexPath};
        return {UIDropOperation::Cancel, UITableViewDropIntent::Unspecified};
    }

    void tableViewPerformDropWithCoordinator(UITableView&, UITableViewDropCoordinator& coordinator) override {
        const auto& files = list_.files();
        if (!files || !coordinator.destinationIndexPath) return;
        const long dest = coordinator.destinationIndexPath->row;
        if (dest < 0 || dest >= long(files->size())) return;
        const std::string folder = list_.fullPath((*files)[std::size_t(dest)]);
        // Names are gathered before anything moves, because files refers to the list's own vector
        // and the reload below changes it.
        std::vector<std::string> names;
        for (const auto& item : coordinator.items) {
            // An item without a source row did not come from this table and is left alone.
            if (!item.sourceIndexPath) continue;
            const long row = item.sourceIndexPath->row;
            // The row of the target folder is passed over, so a folder is not moved into itself.
            if (row >= 0 && row < long(files->size()) && row != dest) names.push_back((*files)[std::size_t(row)]);
        }
        long moved = 0;
        // An entry whose name is taken in the folder stays where it is and is not counted.
        for (const auto& name : names)
            if (FileManager::moveItem(list_.fullPath(name), folder + "/" + name)) ++moved;
        // One moved entry is enough to read the list again; if none moved, the list is still right
        // and a vibration reports the failure.
        if (moved > 0) {
            list_.reloadFiles();
            list_.setIsEditing(false);
        } else {
            LVHelper::mediumVibrate();
        }
    }

private:
    // A plain reference, since the list owns this object through dragDrop_; a shared pointer back
    // would keep both alive.
    LVFilesViewController& list_;
};

// ---- import ----

class LVFilesViewController::Picker : public UIDocumentPickerDelegate {
public:
    explicit Picker(LVFilesViewController& list) : list_(list) {}
    void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&,
                                              const std::vector<std::string>& urls) override {
        for (const auto& url : urls) {
            // A URL that gives no file path is passed over, and the remaining ones are still
            // imported.
            auto path = FileURL::path(url);
            if (!path) continue;
            // A taken name leaves the copy where the picker put it.
            const std::string name = lastComponent(*path);
            if (!FileManager::moveItem(*path, list_.fullPath(name)))
                Log::info(kTag, "import of %s skipped: the name is taken", name.c_str());
        }
        // Runs once after the loop, so several imported files cost a single reading of the folder.
        list_.reloadFiles();
    }

private:
    // As in DragDrop, the list owns this object through picker_, so the reference does not own it.
    LVFilesViewController& list_;
};

// Must run before onPickFiles(), which hands out picker_. The table and the picker receive plain
// pointers, and the two shared members keep the objects behind them alive.
void LVFilesViewController::setUpFileOperations() {
    dragDrop_ = std::make_shared<DragDrop>(*this);
    picker_ = std::make_shared<Picker>(*this);
    tableView().dragDelegate = dragDrop_.get();
    tableView().dropDelegate = dragDrop_.get();
}

void LVFilesViewController::onPickFiles() {
    setIsEditing(false);
    auto picker = std::make_shared<LVDocumentPickerViewController>(
        std::vector<std::string>{UTTypeImage, UTTypeMovie, UTTypeAudio}, true);
    picker->delegate = picker_.get();
    picker->allowsMultipleSelection = true;
    picker->shouldShowFileExtension = true;
    presentViewController(picker, true);
}

// ---- share, the desktop's file manager, WiFi transfer ----

void LVFilesViewController::onBtnShare(UIView* sender) {
    if (selectedFiles.empty()) return;
    // While editing, the whole selection goes to an activity sheet. Otherwise the first selected
    // entry alone is offered, through a document controller placed at its row.
    if (isEditing_) {
        std::vector<UIActivityItem> items;
        for (const auto& name : selectedFiles) items.push_back(UIActivityItem::withURL(FileURL::fileURLWithPath(fullPath(name))));
        auto sheet = std::make_shared<UIActivityViewController>(std::move(items));
        std::weak_ptr<const void> alive = static_cast<UITableViewDataSource*>(this)->livenessToken();
        sheet->completionWithItemsHandler = [this, alive](const std::string& type, bool completed,
                                                          const std::optional<Error>&) {
            // Editing ends only after a completed activity; if the sheet is cancelled, the
            // selection stays for another try.
            if (alive.lock() && !type.empty() && completed) setIsEditing(false);
        };
        // On an iPad the sheet appears as a popover and needs a place to point at: the sender,
        // else the share anchor, else the whole view.
        if (UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad) {
            UIView* anchor = sender ? sender : btnShareAnchor.get();
            auto& popover = sheet->popoverPresentationController();
            popover.sourceView = anchor ? anchor : &view();
            if (anchor) popover.sourceRect = anchor->bounds();
        }
        presentViewController(sheet, true);
        return;
    }
    const std::string name = selectedFiles.front();
    std::string file = fullPath(name);
    // An entry outside the sharing folder is shared as a copy in the cache folder; one inside it
    // is shared directly.
    if (!FileManager::isSameOrInside(path_, sharingFolder_)) {
        const std::string copy = LVDataCenter::ourCachePath() + "/" + name;
        // copyItem() does not replace an entry, so a copy left from an earlier share of the same
        // name has to go first.
        FileManager::removeItem(copy);
        if (!FileManager::copyItem(file, copy)) {
            Log::warning(kTag, "cannot copy %s for sharing", name.c_str());
            return;
        }
        file = copy;
    }
    // Kept in a member because the controller must stay alive while its menu is on screen; a local
    // one would be destroyed on return.
    docController = UIDocumentInteractionController::interactionControllerWithURL(FileURL::fileURLWithPath(file));
    CGRect rect{};
    // Uses the name in this folder rather than file, which may now point to the cache copy and
    // would match no row. If the row is not found, the rectangle stays zero.
    if (auto ip = getFileIndexPath(fullPath(name))) rect = tableView().rectForRowAtIndexPath(*ip);
    docController->presentOptionsMenuFromRect(rect, tableView(), true);
}

void LVFilesViewController::openFilesApp() {
    UIApplication::sharedApplication().openURL(FileURL::fileURLWithPath(path_));
}

void LVFilesViewController::onUploadFiles() {
    setIsEditing(false);
    // Without a popup there is nothing to style, so the corner radius is set only when one is
    // returned.
    if (auto popup = LVUploadViewController::presentInPopup(*this, true)) popup->view().layer().cornerRadius = 4;
}
