/*
 * Builds the collection view when it is first asked for, sized to the main screen's bounds, and
 * makes the controller its data source and delegate before handing it to setView.
 */
#include "platform/ui/UICollectionViewController.h"

#include "platform/ui/UIScreen.h"

namespace lv {

void UICollectionViewController::loadView() {
    view_ = std::make_shared<UICollectionView>(UIScreen::mainScreen().bounds(), layout_);
    view_->setDataSource(this);
    view_->setDelegate(this);
    setView(view_);
}

UICollectionView& UICollectionViewController::collectionView() { return *collectionViewRef(); }

std::shared_ptr<UICollectionView> UICollectionViewController::collectionViewRef() {
    if (!view_) view();
    return view_;
}

} // namespace lv
