/*
 * Paints one rounded shape in two passes, the blurred backdrop and then a translucent tint, while
 * a content view kept at the full bounds holds the subviews.
 */
#include "platform/ui/UIVisualEffectView.h"

#include "platform/ui/ImageDrawing.h"
#include "platform/ui/UIViewRenderer.h"

namespace lv {

UIVisualEffectView::UIVisualEffectView(UIBlurEffect e) : effect(e), content_(std::make_shared<UIView>()) {
    addSubview(content_);
}

void UIVisualEffectView::layoutSubviews() { content_->setFrame(bounds()); }

void UIVisualEffectView::drawRect(cairo_t* cr, CGRect rect) {
    cairo_save(cr);
    roundedRectPath(cr, rect, layer().cornerRadius);
    cairo_clip(cr);
    UIViewRenderer::drawBlurredBackdrop(cr, *this, rect, blurRadius);
    cairo_restore(cr);
    UIColor tint;
    switch (effect.style) {
    case UIBlurEffectStyle::ExtraLight: tint = UIColor::colorWithWhite(0.97, 0.6); break;
    case UIBlurEffectStyle::Light: tint = UIColor::colorWithWhite(1, 0.3); break;
    case UIBlurEffectStyle::Dark: tint = UIColor::colorWithWhite(0.11, 0.73); break;
    default: tint = resolvedColor(UIColor::dynamic(UIColor::colorWithWhite(0.97, 0.7), UIColor::colorWithWhite(0.15, 0.7)));
    }
    // cairo_clip used up the first path, so the shape is built again. Where no backdrop was
    // painted, the tint is all this method draws.
    roundedRectPath(cr, rect, layer().cornerRadius);
    setSourceColor(cr, tint);
    cairo_fill(cr);
}

} // namespace lv
