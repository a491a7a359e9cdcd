/*
 * Lays out an album row from its height: the poster is a square as tall as the row allows, and the
 * two text lines take the width that remains, centred vertically as a block. The font sizes depend
 * on the device and also set the label heights, so the constructor and layoutSubviews() must use
 * the same size methods.
 */
#include "library/screens/LVGroupCell.h"

#include <algorithm>

#include "platform/ui/UIFont.h"
#include "platform/ui/UIScreen.h"

using namespace lv;

namespace {

bool IsPad() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad; }
bool IsNarrow() { return UIScreen::mainScreen().bounds().width() <= 320; }

constexpr double kMargin = 16;
constexpr double kPosterGap = 8;  // above and below the poster

} // namespace

// The pad is tested first, so a narrow screen matters only on other devices.
double LVGroupCell::titleFontSize() { return IsPad() ? 20 : IsNarrow() ? 16 : 17; }
double LVGroupCell::subTitleFontSize() { return IsPad() ? 17 : IsNarrow() ? 13 : 14; }

LVGroupCell::LVGroupCell(std::string reuseIdentifier)
    : UITableViewCell(UITableViewCellStyle::Default, std::move(reuseIdentifier)) {
    posterView = UIView::make<LVStackedSnapshotView>();
    posterView->setAccessibilityIdentifier("group.poster");
    lblTitle = UIView::make<UILabel>();
    lblTitle->setAccessibilityIdentifier("group.title");
    lblTitle->setFont(UIFont::systemFontOfSize(titleFontSize()));
    lblTitle->setTextColor(UIColor::blackColor());
    lblSubTitle = UIView::make<UILabel>();
    lblSubTitle->setAccessibilityIdentifier("group.subtitle");
    lblSubTitle->setFont(UIFont::systemFontOfSize(subTitleFontSize()));
    lblSubTitle->setTextColor(UIColor::grayColor());
    contentView().addSubview(posterView);
    contentView().addSubview(lblTitle);
    contentView().addSubview(lblSubTitle);
    setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
}

void LVGroupCell::prepareForReuse() {
    UITableViewCell::prepareForReuse();
    // An empty identifier matches no asset, so a poster requested for the former row is no longer
    // expected.
    representedAssetIdentifier.clear();
}

void LVGroupCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    CGRect b = contentView().bounds();
    // The clamp keeps the square from turning negative in a row lower than 16 points, such as
    // before the first real layout.
    double side = std::max(0.0, b.height() - 2 * kPosterGap);
    posterView->setFrame(CGRectMake(kMargin, kPosterGap, side, side));
    double x = kMargin + side + kMargin;
    double width = std::max(0.0, b.width() - x - kMargin);
    double titleHeight = titleFontSize() + 8, subHeight = subTitleFontSize() + 6;
    // Centres both labels and the 2-point gap between them. In a row 80 high and 375 wide on a
    // phone with 17 and 14 point fonts, the poster is 64, the text starts at x 96 with width 263,
    // the title at y 16.5 and the subtitle at y 43.5.
    double top = (b.height() - titleHeight - subHeight - 2) / 2;
    lblTitle->setFrame(CGRectMake(x, top, width, titleHeight));
    lblSubTitle->setFrame(CGRectMake(x, top + titleHeight + 2, width, subHeight));
}
