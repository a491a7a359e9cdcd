/*
 * Builds a tile whose three subviews exist from construction on; the large flag decides whether
 * the back square shows and which of two layouts applies. Frames are worked out from the content
 * view's bounds at each layout pass, and reuse clears the picture and the title.
 */
#include "home/LVMainViewCell.h"

#include "shell/LVUIStyle.h"

using namespace lv;

LVMainViewCell::LVMainViewCell(bool large) : large_(large) {
    imageBackView_ = std::make_shared<UIView>();
    imageBackView_->setAccessibilityIdentifier("imageBackView");
    imageBackView_->setHidden(!large);
    imageView_ = std::make_shared<UIImageView>();
    imageView_->setContentMode(UIViewContentMode::Center);
    imageView_->setAccessibilityIdentifier("imageView");
    textLabel_ = std::make_shared<UILabel>();
    textLabel_->setAccessibilityIdentifier("textLabel");
    textLabel_->setTextAlignment(NSTextAlignment::Center);
    textLabel_->adjustsFontSizeToFitWidth = true;
    contentView().addSubview(imageBackView_);
    contentView().addSubview(imageView_);
    contentView().addSubview(textLabel_);
    // Comes last because it reads the label's font size.
    awakeFromNib();
}

void LVMainViewCell::awakeFromNib() { textLabel_->setFont(LVUIStyle::fontOfSize(textLabel_->font().pointSize())); }

void LVMainViewCell::prepareForReuse() {
    imageView_->setImage(UIImage());
    textLabel_->setText("");
}

void LVMainViewCell::layoutSubviews() {
    UICollectionViewCell::layoutSubviews();
    CGRect b = contentView().bounds();
    double w = b.width(), h = b.height();
    // The title keeps at least 18 points: a height of 60 would give just 13.2.
    double labelHeight = std::max(18.0, h * 0.22);
    if (large_) {
        // The coloured square is the tile; the title sits on it, low.
        imageBackView_->setFrame(b);
        imageView_->setFrame({{0, h * 0.08}, {w, h * 0.62}});
        textLabel_->setFrame({{4, h * 0.68}, {w - 8, labelHeight}});
    } else {
        double top = h * 0.12;
        // At a height of 100 the picture spans 12 to 72 and the title 70 to 92.
        imageView_->setFrame({{0, top}, {w, h - labelHeight - top - h * 0.06}});
        textLabel_->setFrame({{2, h - labelHeight - h * 0.08}, {w - 4, labelHeight}});
    }
}
