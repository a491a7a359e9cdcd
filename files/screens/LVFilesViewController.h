#pragma once
// The Files tab: one folder of the documents folder per screen. The tab's
// root ("navFiles") shows the documents folder; entering a subfolder pushes
// a new screen of this class (scene "filesView") one level deeper. This part
// sets a folder up and lists it, draws its rows, keeps the empty label and
// the footer count, opens subfolders, offers the ancestors in the title
// menu and reloads after a WiFi upload. The menus, the editing mode and the
// commands behind them build on it.
//
// Entry names are kept as the folder holds them (bytes, not text): a name
// that is not UTF-8 is shown with U+FFFD and still acted on by its bytes.
//
// Main thread only; the "FileUploadFinished" observer hops to the main
// queue before it touches the screen.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cast/screens/CastCore.h"
#include "cast/screens/LVControlView.h"
#include "cast/screens/LVControlViewDelegate.h"
#include "files/screens/UIMenuButton.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Dictionary.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIDocumentInteractionController.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/UITableViewController.h"
#include "platform/ui/UIToolbar.h"
#include "shell/MediaTypeCode.h"
#include "shell/UIViewControllerLV.h"
#include "platform/ui/PhotoBrowser.h"
#include "platform/ui/QLPreviewController.h"
#include "platform/ui/UIContextualAction.h"

class LVFilesViewController : public lv::UITableViewController,
                              public lv::UIViewControllerLV,
                              public CastCore,
                              public CastCoreViewDelegate,
                              public LVControlViewDelegate,
                              public lv::PhotoBrowserDelegate,
                              public lv::QLPreviewControllerDataSource {
public:
    static constexpr const char* kCellIdentifier = "FileCell";
    static constexpr const char* kSharingName = "Sharing";
    static constexpr const char* kLockedFoldersKey = "lockedFolders";
    static constexpr const char* kFileUploadFinished = "FileUploadFinished";

    LVFilesViewController();
    // A plain list of `path`, titled with its last component.
    explicit LVFilesViewController(const std::string& path);
    ~LVFilesViewController() override;
    std::string className() const override { return "LVFilesViewController"; }

    // The scenes "navFiles" (a navigation controller with the root list)
    // and "filesView" (a list) of the main storyboard.
    static void registerScenes();

    // ---- fields ----
    // Empty for the tab root until its view loads.
    const std::string& path() const { return path_; }
    void setPath(const std::string& path) { path_ = path; }
    long dirLevel() const { return dirLevel_; }
    void setDirLevel(long level) { dirLevel_ = level; }
    // Nullopt: not loaded.
    const std::optional<std::vector<std::string>>& files() const { return files_; }
    bool isEditing() const { return isEditing_; }
    void setIsEditing(bool editing);
    bool autoPlay() const { return autoPlay_; }
    void setAutoPlay(bool autoPlay);
    const std::string& sharingFolder() const { return sharingFolder_; }
    const std::vector<std::string>& lockedFolders() const { return lockedFolders_; }
    long mediaFilesCount() const { return mediaFilesCount_; }
    long selectedFileIndex() const { return selectedFileIndex_; }
    lv::MediaTypeCode selectedFileType() const { return selectedFileType_; }
    // The item being played or shown sets these (playing builds on them).
    void setSelectedFile(long index, lv::MediaTypeCode type);
    // The type of the items the playing pages through (1 photos).
    lv::MediaTypeCode currentMediaItemsType = lv::MediaType::None;
    std::vector<std::string> sameTypeFiles;
    std::vector<std::string> selectedFiles;
    // controlPanel (the shared panel) comes with the cast mixin.

    // Interface objects.
    std::shared_ptr<lv::UIView> container;
    std::shared_ptr<lv::UILabel> lblEmpty;
    std::shared_ptr<lv::UILabel> lblFooter;
    std::shared_ptr<UIMenuButton> btnFooter;
    std::shared_ptr<lv::UIView> footerView;
    lv::UIBarButtonItemRef btnNavLeft, btnCheckAll, btnMenu, btnDone;
    std::shared_ptr<lv::UIButton> navTitleButton;

    // ---- what other screens use ----
    // Reads the folder when `files` is not loaded.
    void loadFilesInPath();
    // Clears the selection, reads the folder again, reloads the table and
    // ends refreshing; a changed count goes to onNumberOfFilesChanged(YES).
    void reloadFiles();
    // Opens the subfolder `name` (after a reload when it is not listed);
    // nothing when it is still missing.
    void enterFolder(const std::string& name, bool animated);
    // Selects and scrolls to the row of that full path; nothing when none.
    void selectFile(const std::string& fullPath);
    std::optional<lv::NSIndexPath> getFileIndexPath(const std::string& fullPath);
    // The empty label, the footer count and height, and with `reloadParent`
    // the list below this one.
    void onNumberOfFilesChanged(bool reloadParent);
    // Rebuilds the menus of btnMenu and of the footer button.
    void updateMenuItems();
    // The main menu (`withTitleBar`: of btnMenu, else of the footer); the
    // menus' items come with the menus.
    std::shared_ptr<lv::UIMenu> mainMenu(bool withTitleBar);
    // The ancestors' menu of the title button.
    std::shared_ptr<lv::UIMenu> navMenu();
    void AddNavButton();
    void resetSelectedRow();

    // ---- locked folders ----
    // Reads "lockedFolders", drops the folders that are gone and writes the
    // list back when it dropped any.
    void getLockedFolders();
    bool isFolderLocked(const std::string& absolutePath) const;

    // ---- file operations ----
    // The clipboard every file list shares: {"path", "copy" or "cut", "files"}, or nothing.
    static std::optional<lv::Dictionary>& FilesClipboard();
    void onBtnNewFolder();
    void renameFile(long row);
    void onBtnCopy();
    void onBtnCut();
    void onPasteFiles();
    void onBtnDelete();
    void deleteFile(long row);
    // `sender`: the toolbar button, or nullptr when a menu asked.
    void onBtnShare(lv::UIView* sender);
    void onPickFiles();
    void openFilesApp();
    void onUploadFiles();
    // The document menu of a shared file (kept while it shows).
    std::shared_ptr<lv::UIDocumentInteractionController> docController;
    // The toolbar's share button, the anchor of a sheet a menu asked for.
    std::shared_ptr<lv::UIView> btnShareAnchor;

    // ---- locks ----
    // Runs the fingerprint check; `completion` runs only when it succeeds.
    void authorizeWithCompletionHandler(std::function<void()> completion);
    // Toggles the lock of the folder at `row`.
    void lockFolder(long row);

    // ---- sizes by device ----
    static double rowHeight();
    static double thumbnailSize();
    static double footerMinHeight();
    static double separatorLeftInset();

    // Entry helpers.
    std::string fullPath(const std::string& name) const { return path_ + "/" + name; }
    // The full path with the documents folder removed ("/Music/a.mp3").
    static std::string relativePath(const std::string& fullPath);
    // "1 item", "%d items".
    static std::string itemsText(long count);
    // The row texts of an entry: the detail line ("" when its attributes
    // cannot be read) and whether it shows as a folder.
    struct RowInfo {
        bool readable = false;
        bool isFolder = false;
        std::string detail;
    };
    RowInfo rowInfo(const std::string& name) const;

    // ---- life cycle ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void setTitle(const std::string& title) override;

    // ---- table ----
    long tableViewNumberOfRowsInSection(lv::UITableView&, long section) override;
    lv::UITableViewCellRef tableViewCellForRowAtIndexPath(lv::UITableView&, lv::NSIndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(lv::UITableView&, lv::NSIndexPath) override { return rowHeight(); }
    void tableViewDidSelectRowAtIndexPath(lv::UITableView&, lv::NSIndexPath indexPath) override;

    // Bar actions (the editing mode fills them in).
    void onBtnCheckAll(lv::UIBarButtonItem&);
    void onBtnDone(lv::UIBarButtonItem&) { setIsEditing(false); }

private:
    void setUp();
    // The row drag and drop and the import picker's delegate.
    void setUpFileOperations();
    class DragDrop;
    class Picker;
    std::shared_ptr<DragDrop> dragDrop_;
    std::shared_ptr<Picker> picker_;
    void makeFooter();
    void makeEmptyLabel();
    void observeIsEditing(bool oldValue, bool newValue);
    void observeAutoPlay(bool oldValue, bool newValue);
    void applyFooterHeight();
    LVFilesViewController* parentList() const;

    std::string path_;
    long dirLevel_ = 0;
    std::optional<std::vector<std::string>> files_;
    bool isEditing_ = false;
    bool autoPlay_ = false;
    std::string sharingFolder_;
    std::vector<std::string> lockedFolders_;
    long mediaFilesCount_ = 0;
    long selectedFileIndex_ = -1;
    lv::MediaTypeCode selectedFileType_ = lv::MediaType::None;
    double footerHeight_ = -1;
    bool emptyShown_ = false;
    lv::NotificationCenter::Token uploadObserver_ = 0;

public:
    // ---- playing and converting ----
    // A file row tapped (not editing): plays it on the selected renderer or
    // here, or offers the renderer menu first.
    void didTapFileAtRow(long row);
    // Describes the file at `fullPath` in the panel before it plays.
    void updateControlPanelWithFile(const std::string& fullPath);
    // Casts the row at selectedFileIndex (also the cast mixin's call-back).
    void playCurrentMedia() override;
    void playCurrentMediaLocally();
    void playVideoLocally(const std::string& fullPath);
    void playTSVideoLocally(const std::string& fullPath);
    void showPhotoBrowserFromFileIndex(long row);
    void quickLookFile(long row);
    // Fills sameTypeFiles with the files of the row's type (every file for a
    // row without one) and gives the row's place in it (0 when not there).
    long getSameTypeFilesByIndex(long row);
    // The row that plays next: mode 0 sequential, 1 shuffle, 2 repeat all,
    // 3 repeat one, 4 the previous one; -1 for none.
    long nextPlayIndexByPlayMode(PlayMode mode);
    static constexpr PlayMode kPreviousMode = PlayModePrevious;
    // YES maximizes the panel (the table keeps 95 pt free below), NO minimizes it.
    void showControlPanel(bool show, bool animated);
    static constexpr double kPanelInset = 95;
    // Remuxes `source` into `destination` (MP4 by its extension) on a
    // background queue; the new row is selected when it is done.
    void convertVideoFile(const std::string& source, const std::string& destination);
    // The same beside the file: its name with ".mp4".
    void convertFileToMP4(const std::string& fullPath);
    static std::string mp4PathFor(const std::string& fullPath);

    // The cast mixin and the panel.
    bool respondsToSelector(CastCoreViewDelegate::Selector selector) const override;
    bool respondsToSelector(LVControlViewDelegate::Selector selector) const override;
    void onBtnStop(lv::UIView* sender) override;
    void onBtnPrev(lv::UIView* sender) override;
    void onBtnNext(lv::UIView* sender) override;
    void onBtnToggle(lv::UIView* sender) override;
    void onEndOfPlay() override;

    // The photo browser's and the preview's data.
    std::size_t numberOfPhotosInPhotoBrowser(lv::PhotoBrowser&) override;
    std::optional<lv::PhotoBrowserPhoto> photoBrowserPhotoAtIndex(lv::PhotoBrowser&, std::size_t index) override;
    std::string photoBrowserTitleForPhotoAtIndex(lv::PhotoBrowser&, std::size_t index) override;
    std::int64_t numberOfPreviewItemsInPreviewController(lv::QLPreviewController&) override;
    std::string previewController(lv::QLPreviewController&, std::int64_t index) override;

private:
    bool isRow(long row) const { return files_ && row >= 0 && row < long(files_->size()); }
    // Step 4b of a tap: the panel describes the file, the cast follows 0.1 s later.
    void castSelectedFile(const std::string& fullPath);
    // Runs onEndOfPlay after `seconds` unless another cast comes first.
    void scheduleEndOfPlay(double seconds);
    // Previous / next: a row reached that is a folder is stepped over.
    void playAdjacent(PlayMode mode);
    // The panel maximized when a screen attached it hidden (tag 100).
    void maximizePanelIfAutoHidden();
    unsigned endOfPlayGeneration_ = 0;

public:
    // ---- menus, swipe actions and the editing mode ----
    // The per-item menu of `row` (selectedFiles becomes its name) and the
    // menu of `count` rows selected in editing mode; nil: no menu.
    std::shared_ptr<lv::UIMenu> singleFileMenu(long row);
    std::shared_ptr<lv::UIMenu> multiFilesMenu(long count);
    // Rows that may be selected in editing mode: not the root's "Sharing",
    // not a locked folder.
    bool mayEditRow(long row) const;
    // After every change of selectedFiles: drops the clipboard, enables the toolbar.
    void onSelectedFilesChanged();
    // The two bottom toolbars of the editing mode (made on its first use)
    // and their buttons, in order: share, copy, cut, delete, new folder.
    std::shared_ptr<lv::UIToolbar> backToolbar, realToolbar;
    lv::UIBarButtonItemRef btnShare, btnCopy, btnCut, btnDelete, btnNewFolder;

    lv::UIContextMenuConfigurationRef tableViewContextMenuConfigurationForRowAtIndexPath(lv::UITableView&,
                                                                                        lv::NSIndexPath,
                                                                                        lv::CGPoint) override;
    lv::UISwipeActionsConfigurationRef tableViewTrailingSwipeActionsConfigurationForRowAtIndexPath(lv::UITableView&,
                                                                                                  lv::NSIndexPath) override;
    std::optional<lv::NSIndexPath> tableViewWillSelectRowAtIndexPath(lv::UITableView&, lv::NSIndexPath) override;
    void tableViewDidDeselectRowAtIndexPath(lv::UITableView&, lv::NSIndexPath) override;
    bool tableViewShouldBeginMultipleSelectionInteractionAtIndexPath(lv::UITableView&, lv::NSIndexPath) override {
        return true;
    }
    void tableViewDidBeginMultipleSelectionInteractionAtIndexPath(lv::UITableView&, lv::NSIndexPath) override;

private:
    void makeToolbars();
    void applyEditing(bool editing);
    void layoutToolbars();
    void updateToolbarItems();
};
