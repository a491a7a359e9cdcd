#include "platform/ui/ImageDrawing.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Cairo.h"
#include "platform/graphics/ImageProcessing.h"
#include "platform/ui/UIViewRenderer.h"

namespace lv {

namespace {
// The bars' material: what is under them blurred over this many points, seen
// through their colour at this opacity.
constexpr double kBarMaterialBlur = 20;
constexpr double kBarMaterialVeil = 0.8;
} // namespace

void setSourceColor(cairo_t* cr, UIColor c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

void blurBitmap(Bitmap& bitmap, double sigma) {
    if (!(sigma > 0.3) || bitmap.width() == 0 || bitmap.height() == 0) return;
    // Three passes of a box of width k have the variance of a Gaussian of
    // sigma when k*k = 4 sigma*sigma + 1.
    int k = std::max(1, int(std::lround(std::sqrt(4 * sigma * sigma + 1)))) | 1;
    auto other = Bitmap::create(bitmap.width(), bitmap.height());
    if (!other) return;
    for (int pass = 0; pass < 3; ++pass) {
        boxConvolve(bitmap, *other, k);
        std::swap(bitmap, *other);
    }
}

void drawBarBackground(cairo_t* cr, UIView& bar, CGRect b, std::optional<UIColor> barTint, bool translucent,
                       bool hairlineAtTop, bool dark) {
    UIColor bg = barTint.value_or(UIColor::dynamic(UIColor::colorWithWhite(0.97, 1), UIColor::colorWithWhite(0.11, 1)));
    if (translucent)
        bg = bg.colorWithAlphaComponent(bg.alpha * (UIViewRenderer::drawBlurredBackdrop(cr, bar, b, kBarMaterialBlur)
                                                         ? kBarMaterialVeil
                                                         : 0.94));
    setSourceColor(cr, bg.resolved(dark));
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_fill(cr);
    setSourceColor(cr, UIColor::separatorColor().resolved(dark));
    cairo_rectangle(cr, b.minX(), hairlineAtTop ? b.minY() : b.maxY() - 0.5, b.width(), 0.5);
    cairo_fill(cr);
}

void roundedRectPath(cairo_t* cr, CGRect r, double radius) {
    double rad = std::min({radius, r.width() / 2, r.height() / 2});
    if (rad <= 0) {
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - rad, r.minY() + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - rad, r.maxY() - rad, rad, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + rad, r.maxY() - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + rad, r.minY() + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void drawImageInRect(cairo_t* cr, const UIImage& image, CGRect rect, double alpha, std::optional<UIColor> tint,
                     bool forceTint) {
    if (!image || rect.width() <= 0 || rect.height() <= 0) return;
    std::optional<Bitmap> turned;
    const Bitmap* bitmap = image.CGImage();
    if (image.imageOrientation() != UIImageOrientation::Up) {
        turned = image.uprightBitmap();
        if (!turned) return;
        bitmap = &*turned;
    }
    if (bitmap->width() == 0 || bitmap->height() == 0) return;
    CairoSurface surface = wrapBitmap(*bitmap);
    if (!surface) return;
    cairo_save(cr);
    cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr);
    cairo_translate(cr, rect.minX(), rect.minY());
    cairo_scale(cr, rect.width() / bitmap->width(), rect.height() / bitmap->height());
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface.get());
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    if (tint && (image.isTemplate() || forceTint)) {
        UIColor t = *tint;
        cairo_set_source_rgba(cr, t.red, t.green, t.blue, t.alpha * alpha);
        cairo_mask(cr, pattern);
    } else {
        cairo_set_source(cr, pattern);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
}

CGRect contentRectForMode(UIViewContentMode mode, CGSize s, CGRect b) {
    if (s.width <= 0 || s.height <= 0) return b;
    double sx = b.width() / s.width, sy = b.height() / s.height;
    auto centred = [&](double w, double h) {
        return CGRect{{b.minX() + (b.width() - w) / 2, b.minY() + (b.height() - h) / 2}, {w, h}};
    };
    switch (mode) {
    case UIViewContentMode::ScaleToFill:
    case UIViewContentMode::Redraw: return b;
    case UIViewContentMode::ScaleAspectFit: {
        double k = std::min(sx, sy);
        return centred(s.width * k, s.height * k);
    }
    case UIViewContentMode::ScaleAspectFill: {
        double k = std::max(sx, sy);
        return centred(s.width * k, s.height * k);
    }
    default: break;
    }
    double x = b.minX() + (b.width() - s.width) / 2, y = b.minY() + (b.height() - s.height) / 2;
    switch (mode) {
    case UIViewContentMode::Top: y = b.minY(); break;
    case UIViewContentMode::Bottom: y = b.maxY() - s.height; break;
    case UIViewContentMode::Left: x = b.minX(); break;
    case UIViewContentMode::Right: x = b.maxX() - s.width; break;
    case UIViewContentMode::TopLeft: x = b.minX(); y = b.minY(); break;
    case UIViewContentMode::TopRight: x = b.maxX() - s.width; y = b.minY(); break;
    case UIViewContentMode::BottomLeft: x = b.minX(); y = b.maxY() - s.height; break;
    case UIViewContentMode::BottomRight: x = b.maxX() - s.width; y = b.maxY() - s.height; break;
    default: break;
    }
    return {{x, y}, s};
}

} // namespace lv
