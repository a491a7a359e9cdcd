/*
 * Draws into a Bitmap through a cairo surface laid directly over its pixels, so nothing is copied
 * between drawing and reading. The two factories differ in their base matrix: points with y down,
 * or pixels with y up. Both image draws go through one routine that turns an orientation into a
 * matrix and wraps just the source pixels the clip can show. Pixels are flushed before they are
 * handed out, and a context whose image has been taken can no longer draw.
 */
#include "platform/graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace lv {

// The surface keeps the whole bitmap's stride, so a sub-rectangle needs just a shifted start. In a
// bitmap 100 pixels wide, (10, 2) starts at byte 400 x 2 + 10 x 4 = 840.
CairoSurface wrapBitmap(const Bitmap& bitmap, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > bitmap.width() || y + h > bitmap.height() ||
        w > kCairoMaxEdge || h > kCairoMaxEdge)
        return {};
    // cairo only reads a source surface; the const is kept by the caller's promise.
    auto* data = const_cast<unsigned char*>(bitmap.data()) + bitmap.stride() * std::size_t(y) + std::size_t(x) * 4;
    CairoSurface s(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, w, h, int(bitmap.stride())));
    // On failure cairo returns an error surface, not null, so the status has to be asked; the
    // handle then destroys it.
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return {};
    return s;
}

namespace {

// The surface keeps a raw pointer to the bitmap's pixels. Moving a GraphicsContext stays valid
// because a moved vector keeps its buffer, but the pixels must never be reallocated while the
// surface exists.
bool makeContext(Bitmap& bitmap, CairoSurface& surface, CairoContext& cr) {
    surface = CairoSurface(cairo_image_surface_create_for_data(bitmap.data(), CAIRO_FORMAT_ARGB32, bitmap.width(),
                                                               bitmap.height(), int(bitmap.stride())));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    cr = CairoContext(cairo_create(surface.get()));
    return cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
}

cairo_filter_t filterFor(CGInterpolationQuality q) {
    switch (q) {
    case CGInterpolationQuality::None: return CAIRO_FILTER_NEAREST;
    case CGInterpolationQuality::Low: return CAIRO_FILTER_BILINEAR;
    case CGInterpolationQuality::High: return CAIRO_FILTER_BEST;
    case CGInterpolationQuality::Medium:
    case CGInterpolationQuality::Default: break;
    }
    return CAIRO_FILTER_GOOD;
}

// Where a normalized source point (s, t) lands in the unit square of the
// destination: X = m[0] s + m[1] t + m[2], Y = m[3] s + m[4] t + m[5].
// Indexed by UIImageOrientation; kRawMapping is a bitmap-context draw.
constexpr double kMappings[9][6] = {
    {1, 0, 0, 0, 1, 0},    // Up
    {-1, 0, 1, 0, -1, 1},  // Down
    {0, 1, 0, -1, 0, 1},   // Left
    {0, -1, 1, 1, 0, 0},   // Right
    {-1, 0, 1, 0, 1, 0},   // UpMirrored
    {1, 0, 0, 0, -1, 1},   // DownMirrored
    {0, 1, 0, 1, 0, 0},    // LeftMirrored
    {0, -1, 1, -1, 0, 1},  // RightMirrored
    {1, 0, 0, 0, -1, 1},   // top row at max y
};
constexpr int kRawMapping = 8;

} // namespace

std::optional<GraphicsContext> GraphicsContext::imageContext(CGSize size, bool opaque, double scale) {
    // The negated comparisons also turn away NaN, which would pass a plain "<= 0" test.
    if (!(scale > 0) || !std::isfinite(scale) || !(size.width > 0) || !(size.height > 0) ||
        !std::isfinite(size.width) || !std::isfinite(size.height))
        return std::nullopt;
    // The small subtraction absorbs rounding noise: a product of 7.000000000000001 gives 7 pixels,
    // not 8, while 7.5 still rounds up to 8.
    double pw = std::ceil(size.width * scale - 1e-9), ph = std::ceil(size.height * scale - 1e-9);
    if (pw > kCairoMaxEdge || ph > kCairoMaxEdge) return std::nullopt;
    auto bitmap = Bitmap::create(int(pw), int(ph));
    if (!bitmap) return std::nullopt;
    GraphicsContext ctx;
    ctx.bitmap_ = std::move(*bitmap);
    ctx.bitmap_.setOpaque(opaque);
    if (!makeContext(ctx.bitmap_, ctx.surface_, ctx.cr_)) return std::nullopt;
    ctx.scale_ = scale;
    cairo_scale(ctx.cr_.get(), scale, scale);
    // A new bitmap is transparent, so black is painted to give the pixels the full alpha that the
    // opaque flag declares.
    if (opaque) {
        cairo_set_source_rgb(ctx.cr_.get(), 0, 0, 0);
        cairo_paint(ctx.cr_.get());
    }
    return ctx;
}

std::optional<GraphicsContext> GraphicsContext::bitmapContext(int pixelWidth, int pixelHeight) {
    if (pixelWidth <= 0 || pixelHeight <= 0 || pixelWidth > kCairoMaxEdge || pixelHeight > kCairoMaxEdge)
        return std::nullopt;
    auto bitmap = Bitmap::create(pixelWidth, pixelHeight);
    if (!bitmap) return std::nullopt;
    GraphicsContext ctx;
    ctx.bitmap_ = std::move(*bitmap);
    if (!makeContext(ctx.bitmap_, ctx.surface_, ctx.cr_)) return std::nullopt;
    // y up, origin bottom-left
    cairo_matrix_t flip;
    // Maps y to pixelHeight - y: at height 32, user y = 0 is the bottom edge and y = 32 the top
    // edge of row 0.
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, pixelHeight);
    cairo_set_matrix(ctx.cr_.get(), &flip);
    return ctx;
}

// cairo_transform applies t to the coordinates first and the existing matrix after it, the same
// order as the CGAffineTransform helpers.
void GraphicsContext::concatCTM(CGAffineTransform t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_.get(), &m);
}

// The clip is intersected with the current one, so it can only shrink until restoreGState brings
// back a saved one.
void GraphicsContext::clipToRect(CGRect r) {
    cairo_rectangle(cr_.get(), r.minX(), r.minY(), r.width(), r.height());
    cairo_clip(cr_.get());
}

// Draws the bitmap stretched over rect, turned by a row of kMappings. It finds the visible part in
// user space, maps that back to source pixels, wraps those and paints them. A negative width or
// height is accepted and mirrors the picture; zero or NaN returns false.
bool GraphicsContext::drawMapped(const Bitmap& bitmap, CGRect rect, int mapping) {
    const int iw = bitmap.width(), ih = bitmap.height();
    if (iw <= 0 || ih <= 0 || !(std::fabs(rect.width()) > 0) || !(std::fabs(rect.height()) > 0)) return false;
    const double* m = kMappings[mapping];
    const double rw = rect.width(), rh = rect.height();
    // Source pixel (u, v) -> user space.
    cairo_matrix_t toUser;
    // For Right, a 200 x 100 source in a 100 x 200 rect at the origin gives X = 100 - v and Y = u,
    // so source (0, 0) lands at the top right and (200, 100) at the bottom left.
    cairo_matrix_init(&toUser, rw * m[0] / iw, rh * m[3] / iw, rw * m[1] / ih, rh * m[4] / ih,
                      rect.minX() + rw * m[2], rect.minY() + rh * m[5]);

    // Only the source pixels that can land inside the clip are wrapped: this is
    // what lets a source wider than cairo allows be drawn partly.
    cairo_t* cr = cr_.get();
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    // The clip extents are in user space like rect; min and max put the edges of a negative-sized
    // rect in order before the two are intersected.
    double ux0 = std::max(cx0, std::min(rect.minX(), rect.maxX())), ux1 = std::min(cx1, std::max(rect.minX(), rect.maxX()));
    double uy0 = std::max(cy0, std::min(rect.minY(), rect.maxY())), uy1 = std::min(cy1, std::max(rect.minY(), rect.maxY()));
    if (ux1 <= ux0 || uy1 <= uy0) return true;  // nothing visible
    cairo_matrix_t toSource = toUser;
    if (cairo_matrix_invert(&toSource) != CAIRO_STATUS_SUCCESS) return false;
    double sx0 = INFINITY, sy0 = INFINITY, sx1 = -INFINITY, sy1 = -INFINITY;
    const double corners[4][2] = {{ux0, uy0}, {ux1, uy0}, {ux0, uy1}, {ux1, uy1}};
    // All the corners are mapped because a quarter turn or a mirror changes which of them holds
    // the smallest source coordinate.
    for (const auto& c : corners) {
        double x = c[0], y = c[1];
        cairo_matrix_transform_point(&toSource, &x, &y);
        sx0 = std::min(sx0, x); sx1 = std::max(sx1, x);
        sy0 = std::min(sy0, y); sy1 = std::max(sy1, y);
    }
    // Margin for the filter's reach: a downscaling filter spans the scale factor.
    double du = 0, dv = 0;
    {
        cairo_matrix_t d = toSource;
        d.x0 = d.y0 = 0;
        double ax = 1, ay = 0, bx = 0, by = 1;
        cairo_matrix_transform_distance(&d, &ax, &ay);
        cairo_matrix_transform_distance(&d, &bx, &by);
        // Source pixels crossed by one user unit: 4000 pixels shown over 100 units give 40, so the
        // margin below becomes 42.
        du = std::fabs(ax) + std::fabs(bx);
        dv = std::fabs(ay) + std::fabs(by);
    }
    // Device pixels may be smaller than user units (scale > 1): the margin is
    // in source pixels per user unit, which covers that too.
    int marginU = int(std::ceil(du)) + 2, marginV = int(std::ceil(dv)) + 2;
    int px0 = std::max(0, int(std::floor(sx0)) - marginU), px1 = std::min(iw, int(std::ceil(sx1)) + marginU);
    int py0 = std::max(0, int(std::floor(sy0)) - marginV), py1 = std::min(ih, int(std::ceil(sy1)) + marginV);
    if (px1 <= px0 || py1 <= py0) return true;
    CairoSurface src = wrapBitmap(bitmap, px0, py0, px1 - px0, py1 - py0);
    if (!src) return false;

    cairo_save(cr);
    cairo_transform(cr, &toUser);
    // User space is now source pixels, so this puts the sub-rectangle back at its own place in the
    // whole picture.
    cairo_translate(cr, px0, py0);
    CairoPattern pattern(cairo_pattern_create_for_surface(src.get()));
    cairo_pattern_set_filter(pattern.get(), filterFor(quality_));
    // Pad only where the sub-rectangle meets the bitmap's true edge would be
    // ideal; padding everywhere differs only inside the margin, which is not seen.
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern.get());
    // This is the outline of the whole bitmap, seen from the sub-rectangle's origin. Without this
    // clip the padded pattern would go on painting its edge colours beyond rect.
    cairo_rectangle(cr, -px0, -py0, iw, ih);
    cairo_clip(cr);
    if (alpha_ >= 1)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha_);
    // Restoring also drops the pattern as the context's source, so the context does not hold on to
    // the caller's pixels.
    cairo_restore(cr);
    // A cairo error stays with the context, so after one failure later draws report false too.
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

bool GraphicsContext::drawCGImage(const Bitmap& bitmap, CGRect rect) { return drawMapped(bitmap, rect, kRawMapping); }

bool GraphicsContext::drawImage(const UIImage& image, CGRect rect) {
    if (!image) return false;
    // The orientation's number is used directly as the row of kMappings, so the enum and the table
    // must keep the same order.
    return drawMapped(*image.CGImage(), rect, int(image.imageOrientation()));
}

// Picture and mask are each rendered into a transparent layer of rect's size at this context's
// scale, so their pixels match one to one when combined. An empty or negative rect fails because
// imageContext refuses it. The two images are held in locals because the wrapped surfaces only
// borrow their pixels.
bool GraphicsContext::drawImageMasked(const UIImage& image, CGRect rect, const UIImage& mask) {
    if (!image || !mask) return false;
    auto layer = imageContext({rect.width(), rect.height()}, false, scale_);
    if (!layer) return false;
    layer->setInterpolationQuality(quality_);
    if (!layer->drawImage(image, CGRect{{0, 0}, rect.size})) return false;
    UIImage picture = std::move(*layer).takeImage();
    auto maskLayer = imageContext({rect.width(), rect.height()}, false, scale_);
    if (!maskLayer || !maskLayer->drawImage(mask, CGRect{{0, 0}, rect.size})) return false;
    UIImage maskPicture = std::move(*maskLayer).takeImage();
    CairoSurface pictureSurface = wrapBitmap(*picture.CGImage());
    CairoSurface maskSurface = wrapBitmap(*maskPicture.CGImage());
    if (!pictureSurface || !maskSurface) return false;
    cairo_t* cr = cr_.get();
    cairo_save(cr);
    cairo_translate(cr, rect.minX(), rect.minY());
    // The layers are measured in pixels: at scale 2 a rect 100 points wide has a 200-pixel layer,
    // which this brings back to 100 points.
    cairo_scale(cr, 1 / scale_, 1 / scale_);
    cairo_set_source_surface(cr, pictureSurface.get(), 0, 0);
    // cairo uses just the mask's alpha; its colours have no effect.
    cairo_mask_surface(cr, maskSurface.get(), 0, 0);
    cairo_restore(cr);
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

// The colour's alpha is multiplied by the context's, so 0.5 and 0.5 fill at 0.25. Save and restore
// keep the colour from becoming the source of later drawing.
void GraphicsContext::fillRect(CGRect r, UIColor c) {
    cairo_t* cr = cr_.get();
    cairo_save(cr);
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * std::min(1.0, alpha_));
    cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
    cairo_fill(cr);
    cairo_restore(cr);
}

// The line is centred on the edge, so half of lineWidth falls outside r; the width is in user
// units and grows with the context's scale.
void GraphicsContext::strokeRect(CGRect r, double lineWidth, UIColor c) {
    cairo_t* cr = cr_.get();
    cairo_save(cr);
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * std::min(1.0, alpha_));
    cairo_set_line_width(cr, lineWidth);
    cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
    cairo_stroke(cr);
    cairo_restore(cr);
}

bool GraphicsContext::drawTextCentered(const std::string& text, const std::string& fontFamily, double pointSize,
                                       UIColor color, CGRect rect) {
    if (text.empty() || !(pointSize > 0)) return false;
    cairo_t* cr = cr_.get();
    PangoLayoutHandle layout(pango_cairo_create_layout(cr));
    if (!layout) return false;
    PangoFontDescriptionHandle font(pango_font_description_new());
    pango_font_description_set_family(font.get(), fontFamily.c_str());
    // An absolute size is taken in user units, so the text does not depend on the font map's
    // resolution.
    pango_font_description_set_absolute_size(font.get(), pointSize * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_text(layout.get(), text.c_str(), int(text.size()));
    // A missing glyph fails before anything is drawn, so the caller never gets placeholder boxes
    // and can try another font.
    if (pango_layout_get_unknown_glyphs_count(layout.get()) > 0) return false;
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout.get(), &ink, &logical);
    // Text made only of spaces has no ink and so nothing to centre.
    if (ink.width <= 0 || ink.height <= 0) return false;
    double inkX = double(ink.x) / PANGO_SCALE, inkY = double(ink.y) / PANGO_SCALE;
    double inkW = double(ink.width) / PANGO_SCALE, inkH = double(ink.height) / PANGO_SCALE;
    cairo_save(cr);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    // The ink starts at an offset inside the layout, which is taken off again: ink 40 wide at
    // offset 3 in a rect 100 wide puts the layout at 27, and the ink from 30 to 70.
    cairo_move_to(cr, rect.minX() + (rect.width() - inkW) / 2 - inkX, rect.minY() + (rect.height() - inkH) / 2 - inkY);
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

Bitmap& GraphicsContext::bitmap() {
    cairo_surface_flush(surface_.get());
    return bitmap_;
}

// Returns a nil image when the copy cannot be allocated; the context is unaffected.
UIImage GraphicsContext::makeImage() {
    cairo_surface_flush(surface_.get());
    auto copy = bitmap_.copy();
    if (!copy) return {};
    return UIImage::imageWithBitmap(std::move(*copy), scale_);
}

// The context and the surface point into the pixels, so both are released before the bitmap is
// moved into the image.
UIImage GraphicsContext::takeImage() && {
    cairo_surface_flush(surface_.get());
    cr_.reset();
    surface_.reset();
    return UIImage::imageWithBitmap(std::move(bitmap_), scale_);
}

} // namespace lv
