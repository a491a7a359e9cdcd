/*
 * Feeds a collection view with thumbnails of the browser's photos. The count and the pictures come
 * from the browser's delegate, loading goes through PhotoBrowser::loadPhoto, and a tap leaves
 * through onSelect. Each cell carries one tagged image view that is reused along with the cell.
 */
#include "platform/ui/PhotoBrowserGrid.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/PhotoBrowser.h"
#include "platform/ui/UIImageView.h"

namespace lv {

namespace {
constexpr double kGap = 2;
constexpr int kTag = 100;
} // namespace

PhotoBrowserGrid::PhotoBrowserGrid(PhotoBrowser& browser) : browser_(browser) {
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->minimumLineSpacing = layout->minimumInteritemSpacing = kGap;
    view_ = std::make_shared<UICollectionView>(CGRect{}, layout);
    view_->setAccessibilityIdentifier("photoBrowserGrid");
    view_->setBackgroundColor(UIColor::blackColor());
    view_->registerCell("photoBrowserThumb", [] { return std::make_shared<UICollectionViewCell>(); });
    view_->setDataSource(this);
    view_->setDelegate(this);
}

PhotoBrowserGrid::~PhotoBrowserGrid() {
    // The view is shared and may be held elsewhere after the grid is gone, so its pointers back
    // are cleared.
    view_->setDataSource(nullptr);
    view_->setDelegate(nullptr);
}

long PhotoBrowserGrid::collectionViewNumberOfItemsInSection(UICollectionView&, long) {
    // With no delegate there are no items, which is why the cell method can use the delegate
    // without a check.
    return browser_.delegate() ? long(browser_.delegate()->numberOfPhotosInPhotoBrowser(browser_)) : 0;
}

UICollectionViewCellRef PhotoBrowserGrid::collectionViewCellForItemAtIndexPath(UICollectionView& v, NSIndexPath ip) {
    auto cell = v.dequeueReusableCellWithReuseIdentifier("photoBrowserThumb", ip);
    // A reused cell already has its image view, found by tag; adding another each time would pile
    // them up.
    auto image = std::dynamic_pointer_cast<UIImageView>(
        cell->contentView().viewWithTag(kTag) ? cell->contentView().viewWithTag(kTag)->sharedFromThis() : nullptr);
    if (!image) {
        image = std::make_shared<UIImageView>();
        image->setTag(kTag);
        image->setContentMode(UIViewContentMode::ScaleAspectFill);
        image->setClipsToBounds(true);
        cell->contentView().addSubview(image);
    }
    // A photo from a URL arrives later, and until then a reused cell would show its former
    // picture.
    image->setImage({});
    if (auto photo = browser_.delegate()->photoBrowserThumbPhotoAtIndex(browser_, std::size_t(ip.row)))
        PhotoBrowser::loadPhoto(*photo, image, {});
    return cell;
}

std::optional<CGSize> PhotoBrowserGrid::collectionViewLayoutSizeForItemAtIndexPath(UICollectionView& v, Layout&,
                                                                                   NSIndexPath) {
    double w = v.bounds().width();
    int columns = w > 500 ? 6 : 4;
    // Rounding down keeps the row from overflowing: a width of 393 has 4 columns of 96, and with
    // three gaps of 2 they take 390.
    double side = std::floor((w - kGap * (columns - 1)) / columns);
    return CGSize{side, side};
}

void PhotoBrowserGrid::collectionViewDidSelectItemAtIndexPath(UICollectionView& v, NSIndexPath ip) {
    v.deselectItemAtIndexPath(ip, false);
    if (onSelect) onSelect(std::size_t(ip.row));
}

} // namespace lv

namespace lv {

void PhotoBrowserGrid::collectionViewWillDisplayCell(UICollectionView&, UICollectionViewCell& cell, NSIndexPath) {
    // The image view is made without a frame; it takes the cell's size here, just before the cell
    // shows.
    if (UIView* image = cell.contentView().viewWithTag(kTag)) image->setFrame({{0, 0}, cell.frame().size});
}

} // namespace lv
