/*
 * Lays out a navigation bar from a stack of items: the last one is shown, the one before it names
 * the back button. Changing the stack, or telling an item's observers, only asks for a layout.
 * That layout first stores a text made from the two items, then places buttons from both sides and
 * the title in what is left. Before drawing, the text is made again and compared, so a field
 * written without a setter still leads to a new layout.
 */
#include "platform/ui/UINavigationBar.h"

#include <algorithm>

#include "platform/ui/ImageDrawing.h"
#include "platform/ui/UIButton.h"

namespace lv {

UIBarAppearance& UINavigationBar::appearance() {
    static UIBarAppearance a;
    return a;
}

// The defaults are copied once, here, so a later change to appearance() reaches only bars made
// after it.
UINavigationBar::UINavigationBar() : titleLabel_(std::make_shared<UILabel>()) {
    const UIBarAppearance& a = appearance();
    barTintColor = a.barTintColor;
    titleColor = a.titleColor;
    titleFont = a.titleFont;
    translucent = a.translucent.value_or(true);
    if (a.tintColor) setTintColor(a.tintColor);
    titleLabel_->setTextAlignment(NSTextAlignment::Center);
    setFrame({{0, 0}, {320, kHeight}});
}

void UINavigationItem::addObserver(const std::shared_ptr<UIView>& view) {
    if (!view) return;
    // Adding a view again first takes out its older entry, along with those of views that are
    // gone, so it is told once per change.
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(), [&](const std::weak_ptr<UIView>& w) {
        auto v = w.lock();
        return !v || v == view;
    }), observers_.end());
    observers_.push_back(view);
}

void UINavigationItem::changed() {
    // Loops over a copy, so the list may change while the views are told.
    for (const auto& w : std::vector<std::weak_ptr<UIView>>(observers_))
        if (auto v = w.lock()) v->setNeedsLayout();
}

std::string UINavigationItem::look() const {
    char buf[64];
    // The title view counts by its address: another view changes the text, a change inside the
    // same view does not.
    std::snprintf(buf, sizeof buf, "%p|%d%d|", static_cast<const void*>(titleView.get()), hidesBackButton ? 1 : 0,
                  leftItemsSupplementBackButton ? 1 : 0);
    std::string s = buf + title + "\n" + barItemsLook(leftBarButtonItems) + "\n" + barItemsLook(rightBarButtonItems);
    if (backBarButtonItem) s += "\n" + barItemsLook({backBarButtonItem});
    return s;
}

void UINavigationBar::setItems(std::vector<std::shared_ptr<UINavigationItem>> items) {
    items_ = std::move(items);
    watchItems();
    setNeedsLayout();
}

void UINavigationBar::pushNavigationItem(std::shared_ptr<UINavigationItem> item) {
    if (!item) return;
    items_.push_back(std::move(item));
    watchItems();
    setNeedsLayout();
}

void UINavigationBar::watchItems() {
    // Finds nothing until a shared_ptr owns the bar. Items set before that are not observed, but
    // the check before drawing still notices their changes.
    if (auto self = weak_from_this().lock())
        for (auto& i : items_) i->addObserver(self);
}

std::string UINavigationBar::itemsLook() const {
    std::string s;
    if (UINavigationItem* top = topItem()) s = top->look();
    if (UINavigationItem* below = backItem()) s += "\n" + below->look();
    return s;
}

void UINavigationBar::willDrawInWindow() {
    if (itemsLook() != laidOut_) setNeedsLayout();
}

void UINavigationBar::popNavigationItem() {
    if (items_.empty()) return;
    items_.pop_back();
    setNeedsLayout();
}

void UINavigationBar::layoutSubviews() {
    laidOut_ = itemsLook();
    shown_.begin();
    layOutItems();
    shown_.end();
}

void UINavigationBar::layOutItems() {
    UINavigationItem* top = topItem();
    if (!top) return;
    CGRect b = bounds();
    UIColor tint = tintColor();
    double left = b.minX() + 8, right = b.maxX() - 8;
    // The content takes the lowest 44 points at most. In bounds 91 high y0 is 47, which leaves the
    // strip above for the status area.
    double barH = std::min(b.height(), kHeight);
    double y0 = b.maxY() - barH;
    auto place = [&](const std::shared_ptr<UIView>& v, bool fromLeft) {
        CGSize s = v->frame().size;
        if (s.width <= 0 || s.height <= 0) s = v->sizeThatFits({0, 0});
        s.height = std::min(s.height, barH);
        // In a bar 320 wide, a left view of 40 goes to x 8 and moves left to 56; a right view of
        // 30 goes to x 282 and moves right to 274. The first right item is thus the outermost.
        double x = fromLeft ? left : right - s.width;
        v->setFrame({{x, y0 + (barH - s.height) / 2}, s});
        if (fromLeft) left += s.width + 8;
        else right -= s.width + 8;
        shown_.place(v);
    };
    bool showBack = backItem() && !top->hidesBackButton && (top->leftBarButtonItems.empty() || top->leftItemsSupplementBackButton);
    if (showBack) {
        UINavigationItem* below = backItem();
        std::string title = below->backBarButtonItem ? below->backBarButtonItem->title : below->title;
        if (!back_) {
            back_ = std::make_shared<UIBarButtonItem>();
            back_->accessibilityIdentifier = "BackButton";
        }
        back_->title = title.size() > 12 ? "Back" : title;
        back_->image = UIImage::systemImageNamed("chevron.backward", {22});
        back_->action = [this](UIBarButtonItem&) {
            // A set onBack replaces the bar's own pop, so its owner must take the item off.
            if (onBack) onBack();
            else popNavigationItem();
        };
        if (auto v = back_->barView(tint)) place(v, true);
    }
    for (auto& item : top->leftBarButtonItems)
        if (item && !item->isSpace())
            if (auto v = item->barView(tint)) place(v, true);
    for (auto& item : top->rightBarButtonItems)
        if (item && !item->isSpace())
            if (auto v = item->barView(tint)) place(v, false);
    std::shared_ptr<UIView> title = top->titleView;
    if (!title) {
        titleLabel_->setText(top->title);
        titleLabel_->setFont(titleFont.value_or(UIFont::systemFontOfSize(17, UIFontWeight::Semibold)));
        titleLabel_->setTextColor(titleColor.value_or(UIColor::labelColor()));
        title = titleLabel_;
    }
    CGSize s = title->sizeThatFits({0, 0});
    if (s.width <= 0) s = title->frame().size;
    // Centred on the bar when there is room, else between the side items.
    double room = std::max(0.0, right - left);
    s.width = std::min(s.width, room);
    s.height = std::min(s.height > 0 ? s.height : barH, barH);
    double x = b.minX() + (b.width() - s.width) / 2;
    if (x < left) x = left;
    // With left 8, right 200 and a title 180 wide, centring gives x 70, which would end at 250, so
    // x becomes 20. The width was cut to the room before, so this shift does not run into the left
    // items.
    if (x + s.width > right) x = right - s.width;
    title->setFrame({{x, y0 + (barH - s.height) / 2}, s});
    shown_.place(title);
}

void UINavigationBar::drawRect(cairo_t* cr, CGRect b) {
    drawBarBackground(cr, *this, b, barTintColor, translucent, false, traitCollection().isDark());
}

} // namespace lv
