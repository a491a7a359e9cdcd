// Preheating the grid's thumbnails: the caching manager prepares the assets
// of the area around the visible rows (half a screen above and below) and
// lets go of those that left it, recomputed after a move of a third of a
// screen, with the size, mode and options the cells ask with.
#include <cmath>

#include "library/screens/LVPhotosViewController.h"
#include "platform/ui/UIWindow.h"

using namespace lv;

namespace {

// The comparisons are strict, so rectangles that only share an edge do not meet. After a reset the
// empty rectangle at the origin therefore does not meet a preheat area starting at x = 0, which is
// then added whole.
bool Intersects(CGRect a, CGRect b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

double MidY(CGRect r) { return r.minY() + r.height() / 2; }

} // namespace

std::optional<std::vector<NSIndexPath>> aapl_indexPathsForElementsInRect(UICollectionView& view, CGRect rect) {
    UICollectionViewFlowLayout& layout = view.collectionViewLayout();
    // An invalidated layout has to be prepared first, or the frames it is asked for would be out
    // of date.
    if (!layout.isValid()) layout.prepareLayout(view);
    std::vector<NSIndexPath> out;
    for (const auto& a : layout.layoutAttributesForElementsInRect(rect)) out.push_back(a.indexPath);
    if (out.empty()) return std::nullopt;
    return out;
}

// Compares vertical extents only; the strips take x and width from newRect. Going from 0..1000 to
// 300..1300 adds 1000..1300 and removes 0..300. Without overlap both rectangles are passed whole.
void LVPhotosViewController::computeDifferenceBetweenRect(CGRect oldRect, CGRect newRect,
                                                          const std::function<void(CGRect)>& removedHandler,
                                                          const std::function<void(CGRect)>& addedHandler) {
    if (Intersects(newRect, oldRect)) {
        const double oldMaxY = oldRect.maxY(), oldMinY = oldRect.minY();
        const double newMaxY = newRect.maxY(), newMinY = newRect.minY();
        if (newMaxY > oldMaxY) addedHandler({{newRect.minX(), oldMaxY}, {newRect.width(), newMaxY - oldMaxY}});
        if (oldMinY > newMinY) addedHandler({{newRect.minX(), newMinY}, {newRect.width(), oldMinY - newMinY}});
        if (newMaxY < oldMaxY) removedHandler({{newRect.minX(), newMaxY}, {newRect.width(), oldMaxY - newMaxY}});
        if (oldMinY < newMinY) removedHandler({{newRect.minX(), oldMinY}, {newRect.width(), newMinY - oldMinY}});
    } else {
        addedHandler(newRect);
        removedHandler(oldRect);
    }
}

std::optional<std::vector<PHAsset>> LVPhotosViewController::assetsAtIndexPaths(
    const std::vector<NSIndexPath>& indexPaths) const {
    if (indexPaths.empty()) return std::nullopt;
    // One copy serves the whole loop, so every index path is checked against the same sections.
    std::vector<PHFetchResult<PHAsset>> sections = assetResults();
    std::vector<PHAsset> assets;
    assets.reserve(indexPaths.size());
    for (const auto& ip : indexPaths) {
        // The layout can be older than the installed sections, so paths that no longer exist are
        // skipped. If all are, the result is an empty vector, not nullopt.
        if (ip.section < 0 || ip.section >= static_cast<long>(sections.size())) continue;
        const auto& result = sections[static_cast<std::size_t>(ip.section)];
        if (ip.item() < 0 || static_cast<std::size_t>(ip.item()) >= result.count()) continue;
        assets.push_back(result.objectAtIndex(static_cast<std::size_t>(ip.item())));
    }
    return assets;
}

std::vector<NSIndexPath> LVPhotosViewController::indexPathsInRect(CGRect rect) {
    return aapl_indexPathsForElementsInRect(collectionView(), rect).value_or(std::vector<NSIndexPath>());
}

void LVPhotosViewController::updateCachedAssets() {
    // Outside a window there are no visible rows to prepare for.
    if (!isViewLoaded() || !view().window()) return;
    UICollectionView& cv = collectionView();
    const CGRect bounds = cv.bounds();
    // Twice the visible height, centred on it: bounds from 1000 with height 800 give 600 to 2200.
    const CGRect preheat{{bounds.minX(), bounds.minY() - 0.5 * bounds.height()}, {bounds.width(), 2 * bounds.height()}};
    // At that height the centre must move by more than about 267 points. previousPreheatRect_ is
    // left as it is here, so small moves add up until they pass the limit.
    if (std::fabs(MidY(preheat) - MidY(previousPreheatRect_)) <= bounds.height() / 3) return;

    std::vector<NSIndexPath> added, removed;
    computeDifferenceBetweenRect(
        previousPreheatRect_, preheat,
        [&](CGRect r) {
            auto ips = indexPathsInRect(r);
            removed.insert(removed.end(), ips.begin(), ips.end());
        },
        [&](CGRect r) {
            auto ips = indexPathsInRect(r);
            added.insert(added.end(), ips.begin(), ips.end());
        });
    const CGSize size = thumbnailSize();
    // Size, mode and options must equal those of the cells' request, or the prepared images do not
    // serve it.
    if (auto assets = assetsAtIndexPaths(added))
        imageManager_->startCachingImagesForAssets(*assets, size, PHImageContentMode::AspectFit, nullptr);
    if (auto assets = assetsAtIndexPaths(removed))
        imageManager_->stopCachingImagesForAssets(*assets, size, PHImageContentMode::AspectFit, nullptr);
    previousPreheatRect_ = preheat;
}

// The cache and the remembered area are cleared together; otherwise the next update would take the
// old area as still prepared.
void LVPhotosViewController::resetCachedAssets() {
    if (imageManager_) imageManager_->stopCachingImagesForAllAssets();
    previousPreheatRect_ = CGRect{};
}

// Called for every scroll step; the distance test in updateCachedAssets keeps most of them cheap.
void LVPhotosViewController::scrollViewDidScroll(UIScrollView&) { updateCachedAssets(); }
