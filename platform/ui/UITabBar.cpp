/*
 * Builds one button per tab bar item and keeps the buttons in step with the items through layout.
 * setItems rebuilds the buttons, while a change of selection stores a pointer and asks for layout,
 * where the buttons are placed and copy their items' state. A tap goes from the button to
 * userSelected, which selects the item and then tells the delegate. items_ and buttons_ run in
 * parallel by index.
 */
#include "platform/ui/UITabBar.h"

#include "platform/ui/ImageDrawing.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

namespace lv {

namespace {

class UITabBarButton final : public UIControl {
public:
    UITabBarButton(UITabBar* bar, UITabBarItem* item) : bar_(bar), item_(item) {
        image_ = std::make_shared<UIImageView>();
        image_->setContentMode(UIViewContentMode::ScaleAspectFit);
        label_ = std::make_shared<UILabel>();
        label_->setFont(UIFont::systemFontOfSize(10, UIFontWeight::Medium));
        label_->setTextAlignment(NSTextAlignment::Center);
        addSubview(image_);
        addSubview(label_);
        addTarget(this, [this](UIControl*, UIEvent*) { bar_->userSelected(item_); }, UIControlEventTouchUpInside);
    }
    std::string className() const override { return "UITabBarButton"; }
    std::string inspectorText() const override { return item_->title; }
    // Copies the item's state during the bar's layout, so an item edited in place shows its change
    // after itemsChanged or another layout pass.
    void update(bool selected, UIColor tint, UIColor unselected) {
        setSelected(selected);
        setEnabled(item_->enabled);
        setAccessibilityIdentifier(item_->accessibilityIdentifier);
        UIImage img = selected && item_->selectedImage ? item_->selectedImage : item_->image;
        image_->setImage(img);
        image_->setTintColor(selected ? tint : unselected);
        label_->setText(item_->title);
        label_->setTextColor(selected ? tint : unselected);
        CGRect b = bounds();
        image_->setFrame({{b.minX() + (b.width() - 28) / 2, b.minY() + 5}, {28, 24}});
        label_->setFrame({{b.minX(), b.minY() + 31}, {b.width(), 14}});
        CGRect imageFrame = image_->frame();
        // The badge sits at the image's top-right corner.
        auto holder = image_;
        UIBadge::setBadge(*holder, item_->badgeValue);
        (void)imageFrame;
    }

private:
    UITabBar* bar_;
    UITabBarItem* item_;
    std::shared_ptr<UIImageView> image_;
    std::shared_ptr<UILabel> label_;
};

} // namespace

UIBarAppearance& UITabBar::appearance() {
    static UIBarAppearance a;
    return a;
}

UITabBar::UITabBar() {
    // The shared appearance is copied here once, so changing it later does not touch a bar that
    // already exists.
    const UIBarAppearance& a = appearance();
    barTintColor = a.barTintColor;
    unselectedItemTintColor = a.unselectedItemTintColor;
    translucent = a.translucent.value_or(true);
    if (a.tintColor) setTintColor(a.tintColor);
    setFrame({{0, 0}, {320, kHeight}});
}

void UITabBar::setItems(std::vector<std::shared_ptr<UITabBarItem>> items, bool) {
    items_ = std::move(items);
    // The selection survives when the same item object is in the new list; otherwise it is
    // cleared, so that selected_ does not point to an item the bar no longer holds.
    bool found = false;
    for (auto& i : items_) found = found || i.get() == selected_;
    if (!found) selected_ = nullptr;
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    for (auto& i : items_) {
        auto button = std::make_shared<UITabBarButton>(this, i.get());
        buttons_.push_back(button);
        addSubview(button);
    }
    setNeedsLayout();
}

void UITabBar::setSelectedItem(UITabBarItem* item) {
    selected_ = item;
    setNeedsLayout();
}

void UITabBar::userSelected(UITabBarItem* item) {
    if (!item || !item->enabled) return;
    setSelectedItem(item);
    // Lays out now, so the bar already shows the new selection when the delegate runs.
    layoutIfNeeded();
    if (delegate) delegate->tabBarDidSelectItem(this, item);
}

void UITabBar::setHidden(bool hidden) {
    if (hidden == isHidden()) return;
    UIView::setHidden(hidden);
    if (UIView* parent = superview()) parent->setNeedsLayout();
}

void UITabBar::layoutSubviews() {
    CGRect b = bounds();
    if (buttons_.empty()) return;
    double w = b.width() / double(buttons_.size());
    // On a wide bar the buttons keep a phone-like width, centred.
    double bw = std::min(w, 120.0);
    // Five items on a bar 1000 wide would get 200 each; capped at 120 they fill 600 and start at x
    // 200. Four items on 320 get 80 each and start at 0.
    double x0 = b.minX() + (b.width() - bw * double(buttons_.size())) / 2;
    UIColor tint = tintColor();
    UIColor unselected = unselectedItemTintColor.value_or(UIColor::grayColor());
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        auto* button = static_cast<UITabBarButton*>(buttons_[i].get());
        // The height is kHeight, not the bar's own, since the controller makes the bar taller by
        // the bottom safe area and the buttons must stay above that part.
        button->setFrame({{x0 + bw * double(i), b.minY()}, {bw, kHeight}});
        button->update(items_[i].get() == selected_, tint, unselected);
    }
}

void UITabBar::drawRect(cairo_t* cr, CGRect b) {
    drawBarBackground(cr, *this, b, barTintColor, translucent, true, traitCollection().isDark());
}

} // namespace lv
