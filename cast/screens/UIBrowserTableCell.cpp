/*
 * Picks thumbnail measures by device and screen width, then corrects the base class's row layout
 * with them, so that the labels keep their distance from the resized image.
 */
#include "cast/screens/UIBrowserTableCell.h"

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"

using namespace lv;

UIBrowserTableCell::Metrics UIBrowserTableCell::metrics() {
    if (UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad) return {70, 80, 5};
    if (UIScreen::mainScreen().bounds().size.width > 320) return {50, 64, 7};
    return {40, 54, 7};
}

void UIBrowserTableCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    Metrics m = metrics();
    UIImageView& image = imageView();
    CGRect frame = image.frame();
    // The labels move by the width the image loses: from 64 to a side of 50 they go 14 to the
    // left.
    double shift = frame.size.width - m.side;
    image.setFrame(CGRect{{frame.origin.x, m.top}, {m.side, m.side}});
    auto moveLeft = [shift](UILabel* label) {
        if (!label) return;
        CGRect f = label->frame();
        f.origin.x -= shift;
        label->setFrame(f);
    };
    moveLeft(&textLabel());
    moveLeft(detailTextLabel());
    image.setContentMode(UIViewContentMode::ScaleAspectFill);
}
