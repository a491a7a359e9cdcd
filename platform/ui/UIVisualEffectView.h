#pragma once
// A view that blurs what lies behind it (what was drawn before it in the same
// picture) and tints it by its style; its own subviews go in contentView.
#include "platform/ui/UIView.h"

namespace lv {

enum class UIBlurEffectStyle { ExtraLight = 0, Light = 1, Dark = 2, Regular = 4, Prominent = 5,
                               SystemMaterial = 8, SystemThinMaterial = 7, SystemChromeMaterial = 10 };

struct UIBlurEffect {
    UIBlurEffectStyle style = UIBlurEffectStyle::Regular;
    static UIBlurEffect effectWithStyle(UIBlurEffectStyle s) { return {s}; }
};

class UIVisualEffectView : public UIView {
public:
    explicit UIVisualEffectView(UIBlurEffect effect = {});
    std::string className() const override { return "UIVisualEffectView"; }
    UIBlurEffect effect;
    double blurRadius = 20;  // points
    UIView& contentView() { return *content_; }
    void layoutSubviews() override;
    void drawRect(cairo_t* cr, CGRect rect) override;

private:
    std::shared_ptr<UIView> content_;
};

} // namespace lv
