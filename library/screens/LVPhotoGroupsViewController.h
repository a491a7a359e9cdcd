#pragma once
// One tab of the photo screens: a table of photo-library collections by
// group type: 0 the moments (by clusters or by years, switched by the right
// bar button), 1 the shared albums, 2 the smart albums with the user's own
// albums in a second section. Each row shows the collection's poster, title
// and subtitle; choosing one pushes its photo grid.
//
// A list is empty (nil) until its first load, which happens on its first
// appearance once the photo helper has finished loading, or on "AssetLoaded"
// while it is on screen; later "AssetLoaded" notifications reload it
// silently. Without access to the photo folder it shows the empty label and,
// on loads that are not silent, an alert.
//
// Main thread only; "AssetLoaded" may arrive on any thread and moves to the
// main queue.
#include <memory>
#include <string>
#include <vector>

#include "library/AssetGroupRecord.h"
#include "platform/media/PHCachingImageManager.h"
#include "platform/media/PHCollection.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewController.h"
#include "shell/UIViewControllerLV.h"

namespace lv {
class AlertView;
class LVAssetHelper;
class PHPhotoLibrary;
} // namespace lv

class LVGroupCell;

class LVPhotoGroupsViewController : public lv::UITableViewController, public lv::UIViewControllerLV {
public:
    // The list scene of the "Main" storyboard.
    static constexpr const char* kSceneIdentifier = "albumsView";
    // The photo grid's scene.
    static constexpr const char* kPhotoCollectionScene = "photoCollectionView";
    static constexpr long kGroupMoments = 0, kGroupShared = 1, kGroupAlbums = 2;
    // The poster's request size, as its width and height.
    static constexpr double kThumbnailSize = 72;

    using Collection = lv::PHCollection;

    LVPhotoGroupsViewController();
    ~LVPhotoGroupsViewController() override;
    std::string className() const override { return "LVPhotoGroupsViewController"; }
    static void registerScene();

    long groupType() const { return groupType_; }
    void setGroupType(long type) { groupType_ = type; }
    // The photo helper and library listed: the shared ones unless others are
    // given before the view loads.
    lv::LVAssetHelper& assetHelper() const;
    lv::PHPhotoLibrary& photoLibrary() const;
    void setAssetHelper(lv::LVAssetHelper& helper, lv::PHPhotoLibrary& library) {
        helper_ = &helper;
        library_ = &library;
    }

    // ---- state ----
    using GroupList = std::shared_ptr<const std::vector<lv::AssetGroupRecord>>;
    GroupList collections;  // nil until the first load
    GroupList albums;       // the user albums (group type 2); nil otherwise
    // The posters' image manager, made on the first load.
    std::unique_ptr<lv::PHCachingImageManager> imageManager;
    double thumbnailSize = kThumbnailSize;
    lv::UIBarButtonItemRef btnRight;  // group type 0 only
    bool isMomentCluster = false;
    std::shared_ptr<lv::UILabel> lblEmpty;

    // ---- loading ----
    void addEmptyInfo();
    void onBtnRight(lv::UIBarButtonItem* sender);
    void loadAssetCollections(bool silent);
    void onAssetLoaded();
    void showPhotoCollection(const Collection& collection);
    // The alert of a refused photo folder, while it shows.
    lv::AlertView* authorizationAlert() const { return alert_.get(); }

    // ---- texts of the rows ----
    // The record's title and subtitle as its row shows them.
    struct RowTexts {
        std::string title, subtitle;
    };
    static RowTexts rowTexts(const lv::AssetGroupRecord& record);
    // The years a year list spans ("2023", "2021 – 2023").
    static std::string yearIntervalText(lv::PHDate start, lv::PHDate end);
    // A whole number with the locale's grouping separators ("1,234").
    static std::string decimalText(std::size_t count);
    static double rowHeight();
    void configureCell(LVGroupCell& cell, const lv::AssetGroupRecord& record);
    // Exact resizing: what the posters are cached and asked for with.
    static lv::PHImageRequestOptions posterRequestOptions();

    // ---- view life ----
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    lv::UIStatusBarStyle preferredStatusBarStyle() const override { return lv::UIStatusBarStyle::LightContent; }

    // ---- table ----
    long numberOfSectionsInTableView(lv::UITableView&) override;
    long tableViewNumberOfRowsInSection(lv::UITableView&, long section) override;
    lv::UITableViewCellRef tableViewCellForRowAtIndexPath(lv::UITableView&, lv::NSIndexPath indexPath) override;
    std::string tableViewTitleForHeaderInSection(lv::UITableView&, long section) override;
    double tableViewHeightForRowAtIndexPath(lv::UITableView&, lv::NSIndexPath) override { return rowHeight(); }
    double tableViewHeightForHeaderInSection(lv::UITableView&, long section) override;
    std::shared_ptr<lv::UIView> tableViewViewForHeaderInSection(lv::UITableView&, long section) override;
    void tableViewDidSelectRowAtIndexPath(lv::UITableView&, lv::NSIndexPath indexPath) override;

private:
    // The lists shown, section by section (only those that hold a record).
    std::vector<const std::vector<lv::AssetGroupRecord>*> sections() const;
    const lv::AssetGroupRecord* recordAt(lv::NSIndexPath indexPath) const;
    void updateRightButtonImage();
    void showNotAllowedAlert();

    long groupType_ = kGroupMoments;
    lv::LVAssetHelper* helper_ = nullptr;
    lv::PHPhotoLibrary* library_ = nullptr;
    std::shared_ptr<lv::AlertView> alert_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool reloadWhenShown_ = false;  // the helper loaded while another tab was shown
};
