#pragma once
// The bar at the top of a navigation stack: the top item's title (or title
// view) centred, its left items or a back button naming the item below, its
// right items. Bars take their look from the class's appearance defaults.
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationItem.h"

namespace lv {

struct UIBarAppearance {
    std::optional<UIColor> barTintColor;
    std::optional<UIColor> tintColor;
    std::optional<UIColor> unselectedItemTintColor;
    std::optional<UIColor> titleColor;
    std::optional<UIFont> titleFont;
    std::optional<bool> translucent;
};

class UINavigationBar : public UIView {
public:
    UINavigationBar();
    std::string className() const override { return "UINavigationBar"; }
    static UIBarAppearance& appearance();

    std::optional<UIColor> barTintColor;
    std::optional<UIColor> titleColor;
    std::optional<UIFont> titleFont;
    bool translucent = true;

    const std::vector<std::shared_ptr<UINavigationItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<UINavigationItem>> items);
    void pushNavigationItem(std::shared_ptr<UINavigationItem> item);
    void popNavigationItem();
    UINavigationItem* topItem() const { return items_.empty() ? nullptr : items_.back().get(); }
    UINavigationItem* backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2].get(); }
    // The back button was pressed (a navigation controller pops its top controller).
    std::function<void()> onBack;
    // Rebuild after the top item's contents changed (its setters, and
    // drawing after a field of it was written, do it too).
    void itemsChanged() { setNeedsLayout(); }
    void willDrawInWindow() override;

    static constexpr double kHeight = 44;
    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, kHeight}; }
    void layoutSubviews() override;
    void drawRect(cairo_t* cr, CGRect rect) override;

private:
    void layOutItems();
    void watchItems();
    std::string itemsLook() const;
    std::vector<std::shared_ptr<UINavigationItem>> items_;
    UIBarItemViews shown_{*this};
    std::string laidOut_;
    std::shared_ptr<UILabel> titleLabel_;
    UIBarButtonItemRef back_;
};

} // namespace lv
