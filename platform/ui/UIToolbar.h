#pragma once
// A bar of items laid out from the left, flexible spaces sharing what room is left.
#include <vector>

#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UINavigationBar.h"

namespace lv {

class UIToolbar : public UIView {
public:
    UIToolbar();
    std::string className() const override { return "UIToolbar"; }
    static UIBarAppearance& appearance();

    std::optional<UIColor> barTintColor;
    bool translucent = true;
    const std::vector<UIBarButtonItemRef>& items() const { return items_; }
    void setItems(std::vector<UIBarButtonItemRef> items, bool animated = false);

    static constexpr double kHeight = 44;
    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, kHeight}; }
    void layoutSubviews() override;
    void drawRect(cairo_t* cr, CGRect rect) override;
    // Items whose fields were written since the layout lay out again.
    void willDrawInWindow() override;

private:
    void layOutItems();
    std::vector<UIBarButtonItemRef> items_;
    UIBarItemViews shown_{*this};
    std::string laidOut_;
};

} // namespace lv
