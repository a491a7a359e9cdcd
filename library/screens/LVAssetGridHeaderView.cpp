/*
 * Creates the two labels of a section header and picks their fonts from the device: 18 and 15
 * points on a pad, 16 and 13 on a screen wider than 320 points, otherwise 15 and 12.
 */
#include "library/screens/LVAssetGridHeaderView.h"

#include "platform/ui/UIScreen.h"

using namespace lv;

LVAssetGridHeaderView::LVAssetGridHeaderView() {
    const bool pad = UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad;
    const bool wide = UIScreen::mainScreen().bounds().width() > 320;
    title = std::make_shared<UILabel>();
    title->setFont(UIFont::boldSystemFontOfSize(pad ? 18 : wide ? 16 : 15));
    subTitle = std::make_shared<UILabel>();
    subTitle->setFont(UIFont::systemFontOfSize(pad ? 15 : wide ? 13 : 12));
    subTitle->setTextColor(UIColor::darkGrayColor());
    addSubview(title);
    addSubview(subTitle);
}
