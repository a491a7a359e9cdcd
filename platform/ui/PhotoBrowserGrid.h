#pragma once
// The photo browser's grid: every photo as a square thumbnail in a collection
// view; a tap on one hands its index back.
//
// Main thread only; owned by its browser.
#include <functional>
#include <memory>

#include "platform/ui/UICollectionView.h"

namespace lv {

class PhotoBrowser;

class PhotoBrowserGrid : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    explicit PhotoBrowserGrid(PhotoBrowser& browser);
    ~PhotoBrowserGrid() override;
    UICollectionView& view() { return *view_; }
    std::shared_ptr<UICollectionView> viewRef() { return view_; }
    std::function<void(std::size_t)> onSelect;

    long collectionViewNumberOfItemsInSection(UICollectionView&, long) override;
    UICollectionViewCellRef collectionViewCellForItemAtIndexPath(UICollectionView&, NSIndexPath ip) override;
    std::optional<CGSize> collectionViewLayoutSizeForItemAtIndexPath(UICollectionView&, Layout&, NSIndexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath ip) override;
    void collectionViewWillDisplayCell(UICollectionView&, UICollectionViewCell& cell, NSIndexPath) override;

private:
    PhotoBrowser& browser_;
    std::shared_ptr<UICollectionView> view_;
};

} // namespace lv
