#pragma once
// A controller whose view is a collection view (flow layout) it is the data
// source and delegate of.
//
// Main thread only.
#include <memory>

#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIViewController.h"

namespace lv {

class UICollectionViewController : public UIViewController,
                                   public UICollectionViewDataSource,
                                   public UICollectionViewDelegateFlowLayout {
public:
    explicit UICollectionViewController(std::shared_ptr<UICollectionViewFlowLayout> layout = nullptr)
        : layout_(layout ? std::move(layout) : std::make_shared<UICollectionViewFlowLayout>()) {}
    std::string className() const override { return "UICollectionViewController"; }
    UICollectionView& collectionView();
    std::shared_ptr<UICollectionView> collectionViewRef();
    void loadView() override;
    long collectionViewNumberOfItemsInSection(UICollectionView&, long) override { return 0; }
    UICollectionViewCellRef collectionViewCellForItemAtIndexPath(UICollectionView&, NSIndexPath) override {
        return nullptr;
    }

private:
    std::shared_ptr<UICollectionViewFlowLayout> layout_;
    std::shared_ptr<UICollectionView> view_;
};

} // namespace lv
