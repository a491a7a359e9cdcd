// The albums list's set-up, appearing, loading, the years / clusters switch,
// the empty label and the photo-access alert.
#include "library/screens/LVPhotoGroupsViewController.h"

#include "cast/screens/LVControlViewSupport.h"
#include "library/LVAssetHelper.h"
#include "library/screens/LVGroupCell.h"
#include "library/screens/LVPhotosTabBarController.h"
#include "library/screens/LVPhotosViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIStoryboard.h"
#include "shell/LVUIStyle.h"
#include "shell/NotificationNames.h"
#include "shell/UIStoryboardLumivo.h"

using namespace lv;

namespace {

// Runs a table of photo groups (moments or years, shared groups, or smart albums and albums, by
// groupType_) that opens a group's photos in a pushed grid. A null collections means no load has
// succeeded yet: viewWillAppear and onAssetLoaded then start one through onBtnRight, which shows
// the HUD and loads a moment later on the main run loop. Once lists exist, an AssetLoaded
// notification refreshes them silently, or sets reloadWhenShown_ when the view is off screen, for
// the next appearance to act on. loadAssetCollections fills the lists but leaves reloading the
// table to its callers.
constexpr const char* kTag = "photoGroups";

bool IsPad() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad; }

// The symbol shows what a tap leads to: minus while clusters are listed, plus while years are.
UIImage RightButtonImage(bool cluster) {
    return UIImage::systemImageNamed(cluster ? "minus.square" : "plus.square",
                                     UIImageSymbolConfiguration::configurationWithPointSize(UIFont::systemFontSize(),
                                                                                          UIImageSymbolWeight::Regular));
}

} // namespace

void LVPhotoGroupsViewController::registerScene() {
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, kSceneIdentifier,
                                [] { return std::make_shared<LVPhotoGroupsViewController>(); });
}

LVPhotoGroupsViewController::LVPhotoGroupsViewController() = default;

// The observer and the scheduled load hold a raw this, so both are withdrawn here. A block already
// queued by dispatchMainAsync cannot be withdrawn; it finds alive_ expired and does nothing.
LVPhotoGroupsViewController::~LVPhotoGroupsViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    RunLoop::main().cancelTarget(this);
    if (alert_) alert_->removeFromSuperview();
}

// An instance held in helper_ takes precedence over the shared one, so code here should reach the
// helper through this method; photoLibrary() follows the same pattern.
LVAssetHelper& LVPhotoGroupsViewController::assetHelper() const {
    return helper_ ? *helper_ : LVAssetHelper::sharedInstance();
}

PHPhotoLibrary& LVPhotoGroupsViewController::photoLibrary() const {
    return library_ ? *library_ : PHPhotoLibrary::sharedPhotoLibrary();
}

// ---- set-up and appearing ----

void LVPhotoGroupsViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    // groupType_ must be set before the view loads: the button is made only here, and for other
    // types btnRight stays null.
    if (groupType_ == kGroupMoments) {
        btnRight = UIBarButtonItem::withImage(RightButtonImage(true), UIBarButtonItemStyle::Plain,
                                              [this](UIBarButtonItem& item) { onBtnRight(&item); });
        btnRight->accessibilityIdentifier = "photos.years";
        // Starts as the opposite of what is shown first, because onBtnRight flips the flag before
        // loading. The first appearance turns false into true and lists clusters, which matches
        // the minus symbol given above.
        isMomentCluster = false;
    }
    UITableView& table = tableView();
    auto footer = std::make_shared<UIView>();
    footer->setBackgroundColor(UIColor::clearColor());
    table.setTableFooterView(footer);
    // Every row has the same height: rows not shown yet count with it too,
    // so the end of the list is where the last row ends.
    table.rowHeight = rowHeight();
    table.estimatedRowHeight = rowHeight();
    table.registerCell(LVGroupCell::kReuseIdentifier,
                       [](const std::string& identifier) { return std::make_shared<LVGroupCell>(identifier); });
    thumbnailSize = kThumbnailSize;
    // Null, unlike an empty list, marks the lists as not loaded yet, which makes the first
    // appearance load them.
    collections.reset();
    albums.reset();
    addEmptyInfo();
    std::weak_ptr<bool> alive = alive_;
    NotificationCenter::defaultCenter().addObserver(this, NotificationName::AssetLoaded,
                                                    [this, alive](const Notification&) {
                                                        // The work moves to the main queue because it
                                                        // touches views. Being asynchronous, it can run
                                                        // after this controller is gone, hence the check of
                                                        // alive.
                                                        dispatchMainAsync([this, alive] {
                                                            if (!alive.expired()) onAssetLoaded();
                                                        });
                                                    });
}

void LVPhotoGroupsViewController::addEmptyInfo() {
    CGRect b = view().bounds();
    lblEmpty = UIView::make<UILabel>(CGRectMake(0, 0, b.width(), 100));
    // Centres the label 49 points above the middle: in bounds 800 high starting at 0, its centre
    // is at y = 351. The position is computed once, from the bounds at load time.
    lblEmpty->setCenter(CGPoint{b.minX() + b.width() / 2, b.minY() + b.height() / 2 - 49});
    lblEmpty->setAccessibilityIdentifier("photos.empty");
    lblEmpty->setTextAlignment(NSTextAlignment::Center);
    lblEmpty->setText(NSLocalizedString("MSG_EMPTY_LIST"));
    lblEmpty->setFont(LVUIStyle::boldFontOfSize(IsPad() ? 48 : 32));
    lblEmpty->setTextColor(UIColor::lightGrayColor());
    lblEmpty->setAlpha(0.6);
    view().addSubview(lblEmpty);
}

void LVPhotoGroupsViewController::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    // The label stays as the last load left it unless a load follows now:
    // an empty list seen again still says so.
    if (assetHelper().isLoading()) {
        // The helper is still loading, so nothing is read yet; onAssetLoaded fills the list and
        // takes the HUD down.
        lblEmpty->setHidden(true);
        hudShowWithTitle(NSLocalizedString("Loading"));
    } else if (!collections) {
        lblEmpty->setHidden(true);
        onBtnRight(nullptr);
    } else if (reloadWhenShown_) {
        reloadWhenShown_ = false;
        loadAssetCollections(true);
        tableView().reloadData();
    }
}

void LVPhotoGroupsViewController::viewDidAppear(bool animated) {
    UITableViewController::viewDidAppear(animated);
    UITabBarController* tabs = tabBarController();
    if (!tabs) return;
    const char* key = groupType_ == kGroupMoments ? "PHOTOS_Moments"
                      : groupType_ == kGroupShared ? "PHOTOS_iCloud"
                                                   : "PHOTOS_Albums";
    tabs->setTitle(NSLocalizedString(key));
    // The item goes on the tab bar controller's navigation item, which the tabs share. A null
    // btnRight is set as well, clearing a button left by another tab.
    tabs->navigationItem()->setRightBarButtonItem(btnRight);
}

// ---- loading ----

void LVPhotoGroupsViewController::updateRightButtonImage() {
    if (!btnRight) return;
    btnRight->image = RightButtonImage(isMomentCluster);
    // The bar shows the new symbol once it is given the item again.
    UITabBarController* tabs = tabBarController();
    // The item is set again only if it is the one on the bar, so another tab's button is not
    // replaced. On the first load it is not there yet; viewDidAppear puts it up with the new
    // symbol.
    if (tabs && tabs->navigationItem()->rightBarButtonItem() == btnRight)
        tabs->navigationItem()->setRightBarButtonItem(btnRight);
}

// Serves both as the button's action and, with a null item, as the first load of every group type.
// Each call flips the flag, so a plain refresh must call loadAssetCollections instead.
void LVPhotoGroupsViewController::onBtnRight(UIBarButtonItem*) {
    isMomentCluster = !isMomentCluster;
    // Only the moments switch between clusters and years; the other lists
    // keep their own title.
    if (groupType_ == kGroupMoments) {
        if (UITabBarController* tabs = tabBarController())
            tabs->setTitle(NSLocalizedString(isMomentCluster ? "PHOTOS_Moments" : "PHOTOS_Years"));
        updateRightButtonImage();
    }
    hudShowWithTitle(NSLocalizedString("Loading"));
    std::weak_ptr<bool> alive = alive_;
    // The load runs synchronously on the main thread; the 0.1 s delay gives the run loop a chance
    // to draw the HUD first. Passing this as target lets the destructor cancel the block.
    RunLoop::main().schedule(
        seconds(0.1),
        [this, alive] {
            if (alive.expired()) return;
            loadAssetCollections(false);
            UITableView& table = tableView();
            table.reloadData();
            bool hasRows = !sections().empty();
            if (groupType_ == kGroupMoments && hasRows) {
                // The content size is current only after the reloaded table has been laid out. The
                // one-point rectangle at the bottom right corner then scrolls to the end: for
                // content 400 by 2000 it starts at (399, 1999).
                table.layoutIfNeeded();
                CGSize content = table.contentSize();
                table.scrollRectToVisible(CGRectMake(content.width - 1, content.height - 1, 1, 1), false);
            }
            hudHide();
            auto* tabs = dynamic_cast<LVPhotosTabBarController*>(tabBarController());
            if (groupType_ == kGroupAlbums && hasRows && tabs && tabs->showVideo()) {
                // The request is cleared before the grid opens, so a later load does not open the
                // videos again.
                tabs->setShowVideo(false);
                // This copy of the shared pointer keeps the list alive through the loop, even if
                // collections is replaced while a grid is being pushed.
                GroupList shown = collections;
                for (const AssetGroupRecord& record : *shown)
                    if (record.smartAlbumVideos) showPhotoCollection(Collection(record.assetCollection));
            }
        },
        this);
}

// Reads the helper's lists for the current group type; silent only suppresses the access alert.
void LVPhotoGroupsViewController::loadAssetCollections(bool silent) {
    PHAuthorizationStatus status = photoLibrary().authorizationStatus();
    if (status == PHAuthorizationStatus::Restricted || status == PHAuthorizationStatus::Denied) {
        // Access is refused: the lists stay as they were. If they were never loaded, collections
        // is still null and the next appearance tries again.
        lblEmpty->setHidden(false);
        if (!silent) showNotAllowedAlert();
        return;
    }
    LVAssetHelper& helper = assetHelper();
    // The helper has no lists before its first load: they read as empty.
    auto orEmpty = [](GroupList list) {
        return list ? list : std::make_shared<const std::vector<AssetGroupRecord>>();
    };
    switch (groupType_) {
    case kGroupMoments:
        collections = orEmpty(isMomentCluster ? helper.clusterPhotos() : helper.yearPhotos());
        break;
    case kGroupShared: collections = orEmpty(helper.sharedPhotos()); break;
    default:
        collections = orEmpty(helper.smartAlbumPhotos());
        // Only this case fills albums; for moments and shared groups it stays null, so the code
        // below tests it before use.
        albums = orEmpty(helper.albumPhotos());
        break;
    }
    // The label shows only when both lists have nothing: no smart albums but two albums still hide
    // it.
    lblEmpty->setHidden(!collections->empty() || (albums && !albums->empty()));

    if (!imageManager) imageManager = std::make_unique<PHCachingImageManager>();
    std::vector<PHAsset> keyAssets;
    for (const GroupList& list : {collections, albums})
        if (list)
            for (const AssetGroupRecord& record : *list)
                if (record.keyAsset) keyAssets.push_back(record.keyAsset);
    PHImageRequestOptions options = posterRequestOptions();
    // PHCachingImageManager serves a prepared image only to requests with the same size, content
    // mode and options, so a change here must be matched where the thumbnails are requested.
    imageManager->startCachingImagesForAssets(keyAssets, CGSize{thumbnailSize, thumbnailSize},
                                              PHImageContentMode::AspectFill, &options);
}

void LVPhotoGroupsViewController::onAssetLoaded() {
    if (!isViewLoaded()) return;
    if (!view().window()) {
        // Another tab is shown: this list reads the new albums when it comes back.
        reloadWhenShown_ = collections != nullptr;
        return;
    }
    if (!collections) {
        onBtnRight(nullptr);
        return;
    }
    // Keeps the current choice of clusters or years, which onBtnRight would flip.
    loadAssetCollections(true);
    tableView().reloadData();
    // The HUD of an appearance during the helper's load.
    hudHide();
}

void LVPhotoGroupsViewController::showNotAllowedAlert() {
    // Repeated refused loads do not stack alerts while one is visible.
    if (alert_ && alert_->isVisible()) return;
    std::string message =
        panel::Format(NSLocalizedString("ERR_ALBUM_ALLOW"), {Bundle::mainBundle().displayName()});
    alert_ = std::make_shared<AlertView>(NSLocalizedString("ERR_ALBUM_NOT_ALLOWED"), message);
    alert_->addButton(NSLocalizedString("Cancel"), {}, true);
    // The desktop has no page of the application's settings to open, and
    // the folder's rights do not change with a restart: "OK" only closes
    // the alert and the program goes on.
    alert_->addButton(NSLocalizedString("OK"), {});
    alert_->show();
}

void LVPhotoGroupsViewController::showPhotoCollection(const Collection& collection) {
    auto grid = UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier(kPhotoCollectionScene);
    UINavigationController* nav = navigationController();
    if (!grid || !nav) {
        Log::warning(kTag, "no photo grid to open");
        return;
    }
    // The collection is handed over before the push, so the grid already has it when its view
    // appears.
    if (auto* photos = dynamic_cast<LVPhotosViewController*>(grid.get())) photos->setPhotoCollection(collection);
    nav->pushViewController(grid, true);
}
