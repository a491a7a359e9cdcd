#include "platform/ui/UIVisualEffectView.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Cairo.h"
#include "platform/graphics/ImageProcessing.h"
#include "platform/ui/ImageDrawing.h"

namespace lv {

UIVisualEffectView::UIVisualEffectView(UIBlurEffect e) : effect(e), content_(std::make_shared<UIView>()) {
    addSubview(content_);
}

void UIVisualEffectView::layoutSubviews() { content_->setFrame(bounds()); }

void UIVisualEffectView::drawRect(cairo_t* cr, CGRect rect) {
    cairo_surface_t* target = cairo_get_group_target(cr);
    cairo_surface_flush(target);
    if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(target) == CAIRO_FORMAT_ARGB32) {
        // The region behind the view, in the target's pixels.
        double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
        cairo_user_to_device(cr, &x0, &y0);
        cairo_user_to_device(cr, &x1, &y1);
        double ox = 0, oy = 0;
        cairo_surface_get_device_offset(target, &ox, &oy);
        int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
        int px0 = std::clamp(int(std::floor(std::min(x0, x1) + ox)), 0, tw);
        int py0 = std::clamp(int(std::floor(std::min(y0, y1) + oy)), 0, th);
        int px1 = std::clamp(int(std::ceil(std::max(x0, x1) + ox)), 0, tw);
        int py1 = std::clamp(int(std::ceil(std::max(y0, y1) + oy)), 0, th);
        double pixelsPerPoint = std::fabs(x1 - x0) / std::max(1e-9, rect.width());
        if (px1 > px0 && py1 > py0) {
            // Blur small: a quarter of the size, three box passes, drawn back smooth.
            const int down = 4;
            int sw = std::max(1, (px1 - px0) / down), sh = std::max(1, (py1 - py0) / down);
            auto small = Bitmap::create(sw, sh);
            auto blurred = Bitmap::create(sw, sh);
            if (small && blurred) {
                {
                    CairoSurface s = wrapBitmap(*small);
                    CairoContext c(cairo_create(s.get()));
                    cairo_scale(c.get(), double(sw) / (px1 - px0), double(sh) / (py1 - py0));
                    cairo_set_source_surface(c.get(), target, -px0, -py0);
                    cairo_pattern_set_filter(cairo_get_source(c.get()), CAIRO_FILTER_GOOD);
                    cairo_pattern_set_extend(cairo_get_source(c.get()), CAIRO_EXTEND_PAD);
                    cairo_paint(c.get());
                    cairo_surface_flush(s.get());
                }
                int k = std::max(1, int(std::lround(blurRadius * pixelsPerPoint / down / 1.5))) | 1;
                for (int pass = 0; pass < 3; ++pass) {
                    boxConvolve(*small, *blurred, k);
                    std::swap(small, blurred);
                }
                CairoSurface s = wrapBitmap(*small);
                cairo_save(cr);
                roundedRectPath(cr, rect, layer().cornerRadius);
                cairo_clip(cr);
                cairo_translate(cr, rect.minX(), rect.minY());
                cairo_scale(cr, rect.width() / sw, rect.height() / sh);
                cairo_set_source_surface(cr, s.get(), 0, 0);
                cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
                cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
                cairo_paint(cr);
                cairo_restore(cr);
            }
        }
    }
    UIColor tint;
    switch (effect.style) {
    case UIBlurEffectStyle::ExtraLight: tint = UIColor::colorWithWhite(0.97, 0.6); break;
    case UIBlurEffectStyle::Light: tint = UIColor::colorWithWhite(1, 0.3); break;
    case UIBlurEffectStyle::Dark: tint = UIColor::colorWithWhite(0.11, 0.73); break;
    default: tint = resolvedColor(UIColor::dynamic(UIColor::colorWithWhite(0.97, 0.7), UIColor::colorWithWhite(0.15, 0.7)));
    }
    roundedRectPath(cr, rect, layer().cornerRadius);
    setSourceColor(cr, tint);
    cairo_fill(cr);
}

} // namespace lv
