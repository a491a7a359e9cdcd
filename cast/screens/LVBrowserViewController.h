#pragma once
// The browser of another media server's content directory (or of the phone's
// own built-in server). One instance shows one container: the root browser
// (no dirID) shows the selected server's root, follows the server selection
// and offers the server menu and the favourites; every folder opened pushes
// a folder browser for it on the same navigation controller.
//
// The control point keeps one directory stack for the selected server; the
// browsers keep it equal to their navigation stack: "cd <id>" before a
// folder's browser is pushed, HandleCmd_cdup when a folder browser leaves the
// stack (unless a server change cleared its serverName first), and a server
// selection resets it to the new root.
//
// Favourite folders of every server live in one shared dictionary
// (favoriteFolders, server friendly name -> list of FavoriteFolderEntry) and
// in "favfolders.plist" of the settings folder, written atomically after
// every change.
//
// Main thread only. The server notifications arrive on kit threads and are
// moved to the main queue before anything is read. Browse requests block the
// main thread until the control point answers.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cast/CastRecords.h"
#include "cast/PLT_MediaCtrlPoint.h"
#include "cast/screens/CastCore.h"
#include "cast/screens/LVControlViewDelegate.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/PhotoBrowser.h"
#include "platform/ui/UIDocumentInteractionController.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITableViewController.h"
#include "shell/MemoryImageCache.h"
#include "shell/UIViewControllerLV.h"

class LVControlView;
class UIBrowserTableCell;
namespace lv {
class HTTPDownloadOperation;
class UIActivityIndicatorView;
class UIImageView;
class UIContextMenuConfiguration;
}

class LVBrowserViewController : public lv::UITableViewController,
                                public lv::UIViewControllerLV,
                                public CastCore,
                                public CastCoreViewDelegate,
                                public LVControlViewDelegate,
                                public lv::UIDocumentInteractionControllerDelegate,
                                public lv::PhotoBrowserDelegate {
public:
    static constexpr const char* kSceneIdentifier = "browserView";
    static constexpr const char* kNavigationIdentifier = "navBrowser";
    static constexpr const char* kFavoritesFileName = "favfolders.plist";
    // A folder listing is read in pages of this many objects; a page shorter
    // than kShortPage ends the container.
    static constexpr std::int64_t kPageSize = 100;
    static constexpr std::int64_t kShortPage = 95;

    // Registers "browserView" and "navBrowser" (a navigation controller whose
    // first screen is a root browser) in the storyboard "Main".
    static void registerScene();
    // A new browser from the scene "browserView".
    static std::shared_ptr<LVBrowserViewController> instantiate();

    // Whether a listing that holds `received` objects of a container announced
    // with `estimated` children (0: unknown) is complete.
    static bool GotAllMedia(std::int64_t received, std::int64_t estimated);

    // Favourites: server friendly name -> the server's FavoriteFolderEntry
    // list. The lists are shared (the favourites popup edits them in place).
    using FavoriteList = std::shared_ptr<lv::Array>;
    static std::map<std::string, FavoriteList>& favoriteFolders();
    static std::string favoriteFoldersPath();
    // Reads the file into favoriteFolders. A missing file gives no entries; a
    // file that cannot be read as favourites is moved aside (".damaged") with a
    // log line; entries not of the format are skipped.
    static void loadFavoriteFolders();
    // Writes favoriteFolders to the file atomically; false when that failed
    // (the in-memory favourites stay as they are).
    static bool saveFavoriteFolders();
    // The popup's text of an entry: the "Name"s of its "Stack" joined by "/".
    static std::string favoriteEntryPath(const lv::Value& entry);

    LVBrowserViewController();
    ~LVBrowserViewController() override;
    std::string className() const override { return "LVBrowserViewController"; }

    // The screen's state.
    std::optional<std::string> serverName;
    std::optional<std::string> dirID;
    std::string dirTitle = "/";
    std::int64_t estimatedMediaCount = 0;
    bool autoPlay() const { return autoPlay_; }
    void setAutoPlay(bool value);

    PLT_MediaCtrlPoint* ctrlPoint() const;
    bool isOurServer() const;
    bool isRootDir() const { return !dirID.has_value(); }

    // Life cycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willMoveToParentViewController(lv::UIViewController* parent) override;
    void didReceiveMemoryWarning() override;
    lv::UIStatusBarStyle preferredStatusBarStyle() const override { return lv::UIStatusBarStyle::LightContent; }

    // Title, title button and server selection.
    void setTitle(const std::string& title) override;
    std::shared_ptr<lv::UIButton> AddNavButton();
    void menuButtonRotateArrow(double angle);
    bool selectMediaServer();
    void onSelectMediaServer(lv::UIResponder* sender);
    void onNavButton(lv::UIResponder* sender);
    void OnMediaServerAdded(const lv::Value& name);
    void OnMediaServerRemoved(const lv::Value& name);
    void OnMediaServerChanged(const lv::Value& name);
    void OnCurrentServerRemoved();
    void addRefreshViewController();
    void addEmptyInfo();

    // Folders and favourites. The listing is asked for here and comes later:
    // the browse runs off the main thread (the refresh control spins
    // meanwhile), and an answer that a newer request overtook is dropped.
    void loadMediaCollection();
    // A listing request is on its way.
    bool loadingList() const { return loadingList_; }
    void onRefresh();
    void folderPressed(const lv::Dictionary& item);
    std::shared_ptr<lv::UIMenu> navMenu();
    void onBtnFav(lv::UIResponder* sender);
    void favoriteActionForMediaItem(const lv::Dictionary& item);
    // Pushes a browser for every element of the entry's "Stack", root to leaf.
    void openFavoriteEntry(const lv::Value& entry);

    // What the screen shows (also for tests).
    const std::optional<lv::BrowseCollection>& mediaCollection() const { return mediaCollection_; }
    bool gotAllMedia() const { return gotAllMedia_; }
    std::int64_t selectedFileIndex() const { return selectedFileIndex_; }
    std::uint64_t currentMediaItemsType() const { return currentMediaItemsType_; }
    void setCurrentMediaItemsType(std::uint64_t type) { currentMediaItemsType_ = type; }
    void setSelectedFileIndex(std::int64_t index) { selectedFileIndex_ = index; }
    lv::UILabel* emptyLabel() const { return lblEmpty_.get(); }
    lv::UIButton* navButton() const { return btnNav_.get(); }
    const std::shared_ptr<lv::UIBarButtonItem>& favoritesButton() const { return btnFav_; }
    // Whether the server menu is open now.
    bool isServerMenuOpen() const;

    // The table: one section of items, and a last "more" row while a folder
    // has further pages.
    long numberOfSectionsInTableView(lv::UITableView&) override;
    long tableViewNumberOfRowsInSection(lv::UITableView&, long section) override;
    lv::UITableViewCellRef tableViewCellForRowAtIndexPath(lv::UITableView&, lv::NSIndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(lv::UITableView&, lv::NSIndexPath) override;
    double tableViewHeightForHeaderInSection(lv::UITableView&, long) override { return 0; }
    std::shared_ptr<lv::UIView> tableViewViewForHeaderInSection(lv::UITableView&, long) override { return nullptr; }
    void tableViewDidSelectRowAtIndexPath(lv::UITableView&, lv::NSIndexPath indexPath) override;
    std::shared_ptr<lv::UIContextMenuConfiguration> tableViewContextMenuConfigurationForRowAtIndexPath(
        lv::UITableView&, lv::NSIndexPath indexPath, lv::CGPoint point) override;
    // A drag that ends with the bottom pulled more than 65 pt past the content
    // loads the next page.
    void scrollViewDidEndDragging(lv::UIScrollView& scrollView, bool decelerate) override;

    // Paging, the played row and its animation. The next page is asked for
    // here and appended when it comes (off the main thread meanwhile; the
    // "more" row spins).
    void loadMoreMediaItems();
    bool loadingMore() const { return loadingMore_; }
    void resetSelectedRow();
    void addMusicPlayingAnimation();
    void removeMusicPlayingAnimation();
    lv::UIImageView* musicPlayingView() const { return ivMusicPlaying_.get(); }
    void setJustClicked(bool value) { justClicked_ = value; }
    lv::MemoryImageCache* thumbnailCache() const { return thumbnailCache_.get(); }
    // Turns a loaded picture into the row's thumbnail (shown only while the
    // cell still shows `item`, cached in any case).
    void delaySetImage(const lv::UIImage& image, UIBrowserTableCell* cell, const lv::Value* item);

    // The thumbnail key of an item: its art, else a photo's own URL, else "".
    static std::string thumbnailKey(const lv::Value& item);
    static double thumbnailSide();
    // The row's detail line: duration, resolution, size, date or creator.
    static std::string detailLine(const lv::Value& item, const std::string& defaultText);

    // The item context menu and its actions.
    std::shared_ptr<lv::UIContextMenuConfiguration> contextMenuForItem(const lv::Value* item);
    void downloadActionForMediaItem(const lv::Value& item);
    // Downloads the item into `tempPath` (downloadTempPath), then moves it
    // into "Downloaded" under downloadFileName.
    void downloadMedia(const lv::Value& item, const std::string& tempPath);
    void handleHudSingleTap();
    void shareActionForMediaItem(const lv::Value& item);
    // A new, empty file of the program's own temporary folder (made
    // exclusively, 0600, under a name of ours) that a download is written to
    // before it moves into "Downloaded"; "" when none could be made.
    static std::string downloadTempPath();
    // The name an item is saved under in "Downloaded" (made free there): the
    // last path component of its decoded URL, else its title, as one safe
    // component.
    static std::string downloadFileName(const lv::Value& item);
    // One safe file-name component of a server's text ("" when none is left).
    static std::string safeFileName(const std::string& name);
    void documentInteractionControllerDidDismissOptionsMenu(lv::UIDocumentInteractionController&) override;
    lv::UIDocumentInteractionController* docController() const { return docController_.get(); }
    const std::shared_ptr<lv::HTTPDownloadOperation>& downloadOperation() const { return downloadOperation_; }
    void documentInteractionControllerDidDismissOpenInMenu(lv::UIDocumentInteractionController&) override;

    // Playback: a tap on an item casts it to the selected renderer or plays
    // it on this device; the panel's buttons and its end of play walk the
    // listing by the play mode (a slideshow for photos on the renderer).
    void didSelectItemRow(long row);
    void playMediaLocally(const lv::Value& item);
    void playVideoLocally(const lv::Value& item);
    void playTSVideoLocally(const lv::Value& item);
    void updateControlPanelWithMediaItem(const lv::Value& item);
    void playCurrentMedia() override;
    void OpenMediaAsOnlineItem(const lv::Value& item);
    void showControlPanel(bool show, bool animated);
    std::uint64_t getItemMediaType(long row) const;
    // A row by the PlayMode (4: the previous playable row), or -1.
    long nextPlayIndexByPlayMode(std::int64_t mode) const;
    long getSameTypeFilesByIndex(long row);
    void showPhotoBrowserFromIndex(long row);
    const std::vector<lv::Dictionary>& photoItems() const { return photoItems_; }
    // The one-segment playlist of a transport-stream URL: its file name in
    // the cache folder (one safe component) and its text; nullopt for a URL
    // that cannot stand as a playlist line.
    static std::optional<std::string> segmentPlaylistName(const std::string& url);
    static std::optional<std::string> segmentPlaylistText(const std::string& url);
    // The online item an unresolved server item is cast as.
    static lv::Dictionary onlineItemFor(const lv::Value& item);

    bool respondsToSelector(CastCoreViewDelegate::Selector selector) const override;
    bool respondsToSelector(LVControlViewDelegate::Selector selector) const override;
    void onBtnStop(lv::UIView* sender) override;
    void onBtnPrev(lv::UIView* sender) override;
    void onBtnNext(lv::UIView* sender) override;
    void onBtnToggle(lv::UIView* sender) override;
    void onEndOfPlay() override;
    void onTransportStateChanged(std::int32_t state) override;

    // The photo browser's data source (photoItems).
    std::size_t numberOfPhotosInPhotoBrowser(lv::PhotoBrowser&) override;
    std::optional<lv::PhotoBrowserPhoto> photoBrowserPhotoAtIndex(lv::PhotoBrowser&, std::size_t index) override;
    std::string photoBrowserTitleForPhotoAtIndex(lv::PhotoBrowser&, std::size_t index) override;

private:
    // The browse results as a list of BrowseItems, in the server's order.
    const lv::Value* itemAt(long row) const;
    void updateFavoritesButton();
    lv::UITableViewCellRef moreCell(lv::UITableView& table);
    void loadThumbnail(UIBrowserTableCell& cell, const lv::Value& item, const lv::UIImage& placeholder);
    void applySelection(lv::UITableViewCell& cell, long row);
    static lv::UIImage playlistPicture(double width);
    void showEmptyState();
    LVBrowserViewController* rootBrowser() const;


    bool autoPlay_ = false;
    std::shared_ptr<lv::UILabel> lblEmpty_;
    std::shared_ptr<lv::UIButton> btnNav_;
    std::shared_ptr<lv::UIView> containerView_;
    std::shared_ptr<lv::UITableView> tableView_;
    std::shared_ptr<lv::UIRefreshControl> refreshControl_;
    std::shared_ptr<lv::UIBarButtonItem> btnFav_;
    std::shared_ptr<lv::UIMenu> navMenu_;
    std::uint64_t currentMediaItemsType_ = 0;
    std::int64_t selectedFileIndex_ = -1;
    std::optional<lv::BrowseCollection> mediaCollection_;
    std::unique_ptr<lv::MemoryImageCache> thumbnailCache_;
    bool gotAllMedia_ = false;
    bool loadingMore_ = false;
    bool justClicked_ = false;
    bool loadingList_ = false;
    // Counts the listing and page requests: only the answer to the latest is taken.
    std::uint64_t browseRequest_ = 0;
    void onMediaCollectionLoaded(std::optional<lv::BrowseCollection> listing);
    void onMoreMediaItemsLoaded(std::optional<lv::BrowseCollection> page);
    // Asks the control point for a page (count 0: the whole container);
    // `then` runs on the main thread with the answer while this screen lives
    // and no newer request was made.
    void browse(std::int64_t start, std::int64_t count,
                void (LVBrowserViewController::*then)(std::optional<lv::BrowseCollection>));
    std::shared_ptr<lv::UIActivityIndicatorView> activatorLoadingMore_;
    std::shared_ptr<lv::UIImageView> ivMusicPlaying_;
    std::shared_ptr<lv::HTTPDownloadOperation> downloadOperation_;
    std::shared_ptr<lv::UIDocumentInteractionController> docController_;
    std::vector<lv::Dictionary> photoItems_;
    // Groups the pending end-of-play steps, which every cast cancels.
    char endOfPlayTarget_ = 0;
    void scheduleEndOfPlay(double seconds);
    // Previous (4) or Next (0) of the panel: that row, else the button off.
    void stepByButton(std::int64_t mode);
    void startCast(const lv::Value& item);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
