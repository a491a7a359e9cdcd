#include "platform/ui/ImageDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>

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

namespace {

// Pictures drawn smaller than their pixels, made once at the size they are
// drawn at (a good filter over many source pixels is costly, and a grid or a
// reel draws the same pictures frame after frame): each copy belongs to its
// source bitmap, the orientation it is turned to and its pixel size, and is
// dropped when the bitmap is gone or when the copies pass a budget.
class ScaledImageCache {
public:
    static ScaledImageCache& shared() {
        static ScaledImageCache cache;
        return cache;
    }

    // The copy of `image`'s bitmap turned upright at `width` x `height`
    // pixels (a new reference), or nullptr when it cannot be made.
    cairo_surface_t* surfaceOf(const UIImage& image, int width, int height) {
        const std::shared_ptr<const Bitmap>& source = image.sharedBitmap();
        const int turn = static_cast<int>(image.imageOrientation());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->bitmap != source.get() || it->turn != turn || it->width != width || it->height != height)
                    continue;
                if (it->source.lock() != source) break;  // a new bitmap where a dead one was
                entries_.splice(entries_.begin(), entries_, it);
                return cairo_surface_reference(it->surface.get());
            }
        }
        std::optional<Bitmap> turned;
        const Bitmap* bitmap = source.get();
        if (image.imageOrientation() != UIImageOrientation::Up) {
            turned = image.uprightBitmap();
            if (!turned) return nullptr;
            bitmap = &*turned;
        }
        if (!bitmap || bitmap->width() < width || bitmap->height() < height) return nullptr;
        // Each pixel the mean of the source pixels it covers: what a good
        // filter gives when shrinking, without its cost per source pixel.
        auto small = Bitmap::create(width, height);
        if (!small || !shrinkByArea(*bitmap, *small)) return nullptr;
        CairoSurface scaled(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
        if (cairo_surface_status(scaled.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
        cairo_surface_flush(scaled.get());
        {
            std::uint8_t* to = cairo_image_surface_get_data(scaled.get());
            const int stride = cairo_image_surface_get_stride(scaled.get());
            for (int y = 0; y < height; ++y)
                std::memcpy(to + std::size_t(stride) * std::size_t(y), small->row(y), small->stride());
        }
        cairo_surface_mark_dirty(scaled.get());
        cairo_surface_t* out = cairo_surface_reference(scaled.get());
        const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_front(Entry{source.get(), source, turn, width, height, bytes, std::move(scaled)});
        bytes_ += bytes;
        // Copies of bitmaps nobody holds go first, then the least recently drawn.
        for (auto it = entries_.begin(); it != entries_.end();)
            if (it->source.expired()) {
                bytes_ -= it->bytes;
                it = entries_.erase(it);
            } else {
                ++it;
            }
        while (bytes_ > kBudget && entries_.size() > 1) {
            bytes_ -= entries_.back().bytes;
            entries_.pop_back();
        }
        return out;
    }

private:
    static constexpr std::size_t kBudget = 48u << 20;
    struct Entry {
        const Bitmap* bitmap;
        std::weak_ptr<const Bitmap> source;
        int turn, width, height;
        std::size_t bytes;
        CairoSurface surface;
    };
    std::mutex mutex_;
    std::list<Entry> entries_;
    std::size_t bytes_ = 0;
};

// Paints `pattern` (in the current user space) as `image` would be: tinted
// as its shape, or as it is.
void paintImagePattern(cairo_t* cr, cairo_pattern_t* pattern, const UIImage& image, double alpha,
                       std::optional<UIColor> tint, bool forceTint) {
    if (tint && (image.isTemplate() || forceTint)) {
        UIColor t = *tint;
        cairo_set_source_rgba(cr, t.red, t.green, t.blue, t.alpha * alpha);
        cairo_mask(cr, pattern);
    } else {
        cairo_set_source(cr, pattern);
        cairo_paint_with_alpha(cr, alpha);
    }
}

} // namespace

void drawImageInRect(cairo_t* cr, const UIImage& image, CGRect rect, double alpha, std::optional<UIColor> tint,
                     bool forceTint) {
    if (!image || rect.width() <= 0 || rect.height() <= 0) return;
    const Bitmap* source = image.CGImage();
    if (!source || source->width() == 0 || source->height() == 0) return;
    const bool sideways = image.imageOrientation() == UIImageOrientation::Left ||
                          image.imageOrientation() == UIImageOrientation::Right ||
                          image.imageOrientation() == UIImageOrientation::LeftMirrored ||
                          image.imageOrientation() == UIImageOrientation::RightMirrored;
    const int uprightWidth = sideways ? source->height() : source->width();
    const int uprightHeight = sideways ? source->width() : source->height();
    // Drawn smaller than its pixels, without rotation: from a copy made once
    // at the pixel size it covers, so that a frame only copies pixels.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0) {
        const double x = rect.minX() * m.xx + m.x0, y = rect.minY() * m.yy + m.y0;
        const double w = rect.width() * m.xx, h = rect.height() * m.yy;
        const int pw = int(std::lround(w)), ph = int(std::lround(h));
        if (pw > 0 && ph > 0 && pw <= kCairoMaxEdge && ph <= kCairoMaxEdge &&
            (pw < uprightWidth || ph < uprightHeight) && pw <= uprightWidth && ph <= uprightHeight) {
            if (cairo_surface_t* scaled = ScaledImageCache::shared().surfaceOf(image, pw, ph)) {
                cairo_save(cr);
                cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
                cairo_clip(cr);
                cairo_identity_matrix(cr);
                // Its pixels as they are (the clip takes the part of a pixel
                // the rounding of the size adds).
                cairo_translate(cr, x, y);
                cairo_pattern_t* pattern = cairo_pattern_create_for_surface(scaled);
                cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
                paintImagePattern(cr, pattern, image, alpha, tint, forceTint);
                cairo_pattern_destroy(pattern);
                cairo_surface_destroy(scaled);
                cairo_restore(cr);
                return;
            }
        }
    }
    std::optional<Bitmap> turned;
    const Bitmap* bitmap = source;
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
    paintImagePattern(cr, pattern, image, alpha, tint, forceTint);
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
