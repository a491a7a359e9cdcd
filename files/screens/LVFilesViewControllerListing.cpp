// The file list's entries: reading the folder, the locked folders, the empty
// label and the footer's count.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "files/screens/LVFilesViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UINavigationController.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"

using namespace lv;

namespace {

// stat follows links, so a link whose target is gone counts as not existing, and so does a path
// that cannot be examined.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Compares byte by byte. Equal lengths are required first, which keeps b[i] in range, and the
// casts matter because tolower is undefined for the negative values a plain char can have in a
// non-ASCII name.
bool equalsIgnoringCase(const std::string& a, const char* b) {
    std::string::size_type n = std::char_traits<char>::length(b);
    if (a.size() != n) return false;
    for (std::string::size_type i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// With the documents folder at "/d/Documents", "/d/Documents/Music/a.mp3" gives "/Music/a.mp3" and
// the folder itself gives "". A path outside it comes back whole.
std::string LVFilesViewController::relativePath(const std::string& full) {
    const std::string docs = LVDataCenter::docPath();
    if (full.compare(0, docs.size(), docs) == 0) return full.substr(docs.size());
    return full;
}

// The number is put in by search and replace, so a translation is never run as a printf format;
// one without "%d" is shown as it stands. Zero gives the plural, "0 items".
std::string LVFilesViewController::itemsText(long count) {
    if (count == 1) return NSLocalizedString("1 item");
    std::string format = NSLocalizedString("%d items");
    std::string::size_type at = format.find("%d");
    if (at == std::string::npos) return format;
    return format.replace(at, 2, std::to_string(count));
}

void LVFilesViewController::loadFilesInPath() {
    // A loaded list is kept even if the disk has changed; reloadFiles resets files_ first to force
    // a new read.
    if (files_) return;
    auto names = LVDataCenter::getContentsOfFolder(path_, false, true);
    // Set before the check on `names`, so a folder that cannot be read counts as loaded and empty.
    // reloadFiles depends on this when it dereferences files_.
    files_ = std::vector<std::string>();
    mediaFilesCount_ = 0;
    if (!names) return;
    for (auto& name : *names) {
        // An entry whose target is gone (a link to an unmounted drive or a
        // share that is away) stays on disk and out of the list: it lists
        // again once its target is back.
        const std::string full = fullPath(name);
        if (!exists(full)) continue;
        // Hidden only at level 0 and only as a folder; a plain file called "inbox" is listed.
        if (dirLevel_ == 0 && equalsIgnoringCase(name, "Inbox") && isDirectory(full)) continue;
        if (LVHelper::getFileTypeByName(name) != MediaType::None) ++mediaFilesCount_;
        // The move empties `name`, so every test that reads it has to stay above this line.
        files_->push_back(std::move(name));
    }
    if (dirLevel_ == 0) {
        auto sharing = std::find(files_->begin(), files_->end(), kSharingName);
        // Moves "Sharing" to the top and keeps the others in order: A, B, Sharing, T becomes
        // Sharing, A, B, T. A swap would put A behind B.
        if (sharing != files_->end()) std::rotate(files_->begin(), sharing, sharing + 1);
    }
}

// The selected row is forgotten because row numbers may mean other files after the read. The table
// is reloaded before the count is compared, so a rename, which leaves the count equal, still shows
// but does not reach the parent list.
void LVFilesViewController::reloadFiles() {
    selectedFileIndex_ = -1;
    selectedFileType_ = MediaType::None;
    const long before = files_ ? long(files_->size()) : 0;
    files_.reset();
    loadFilesInPath();
    if (isViewLoaded()) {
        tableView().reloadData();
        if (UIRefreshControl* refresh = refreshControl()) refresh->endRefreshing();
    }
    if (long(files_->size()) != before) onNumberOfFilesChanged(true);
}

void LVFilesViewController::getLockedFolders() {
    UserDefaults& defaults = UserDefaults::standard();
    lockedFolders_.clear();
    bool pruned = false;
    const std::string docs = LVDataCenter::docPath();
    for (const Value& v : defaults.arrayForKey(kLockedFoldersKey)) {
        // A value that is not a string is skipped without setting `pruned`, so it alone causes no
        // write; it disappears from the defaults when a missing folder does.
        if (!v.isString()) continue;
        if (isDirectory(docs + v.asString())) lockedFolders_.push_back(v.asString());
        else pruned = true;
    }
    if (!pruned) return;
    Array list;
    for (const auto& f : lockedFolders_) list.push_back(Value(f));
    defaults.setObject(Value(std::move(list)), kLockedFoldersKey);
    defaults.synchronize();
}

// Looks for an exact match of the relative path, with its leading slash, in the list held in
// memory; the defaults are not read again here.
bool LVFilesViewController::isFolderLocked(const std::string& absolutePath) const {
    const std::string docs = LVDataCenter::docPath();
    if (absolutePath.compare(0, docs.size(), docs) != 0) return false;
    const std::string rel = absolutePath.substr(docs.size());
    return std::find(lockedFolders_.begin(), lockedFolders_.end(), rel) != lockedFolders_.end();
}

// Starts at 1 because the bottom screen has nothing below it. Gives nullptr outside a navigation
// stack or when the screen below is of another class.
LVFilesViewController* LVFilesViewController::parentList() const {
    UINavigationController* nav = navigationController();
    if (!nav) return nullptr;
    auto stack = nav->viewControllers();
    for (std::size_t i = 1; i < stack.size(); ++i)
        if (stack[i].get() == this) return dynamic_cast<LVFilesViewController*>(stack[i - 1].get());
    return nullptr;
}

void LVFilesViewController::onNumberOfFilesChanged(bool reloadParent) {
    if (!isViewLoaded()) return;
    const long count = files_ ? long(files_->size()) : 0;
    if (lblEmpty) {
        const bool show = count == 0;
        lblEmpty->setHidden(!show);
        // The menus are rebuilt only when the list becomes empty or stops being empty: 0 to 1 does
        // it, 4 to 5 does not.
        if (show != emptyShown_) {
            emptyShown_ = show;
            updateMenuItems();
        }
    }
    if (lblFooter) {
        if (count > 0) {
            lblFooter->setText(itemsText(count));
            lblFooter->setHidden(false);
            applyFooterHeight();
        } else {
            lblFooter->setHidden(true);
            lblFooter->setText("");
        }
    }
    if (reloadParent && dirLevel_ > 0)
        if (LVFilesViewController* parent = parentList()) parent->reloadFiles();
}

void LVFilesViewController::applyFooterHeight() {
    if (!footerView) return;
    UITableView& table = tableView();
    const long rows = files_ ? long(files_->size()) : 0;
    const UIEdgeInsets inset = table.adjustedContentInset();
    const double visible = table.bounds().height() - inset.top - inset.bottom;
    // The footer fills what the rows leave free. With 600 visible and rows of 60, 5 rows leave
    // 300; 20 rows would give -600, so the minimum applies.
    const double height = std::max(visible - double(rows) * rowHeight(), footerMinHeight());
    const double width = table.bounds().width();
    CGRect f = footerView->frame();
    // Setting the footer makes the table lay out again, so an unchanged size must end here.
    // footerHeight_ starts at -1, which lets the first call through.
    if (height == footerHeight_ && f.width() == width) return;
    footerHeight_ = height;
    f.size.height = height;
    f.size.width = width;
    footerView->setFrame(f);
    if (btnFooter) btnFooter->setFrame(footerView->bounds());
    if (lblFooter) lblFooter->setFrame({0, height - 50, f.width(), 50});
    // Assigned again although it is the same view, because a table does not take up a changed
    // footer frame by itself.
    table.setTableFooterView(footerView);
}

// The menus are built from the state at this moment, so this has to run after a change they depend
// on. Buttons not made yet are skipped.
void LVFilesViewController::updateMenuItems() {
    if (btnMenu) btnMenu->menu = mainMenu(true);
    if (btnFooter) btnFooter->menu = mainMenu(false);
    if (navTitleButton) navTitleButton->menu = navMenu();
}
