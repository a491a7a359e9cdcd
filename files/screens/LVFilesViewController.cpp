// The file list's set-up, appearing and leaving, and what it observes.
#include "files/screens/LVFilesViewController.h"

#include "files/screens/LVUploadViewController.h"
#include "files/screens/UIFilesTableCell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Utf8.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/ToastMessage.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITabBar.h"
#include "shell/LVDataCenter.h"
#include "shell/LVNavigationController.h"
#include "shell/LVUIStyle.h"
#include "shell/UIStoryboardLumivo.h"

using namespace lv;

namespace {
constexpr const char* kTag = "Files";
}

LVFilesViewController::LVFilesViewController() : UITableViewController(UITableViewStyle::Plain) {}

LVFilesViewController::LVFilesViewController(const std::string& path) : LVFilesViewController() {
    path_ = path;
    std::string::size_type slash = path.find_last_of('/');
    // The title is the last path component: "/a/b" gives "b", and a path without a slash is used
    // whole. File names are bytes that need not be UTF-8, so the text is made valid first.
    setTitle(validUtf8(slash == std::string::npos ? path : path.substr(slash + 1)));
}

// The observer's callback captures this object and the run loop knows it as a target, so both ties
// are cut before it goes. viewWillDisappear cancels the run loop entries too; this covers a
// controller destroyed without it.
LVFilesViewController::~LVFilesViewController() {
    if (uploadObserver_) NotificationCenter::defaultCenter().removeObserverToken(uploadObserver_);
    RunLoop::main().cancelTarget(this);
}

void LVFilesViewController::registerScenes() {
    LVUploadViewController::registerScene();
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, "filesView",
                                [] { return std::make_shared<LVFilesViewController>(); });
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, "navFiles", [] {
        // The tab's list is made with an empty path, which viewDidLoad takes as the documents
        // folder.
        auto nav = LVNavigationController::sceneWithRoot(std::make_shared<LVFilesViewController>());
        nav->setTabBarItem(UITabBarItem::withTitle(NSLocalizedString("BTN_TEXT_FILES"),
                                                   UIImage::systemImageNamed("folder"), UIImage()));
        return nav;
    });
}

void LVFilesViewController::loadView() {
    // The table sits in a container that fills the screen, under the empty
    // label and the control panel.
    UITableViewController::loadView();
    std::shared_ptr<UITableView> table = tableViewRef();
    // The container takes the table's starting frame and replaces it as the controller's view;
    // viewDidLayoutSubviews later fits the table to the container's bounds.
    container = std::make_shared<UIView>(table->frame());
    container->setBackgroundColor(UIColor::systemBackgroundColor());
    container->setAccessibilityIdentifier("files.container");
    container->addSubview(table);
    setView(container);
}

void LVFilesViewController::setTitle(const std::string& title) {
    UITableViewController::setTitle(title);
    // There is no button yet when the constructor sets the title.
    if (navTitleButton) navTitleButton->setTitle(title);
}

void LVFilesViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    // 1. The cast mixin, for documents.
    cast_viewDidLoad(MediaType::Files);

    // 2. "Sharing": a link to the folder shared with the application group.
    const std::string docs = LVDataCenter::docPath();
    sharingFolder_ = docs + "/" + kSharingName;
    struct stat st {};
    // lstat looks at the name itself, so a link whose target is gone counts as present and is not
    // made again. If the link cannot be made, the failure is logged and the list still loads.
    if (::lstat(sharingFolder_.c_str(), &st) != 0) {
        const std::string group = Sandbox::appGroupPath();
        Sandbox::ensureDirectory(group);
        if (::symlink(group.c_str(), sharingFolder_.c_str()) != 0)
            Log::error(kTag, "createSymbolicLinkAtPath failed: %s", std::strerror(errno));
    }

    // 3. A subfolder carries its title button; the root shows the documents folder.
    if (!path_.empty()) {
        AddNavButton();
    } else {
        // An empty path marks the root. Steps 8 and 10 test dirLevel_ again, so it has to be set
        // before them.
        path_ = docs;
        dirLevel_ = 0;
    }

    // 4. The entries, the locks and pull to refresh.
    loadFilesInPath();
    getLockedFolders();
    selectedFiles.clear();
    auto refresh = std::make_shared<UIRefreshControl>();
    refresh->setTintColor(LVUIStyle::color("Color.MainApp"));
    refresh->addTarget(
        this,
        [this](UIControl*, UIEvent*) {
            reloadFiles();
            onNumberOfFilesChanged(false);
        },
        UIControlEventValueChanged);
    setRefreshControl(refresh);

    // 5. The table inside a container that fills the screen.
    UITableView& table = tableView();
    table.rowHeight = rowHeight();
    table.separatorInset = UIEdgeInsets{0, separatorLeftInset(), 0, 0};
    table.dragInteractionEnabled = true;
    table.registerCell(kCellIdentifier, [](const std::string& identifier) {
        return std::make_shared<UIFilesTableCell>(UITableViewCellStyle::Subtitle, identifier);
    });

    setUpFileOperations();

    // 6. The footer with its menu button and count.
    makeFooter();

    // 7. Bar items.
    table.allowsMultipleSelectionDuringEditing = true;
    // The shared panel is only fetched here; viewDidAppear attaches it.
    controlPanel = LVControlView::sharedInstance();
    btnNavLeft = navigationItem()->leftBarButtonItem();
    btnCheckAll = UIBarButtonItem::withImage(UIImage::systemImageNamed("checkmark.circle"), UIBarButtonItemStyle::Plain,
                                             [this](UIBarButtonItem& b) { onBtnCheckAll(b); });
    btnMenu = UIBarButtonItem::withImage(UIImage::systemImageNamed("ellipsis.circle"), UIBarButtonItemStyle::Plain, {});
    btnMenu->menu = mainMenu(true);
    btnDone = UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Done, [this](UIBarButtonItem& b) { onBtnDone(b); });
    navigationItem()->setRightBarButtonItem(btnMenu);
    // Touches the bars only if the flag was on, because observeIsEditing ignores an unchanged
    // value.
    setIsEditing(false);

    // 8. The root's title.
    if (dirLevel_ == 0) setTitle(NSLocalizedString("BTN_TEXT_FILES"));

    // 9. The empty label and the counts.
    makeEmptyLabel();
    onNumberOfFilesChanged(false);
    selectedFileIndex_ = -1;
    selectedFileType_ = MediaType::None;
    setAutoPlay(false);

    // 10.
    if (dirLevel_ == 0 && files_ && !files_->empty())
        if (auto tracker = Analytics::sharedInstance().defaultTracker()) tracker->sendScreenView("Files");

    // 11. A finished upload reloads the list, on the main queue.
    std::weak_ptr<const void> alive = static_cast<UITableViewDataSource*>(this)->livenessToken();
    uploadObserver_ = NotificationCenter::defaultCenter().addObserver(
        this, kFileUploadFinished, [this, alive](const Notification&) {
            // The controller may be destroyed after this block is queued and before it runs, and
            // removing the observer does not take back a queued block. The weak token tells
            // whether the object still exists, so it is tested inside the block.
            dispatchMainAsync([this, alive] {
                if (alive.lock()) reloadFiles();
            });
        });
}

void LVFilesViewController::makeFooter() {
    UITableView& table = tableView();
    footerHeight_ = footerMinHeight();
    footerView = std::make_shared<UIView>(CGRect{0, 0, 320, footerHeight_});
    footerView->setBackgroundColor(UIColor::clearColor());
    footerView->setAccessibilityIdentifier("files.footer");
    btnFooter = std::make_shared<UIMenuButton>(UIButtonType::Custom);
    btnFooter->setFrame(footerView->bounds());
    btnFooter->menu = mainMenu(false);
    btnFooter->showsMenuAsPrimaryAction = false;
    btnFooter->setAccessibilityIdentifier("files.footer.button");
    footerView->addSubview(btnFooter);
    // The label takes the bottom 50 points: in a footer 120 high it starts at 70.
    lblFooter = std::make_shared<UILabel>(CGRect{0, footerHeight_ - 50, 320, 50});
    lblFooter->setFont(UIFont::boldSystemFontOfSize(UIFont::systemFontSize()));
    lblFooter->setTextAlignment(NSTextAlignment::Center);
    lblFooter->setAccessibilityIdentifier("files.footer.label");
    footerView->addSubview(lblFooter);
    table.setTableFooterView(footerView);
}

void LVFilesViewController::makeEmptyLabel() {
    const bool pad = UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad;
    lblEmpty = std::make_shared<UILabel>(CGRect{0, 0, view().bounds().width(), 100});
    lblEmpty->setFont(UIFont::boldSystemFontOfSize(pad ? 48 : 32));
    lblEmpty->setTextColor(UIColor::lightGrayColor());
    lblEmpty->setAlpha(0.6);
    lblEmpty->setTextAlignment(NSTextAlignment::Center);
    lblEmpty->setText(NSLocalizedString("MSG_EMPTY_LIST"));
    lblEmpty->setAccessibilityIdentifier("files.empty");
    lblEmpty->setHidden(true);
    emptyShown_ = false;
    view().addSubview(lblEmpty);
}

void LVFilesViewController::viewDidLayoutSubviews() {
    UITableViewController::viewDidLayoutSubviews();
    CGRect b = view().bounds();
    tableView().setFrame(b);
    if (lblEmpty) {
        // Centred vertically: in a view 800 high the label runs from 350 to 450.
        lblEmpty->setFrame({0, (b.height() - 100) / 2, b.width(), 100});
    }
    applyFooterHeight();
    layoutToolbars();
}

// The new value is stored before the observer runs, so code called from applyEditing reads the
// current flag. The old value is passed along because only a real change may switch the bars.
void LVFilesViewController::setIsEditing(bool editing) {
    bool old = isEditing_;
    isEditing_ = editing;
    observeIsEditing(old, editing);
}

// Stores and then notifies, as setIsEditing does; the observer needs both values to tell a
// switch-off from a repeated false.
void LVFilesViewController::setAutoPlay(bool autoPlay) {
    bool old = autoPlay_;
    autoPlay_ = autoPlay;
    observeAutoPlay(old, autoPlay);
}

void LVFilesViewController::observeIsEditing(bool oldValue, bool newValue) {
    // The editing mode's bars and toolbars follow this flag.
    if (oldValue != newValue) applyEditing(newValue);
}

void LVFilesViewController::observeAutoPlay(bool oldValue, bool newValue) {
    // Shows only when autoplay goes from on to off while photos are the current items.
    // isViewLoaded is tested first, so that view() is not asked for a view just to show a message.
    if (oldValue && !newValue && currentMediaItemsType == MediaType::Photo && isViewLoaded())
        ToastMessage::show(NSLocalizedString("Stopped"), view(), ToastPosition::Center, 1.5);
}

// Only records the choice and redraws no row. An index of -1 with MediaType::None stands for no
// selection.
void LVFilesViewController::setSelectedFile(long index, MediaTypeCode type) {
    selectedFileIndex_ = index;
    selectedFileType_ = type;
}

// The selection is cleared before the row reloads, so the cell is rebuilt with none recorded. The
// saved index may be out of date if the list has shrunk, so it is checked against the present
// entries first.
void LVFilesViewController::resetSelectedRow() {
    long row = selectedFileIndex_;
    selectedFileIndex_ = -1;
    selectedFileType_ = MediaType::None;
    if (row >= 0 && files_ && row < long(files_->size()))
        tableView().reloadRowsAtIndexPaths({NSIndexPath::indexPathForRow(row, 0)}, UITableViewRowAnimation::None);
}

void LVFilesViewController::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    cast_viewWillAppear(animated);
    // Read afresh at each appearance, so locks changed meanwhile are picked up. Emptying the list
    // first prevents duplicates, and values that are not strings are skipped.
    lockedFolders_.clear();
    for (const Value& v : UserDefaults::standard().arrayForKey(kLockedFoldersKey))
        if (v.isString()) lockedFolders_.push_back(v.asString());
}

void LVFilesViewController::viewDidAppear(bool animated) {
    UITableViewController::viewDidAppear(animated);
    updateMenuItems();
    // The panel may still belong to another screen, so it is detached there before this list
    // becomes its delegate and host. If the list already holds it, nothing is redone.
    if (controlPanel && controlPanel->viewController() != this) {
        controlPanel->detach();
        controlPanel->setDelegate(this);
        controlPanel->attachToViewController(this);
    }
    // The selection survives only if the panel holds the same file: the selected entry's relative
    // path has to equal the panel's "media_url". The index is checked first because it may lie
    // past the end of a shorter list.
    if (files_ && selectedFileIndex_ >= 0 && selectedFileIndex_ < long(files_->size())) {
        const std::string rel = relativePath(fullPath((*files_)[std::size_t(selectedFileIndex_)]));
        const Value url = controlPanel ? controlPanel->mediaInfo().get("media_url") : Value();
        if (controlPanel && !controlPanel->mediaInfo().empty() && url.isString() && url.asString() == rel) {
            // Autoplay goes on for video and music and off for other types; the early return keeps
            // the selection from the reset below.
            setAutoPlay(selectedFileType_ == MediaType::Video || selectedFileType_ == MediaType::Music);
            return;
        }
    }
    resetSelectedRow();
}

// Leaving its navigation stack, the mixin detaches the panel (when it has a
// delegate) and clears the cast delegate.
void LVFilesViewController::viewWillDisappear(bool animated) {
    UITableViewController::viewWillDisappear(animated);
    cast_viewWillDisappear(animated);
    // Drops calls still scheduled for this list, so that they do not run after it has left the
    // screen.
    RunLoop::main().cancelTarget(this);
}
