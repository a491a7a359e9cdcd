/*
 * Lays bar items out in one row and paints the bar behind them. Layout runs in two passes: the
 * first adds up fixed widths and counts flexible spaces, the second places the views with the
 * leftover shared out. A description of the items' look is kept from the last layout and compared
 * before drawing, which catches fields written directly on an item.
 */
#include "platform/ui/UIToolbar.h"

#include "platform/ui/ImageDrawing.h"

namespace lv {

UIBarAppearance& UIToolbar::appearance() {
    static UIBarAppearance a;
    return a;
}

UIToolbar::UIToolbar() {
    // The shared appearance is copied here, so later changes to it do not reach a toolbar that
    // already exists.
    const UIBarAppearance& a = appearance();
    barTintColor = a.barTintColor;
    translucent = a.translucent.value_or(true);
    if (a.tintColor) setTintColor(a.tintColor);
    setFrame({{0, 0}, {320, kHeight}});
}

void UIToolbar::setItems(std::vector<UIBarButtonItemRef> items, bool) {
    items_ = std::move(items);
    setNeedsLayout();
}

void UIToolbar::willDrawInWindow() {
    if (barItemsLook(items_) != laidOut_) setNeedsLayout();
}

void UIToolbar::layoutSubviews() {
    // Recorded before the items are placed, so that the next willDrawInWindow compares with what
    // this layout used.
    laidOut_ = barItemsLook(items_);
    shown_.begin();
    layOutItems();
    shown_.end();
}

void UIToolbar::layOutItems() {
    CGRect b = bounds();
    double barH = std::min(b.height(), kHeight);
    UIColor tint = tintColor();
    std::vector<std::pair<UIBarButtonItemRef, std::shared_ptr<UIView>>> laid;
    double used = 0;
    int flexible = 0;
    for (auto& item : items_) {
        if (!item) continue;
        if (item->isFlexibleSpace()) {
            ++flexible;
            laid.push_back({item, nullptr});
            continue;
        }
        if (item->isFixedSpace()) {
            used += item->width;
            laid.push_back({item, nullptr});
            continue;
        }
        auto v = item->barView(tint);
        // An item without a view takes no width and no gap.
        if (!v) continue;
        double w = item->width > 0 ? item->width : v->frame().width();
        used += w;
        laid.push_back({item, v});
    }
    const double margin = 8, gap = 8;
    int views = 0;
    for (auto& [item, v] : laid) views += v ? 1 : 0;
    // Gaps lie between views, not around spaces. At width 320 with two 40-wide views and one
    // flexible space between them, free is 320 - 16 - 80 - 8 = 216: the views start at 8 and 272,
    // and the second ends at 312, 8 short of the edge.
    double free = std::max(0.0, b.width() - 2 * margin - used - gap * std::max(0, views - 1));
    double flex = flexible > 0 ? free / flexible : 0;
    double x = b.minX() + margin;
    for (auto& [item, v] : laid) {
        if (item->isFlexibleSpace()) {
            x += flex;
            continue;
        }
        if (item->isFixedSpace()) {
            x += item->width;
            continue;
        }
        // Must follow the same width rule as the first pass, or the leftover would not fit.
        double w = item->width > 0 ? item->width : v->frame().width();
        // A view with no height yet gets the full bar height, and a taller one is cut down to it.
        double h = std::min(v->frame().height() > 0 ? v->frame().height() : barH, barH);
        v->setFrame({{x, b.minY() + (barH - h) / 2}, {w, h}});
        shown_.place(v);
        x += w + gap;
    }
}

void UIToolbar::drawRect(cairo_t* cr, CGRect b) {
    drawBarBackground(cr, *this, b, barTintColor, translucent, true, traitCollection().isDark());
}

} // namespace lv
