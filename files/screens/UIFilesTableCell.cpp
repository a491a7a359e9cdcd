/*
 * Lets the base class lay out the row first, then replaces the image frame with a square and
 * corrects the label frames the base class has just set, so the order of the two steps matters.
 */
#include "files/screens/UIFilesTableCell.h"

#include "files/screens/LVFilesViewController.h"

using namespace lv;

UIFilesTableCell::UIFilesTableCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    imageView().setContentMode(UIViewContentMode::ScaleAspectFill);
    imageView().setClipsToBounds(true);
}

void UIFilesTableCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const double edge = LVFilesViewController::thumbnailSize();
    CGRect image = imageView().frame();
    // With an edge of 60 and an image 44 wide the shift is 16: labels start 16 further right and
    // become 16 narrower, which keeps their right edge. A wider image gives a negative shift and
    // widens them.
    const double shift = edge - image.width();
    const double height = contentView().bounds().height();
    imageView().setFrame({image.minX(), (height - edge) / 2, edge, edge});
    auto move = [shift](UIView& label) {
        CGRect f = label.frame();
        f.origin.x += shift;
        f.size.width = std::max(0.0, f.size.width - shift);
        label.setFrame(f);
    };
    move(textLabel());
    if (UILabel* detail = detailTextLabel()) move(*detail);
}
