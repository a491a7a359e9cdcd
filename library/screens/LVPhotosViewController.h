#pragma once
// The grid of one photo-library collection: an album (one section) or a list
// of moments (one headed section each), square thumbnails from a caching
// image manager preheated around the visible rows, a footer with the counts
// under the last section. A tap opens the viewer with every asset of the
// grid, zooming from the cell, and the way back zooms into the cell of the
// item the viewer shows. The grid follows changes of the photo library.
//
// Threads: main thread, except photoLibraryDidChange (the library's queue)
// and the rebuild of the sections after a change (the global queue), which
// hand their results to the main queue. `dataMutex_` guards what those
// threads read: the sections and the pending flag.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/PHCachingImageManager.h"
#include "platform/media/PHCollection.h"
#include "platform/media/PHFetchResult.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/UICollectionViewController.h"
#include "platform/ui/UINavigationController.h"

class LVPhotosViewController : public lv::UICollectionViewController,
                               public lv::PHPhotoLibraryChangeObserver,
                               public lv::UINavigationControllerDelegate {
public:
    // The scene of the "Main" storyboard and its segue to the viewer.
    static constexpr const char* kSceneIdentifier = "photoCollectionView";
    static constexpr const char* kShowPhotoSegue = "showPhotoView";
    static void registerScene();

    LVPhotosViewController();
    ~LVPhotosViewController() override;
    std::string className() const override { return "LVPhotosViewController"; }

    // Set before the view loads.
    lv::PHCollection photoCollection;
    const lv::PHCollection& getPhotoCollection() const { return photoCollection; }
    void setPhotoCollection(lv::PHCollection c) { photoCollection = std::move(c); }
    std::optional<lv::NSIndexPath> focusedIndexPath;

    // The sections on display (one fetch result each) and, for a list, its collections.
    std::vector<lv::PHFetchResult<lv::PHAsset>> assetResults() const;
    const lv::PHFetchResult<lv::PHAssetCollection>& collectionResult() const { return collectionResult_; }
    bool isAssetCollection() const { return std::holds_alternative<lv::PHAssetCollection>(photoCollection); }
    bool isLoadingCollectionPhotos() const { return loading_.load(); }
    bool reloadPending() const;
    // How many reloads after library changes have reached the screen.
    std::int64_t reloadCount() const { return reloadCount_; }
    double gridCellWidth() const { return gridCellWidth_; }
    double gridCellWidthLandscape() const { return gridCellWidthLandscape_; }
    std::int32_t photosCount() const;
    std::int32_t videosCount() const;
    lv::PHCachingImageManager& imageManager() { return *imageManager_; }
    lv::CGRect previousPreheatRect() const { return previousPreheatRect_; }
    // The options the cells ask with and the cache is preheated with (none).
    lv::CGSize thumbnailSize() const;

    // View life.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;

    void loadCollectionPhotos();
    // Shows the item at `index` of the flattened asset list (the viewer's position).
    void scrollToCellByIndex(std::int64_t index);

    // Preheating.
    void updateCachedAssets();
    void resetCachedAssets();
    static void computeDifferenceBetweenRect(lv::CGRect oldRect, lv::CGRect newRect,
                                             const std::function<void(lv::CGRect)>& removedHandler,
                                             const std::function<void(lv::CGRect)>& addedHandler);
    // The assets of the index paths (a header's: its section's first); nullopt for none given.
    std::optional<std::vector<lv::PHAsset>> assetsAtIndexPaths(const std::vector<lv::NSIndexPath>& indexPaths) const;

    // Data source and flow layout.
    long numberOfSectionsInCollectionView(lv::UICollectionView&) override;
    long collectionViewNumberOfItemsInSection(lv::UICollectionView&, long section) override;
    lv::UICollectionViewCellRef collectionViewCellForItemAtIndexPath(lv::UICollectionView&, lv::NSIndexPath ip) override;
    lv::UICollectionReusableViewRef collectionViewViewForSupplementaryElementOfKind(lv::UICollectionView&,
                                                                                    const std::string& kind,
                                                                                    lv::NSIndexPath ip) override;
    std::optional<lv::CGSize> collectionViewLayoutSizeForItemAtIndexPath(lv::UICollectionView&, Layout&,
                                                                         lv::NSIndexPath) override;
    std::optional<lv::UIEdgeInsets> collectionViewLayoutInsetForSectionAtIndex(lv::UICollectionView&, Layout&,
                                                                               long) override;
    std::optional<double> collectionViewLayoutMinimumLineSpacingForSectionAtIndex(lv::UICollectionView&, Layout&,
                                                                                  long) override;
    std::optional<double> collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(lv::UICollectionView&, Layout&,
                                                                                       long) override;
    std::optional<lv::CGSize> collectionViewLayoutReferenceSizeForHeaderInSection(lv::UICollectionView&, Layout&,
                                                                                  long) override;
    std::optional<lv::CGSize> collectionViewLayoutReferenceSizeForFooterInSection(lv::UICollectionView&, Layout&,
                                                                                  long section) override;
    void collectionViewDidSelectItemAtIndexPath(lv::UICollectionView&, lv::NSIndexPath ip) override;
    void scrollViewDidScroll(lv::UIScrollView&) override;

    // The footer's text for the counts ("PHOTOS_AssetsCount" split at ","); empty when it does not split in two.
    static std::string assetsCountText(std::int64_t photos, std::int64_t videos);

    // Library changes, the viewer and navigation.
    void photoLibraryDidChange(const lv::PHChange& change) override;
    void prepareForSegue(lv::UIStoryboardSegue& segue, lv::UIResponder* sender) override;
    std::shared_ptr<lv::UIViewControllerAnimatedTransitioning> animationControllerForOperation(
        lv::UINavigationController* nav, lv::UINavigationControllerOperation operation, lv::UIViewController* from,
        lv::UIViewController* to) override;
    void navigationControllerDidShow(lv::UINavigationController* nav, lv::UIViewController* vc, bool animated) override;

private:
    struct Sections {
        std::vector<lv::PHFetchResult<lv::PHAsset>> assetResults;
        lv::PHFetchResult<lv::PHAssetCollection> collectionResult;
        std::int32_t photos = 0, videos = 0;
    };
    Sections buildSections() const;
    void installSections(Sections sections);
    // The collection a section stands for: the album, or the list's n-th collection.
    std::optional<lv::PHAssetCollection> sectionCollection(long section) const;
    std::vector<lv::NSIndexPath> indexPathsInRect(lv::CGRect rect);

    lv::PHFetchResult<lv::PHAssetCollection> collectionResult_;
    std::vector<lv::PHFetchResult<lv::PHAsset>> assetResults_;
    std::int32_t photosCount_ = 0, videosCount_ = 0;
    bool reloadPending_ = false;
    std::int64_t reloadCount_ = 0;
    mutable std::mutex dataMutex_;
    std::atomic<bool> loading_{false};
    double gridCellWidth_ = 0, gridCellWidthLandscape_ = 0;
    std::shared_ptr<lv::PHCachingImageManager> imageManager_;
    lv::CGRect previousPreheatRect_;
    bool observing_ = false;
};

// The index paths of every element (cells, headers, footers) whose layout
// frame meets `rect`, in the layout's order; nullopt when there are none.
std::optional<std::vector<lv::NSIndexPath>> aapl_indexPathsForElementsInRect(lv::UICollectionView& view, lv::CGRect rect);
