/*
 * Shows one centred bold line that is stretched over the whole footer at each layout, so it
 * follows any change of size.
 */
#include "library/screens/LVAssetGridFooterView.h"

using namespace lv;

LVAssetGridFooterView::LVAssetGridFooterView() {
    title = std::make_shared<UILabel>();
    title->setFont(UIFont::boldSystemFontOfSize(UIFont::systemFontSize()));
    title->setTextAlignment(NSTextAlignment::Center);
    addSubview(title);
}

void LVAssetGridFooterView::layoutSubviews() {
    UICollectionReusableView::layoutSubviews();
    title->setFrame(bounds());
}
