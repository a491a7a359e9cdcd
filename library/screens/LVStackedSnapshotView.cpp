/*
 * Shows one picture in three image views: a front one and two fainter cards behind it. The picture
 * is the same in all three, and layoutSubviews alone decides whether the cards show and where each
 * view sits. Changing the stack mode therefore only sets a flag and forces a layout.
 */
#include "library/screens/LVStackedSnapshotView.h"

#include <algorithm>

namespace lv {

namespace {

// Each card behind the front one is this much narrower on each side and
// shows this much above the card in front of it.
constexpr double kCardInset = 4;
constexpr double kCardStep = 3;
constexpr double kCardAlpha[2] = {0.4, 0.7};

} // namespace

LVStackedSnapshotView::LVStackedSnapshotView() { build(); }

LVStackedSnapshotView::LVStackedSnapshotView(CGRect frame) : UIView(frame) { build(); }

void LVStackedSnapshotView::build() {
    // Subviews added later are drawn on top, so the order must stay back card, middle card, front.
    for (int i = 0; i < 2; ++i) {
        cards_[i] = UIView::make<UIImageView>();
        cards_[i]->setContentMode(UIViewContentMode::ScaleAspectFill);
        cards_[i]->setClipsToBounds(true);
        cards_[i]->setAlpha(kCardAlpha[i]);
        cards_[i]->setAccessibilityIdentifier(i == 0 ? "poster.card.back" : "poster.card.middle");
        addSubview(cards_[i]);
    }
    front_ = UIView::make<UIImageView>();
    front_->setContentMode(UIViewContentMode::ScaleAspectFill);
    front_->setClipsToBounds(true);
    front_->setAccessibilityIdentifier("poster.front");
    addSubview(front_);
}

void LVStackedSnapshotView::setImage(const UIImage& image) {
    image_ = image;
    front_->setImage(image);
    for (auto& card : cards_) card->setImage(image);
}

void LVStackedSnapshotView::setStackDisplay(bool stacked) {
    if (stackDisplay_ == stacked) return;
    stackDisplay_ = stacked;
    setNeedsLayout();
    // Lays out at once, so the frames already fit the new mode when the setter returns.
    layoutIfNeeded();
}

void LVStackedSnapshotView::layoutSubviews() {
    UIView::layoutSubviews();
    CGRect b = bounds();
    for (auto& card : cards_) card->setHidden(!stackDisplay_);
    if (!stackDisplay_) {
        front_->setFrame(b);
        return;
    }
    // The front card leaves room above it for the two behind.
    double top = std::min(2 * kCardStep, b.height() / 4);
    // In a 100 x 80 view top is min(6, 20) = 6, and the front card is 100 x 74 at y 6.
    front_->setFrame(CGRectMake(b.minX(), b.minY() + top, b.width(), b.height() - top));
    for (int i = 0; i < 2; ++i) {
        // In that view the back card (i = 0) gets inset 8, y 0 and width 84, and the middle one
        // inset 4, y 3 and width 92.
        double inset = kCardInset * (2 - i);
        double y = b.minY() + top - kCardStep * (2 - i);
        cards_[i]->setFrame(CGRectMake(b.minX() + inset, y, std::max(0.0, b.width() - 2 * inset), b.height() - top));
    }
}

} // namespace lv
