#pragma once
// A drawing context over a new bitmap, drawn with cairo.
//
// Two kinds, as the platform has them:
// - imageContext: sized in points at a scale, origin top-left, y down (the
//   image contexts screens draw in). makeImage() has that scale, upright.
// - bitmapContext: sized in pixels, origin bottom-left, y up (a bitmap
//   context). makeImage() has scale 1, upright.
//
// drawCGImage draws a raw bitmap the way a bitmap-context draw does (its top
// row at the rectangle's maximum y, so upright in a y-up context);
// drawImage draws a UIImage the way an image draws itself (its orientation
// applied, upright in a y-down context).
//
// One thread at a time.
#include <optional>
#include <string>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Cairo.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

namespace lv {

// Values as the platform numbers them.
enum class CGInterpolationQuality { Default = 0, None = 1, Low = 2, High = 3, Medium = 4 };

class GraphicsContext {
public:
    // Nullopt when the size is not positive, not finite, or above cairo's limits.
    static std::optional<GraphicsContext> imageContext(CGSize size, bool opaque, double scale);
    static std::optional<GraphicsContext> bitmapContext(int pixelWidth, int pixelHeight);

    GraphicsContext(GraphicsContext&&) noexcept = default;
    GraphicsContext& operator=(GraphicsContext&&) noexcept = default;

    int pixelWidth() const { return bitmap_.width(); }
    int pixelHeight() const { return bitmap_.height(); }
    double scale() const { return scale_; }
    cairo_t* cairo() const { return cr_.get(); }

    void saveGState() { cairo_save(cr_.get()); }
    void restoreGState() { cairo_restore(cr_.get()); }
    void concatCTM(CGAffineTransform t);
    void translateCTM(double tx, double ty) { cairo_translate(cr_.get(), tx, ty); }
    void scaleCTM(double sx, double sy) { cairo_scale(cr_.get(), sx, sy); }
    void setInterpolationQuality(CGInterpolationQuality q) { quality_ = q; }
    void setAlpha(double alpha) { alpha_ = alpha; }
    void clipToRect(CGRect r);

    // False when the bitmap cannot be drawn (nil, or the part to draw is
    // wider or taller than cairo allows). Only the part of the source that can
    // reach the clip is read, so a huge source drawn mostly outside works.
    bool drawCGImage(const Bitmap& bitmap, CGRect rect);
    bool drawImage(const UIImage& image, CGRect rect);
    bool drawImage(const UIImage& image, CGPoint origin) {
        return drawImage(image, CGRect{origin, image.size()});
    }
    // The image drawn in `rect` only where `mask` (stretched over the rect) has alpha.
    bool drawImageMasked(const UIImage& image, CGRect rect, const UIImage& mask);

    void fillRect(CGRect r, UIColor c);
    void strokeRect(CGRect r, double lineWidth, UIColor c);

    // `text` in `fontFamily` at `pointSize`, its ink centred on `rect`'s centre.
    // False when the text cannot be laid out (empty, or no font draws it).
    bool drawTextCentered(const std::string& text, const std::string& fontFamily, double pointSize,
                          UIColor color, CGRect rect);

    // The pixels drawn so far (flushed). Write to them, then call markDirty().
    Bitmap& bitmap();
    void markDirty() { cairo_surface_mark_dirty(surface_.get()); }

    // The picture as an image (a copy of the pixels: the context stays usable).
    UIImage makeImage();
    // The picture as an image, ending the context.
    UIImage takeImage() &&;

private:
    GraphicsContext() = default;
    bool drawMapped(const Bitmap& bitmap, CGRect rect, int mapping);

    Bitmap bitmap_;
    CairoSurface surface_;
    CairoContext cr_;
    double scale_ = 1;
    double alpha_ = 1;
    CGInterpolationQuality quality_ = CGInterpolationQuality::Default;
};

} // namespace lv
