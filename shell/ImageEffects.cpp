/*
 * Scales, crops, thumbnails and blurs images by drawing them into fresh contexts, leaving the
 * source untouched. Thumbnails work out a size with contentModeSize and draw through resizedImage
 * or resizedCrop, which turn the stored pixels upright with transformForOrientation. The two short
 * thumbnail calls take points, multiply by the screen's scale and rewrap the result; the longer
 * one and the resizers count in pixels. Failures give an empty image, which callers must check
 * for.
 */
#include "shell/ImageEffects.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "platform/foundation/Log.h"
#include "platform/graphics/ImageProcessing.h"
#include "platform/ui/UIScreen.h"

namespace lv {

namespace {

constexpr const char* kTag = "ImageEffects";

double screenScale() { return UIScreen::mainScreen().scale(); }

// Gives the same bitmap another scale without redrawing it. The orientation becomes Up, which
// suits the thumbnails here because their pixels were already drawn upright.
UIImage rewrapped(const UIImage& image, double scale) {
    if (!image || image.scale() == scale) return image;
    return UIImage::imageWithCGImage(image.sharedBitmap(), scale, UIImageOrientation::Up);
}

// Rectangles that only touch, such as 0...10 and 10...20, give the empty one.
CGRect intersect(CGRect a, CGRect b) {
    double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 <= x0 || y1 <= y0) return {};
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

std::string describe(const UIImage& image) {
    char buf[96];
    CGSize s = image.size();
    std::snprintf(buf, sizeof buf, "<UIImage %.0fx%.0f @%gx>", s.width, s.height, image.scale());
    return buf;
}

} // namespace

UIImage ImageEffects::thumbnailImage(const UIImage& image, long thumbnailSize) {
    double scale = screenScale();
    // On a 2x screen, 50 points become 100 pixels, which count as 50 points again once rewrapped.
    UIImage thumb = thumbnailImage(image, long(double(thumbnailSize) * scale), 0, std::nullopt,
                                   CGInterpolationQuality::Default);
    return rewrapped(thumb, scale);
}

UIImage ImageEffects::thumbnailImageKeepAspect(const UIImage& image, double thumbnailSize) {
    double scale = screenScale();
    double edge = thumbnailSize * scale;
    UIImage thumb = resizedImageWithContentMode(image, UIViewContentMode::ScaleAspectFit, {edge, edge},
                                                CGInterpolationQuality::Default);
    return rewrapped(thumb, scale);
}

// Makes a square thumbnail with an edge in pixels. The border is drawn over the picture's edge, so
// it does not enlarge the result, and it needs both a width and a color.
UIImage ImageEffects::thumbnailImage(const UIImage& image, long thumbnailSize, unsigned borderSize,
                                     std::optional<UIColor> color, CGInterpolationQuality quality) {
    if (!image || thumbnailSize <= 0) return {};
    const double e = double(thumbnailSize);
    // A 400x200 image with an edge of 100 fills at ratio 0.5, giving 200x100; the crop then starts
    // at x = (200 - 100) / 2 = 50.
    CGSize scaled = contentModeSize(image, UIViewContentMode::ScaleAspectFill, {e, e});
    if (scaled.width < 1 || scaled.height < 1) return {};
    // The centre square of the filled image, cut before scaling so that only
    // the square is ever drawn.
    CGRect crop{{std::round((scaled.width - e) / 2), std::round((scaled.height - e) / 2)}, {e, e}};
    UIImage thumb = resizedCrop(image, scaled, crop, quality);
    if (!thumb || borderSize == 0 || !color) return thumb;
    auto ctx = GraphicsContext::imageContext(thumb.size(), false, 1);
    if (!ctx) return thumb;
    ctx->drawImage(thumb, CGPoint{0, 0});
    double b = borderSize;
    // A stroke lies half on each side of its path, so the path is inset by half the width: a
    // border of 4 runs along 2 and covers 0 to 4.
    ctx->strokeRect(CGRectMake(b / 2, b / 2, thumb.size().width - b, thumb.size().height - b), b, *color);
    return std::move(*ctx).takeImage();
}

CGSize ImageEffects::contentModeSize(const UIImage& image, UIViewContentMode contentMode, CGSize bounds) {
    if (!image) return {};
    return contentModeSize(image.size(), contentMode, bounds);
}

// For 200x100 in 50x50 the ratios are 0.25 and 0.5: fit takes the smaller and gives 50x25, fill
// the larger and gives 100x50. Other modes give an empty size.
CGSize ImageEffects::contentModeSize(CGSize size, UIViewContentMode contentMode, CGSize bounds) {
    // Written as a negation so that NaN is refused too; a zero edge would divide by zero below.
    if (!(size.width > 0) || !(size.height > 0)) return {};
    double horizontal = bounds.width / size.width;
    double vertical = bounds.height / size.height;
    double ratio;
    switch (contentMode) {
    case UIViewContentMode::ScaleAspectFit: ratio = std::min(horizontal, vertical); break;
    case UIViewContentMode::ScaleAspectFill: ratio = std::max(horizontal, vertical); break;
    default: return {};
    }
    if (!std::isfinite(ratio) || ratio < 0) return {};
    // Rounded down so that a fitted image does not exceed its bounds.
    return {std::floor(size.width * ratio), std::floor(size.height * ratio)};
}

UIImage ImageEffects::resizedImageWithContentMode(const UIImage& image, UIViewContentMode contentMode, CGSize bounds,
                                                  CGInterpolationQuality quality) {
    // Refused here with a log entry, since contentModeSize would only return an empty size.
    if (contentMode != UIViewContentMode::ScaleAspectFit && contentMode != UIViewContentMode::ScaleAspectFill) {
        Log::error(kTag, "Unsupported content mode: %d", int(contentMode));
        return {};
    }
    return resizedImage(image, contentModeSize(image, contentMode, bounds), quality);
}

// newSize is the size of the upright result, whatever way the pixels are stored.
UIImage ImageEffects::resizedImage(const UIImage& image, CGSize newSize, CGInterpolationQuality quality) {
    return resizedImage(image, newSize, transformForOrientation(image, newSize),
                        orientationIsTransposed(image.imageOrientation()), quality);
}

UIImage ImageEffects::resizedImage(const UIImage& image, CGSize newSize, CGAffineTransform transform,
                                   bool drawTransposed, CGInterpolationQuality quality) {
    if (!image) return {};
    CGRect rect = CGRectIntegral({{0, 0}, newSize});
    // The negated tests also catch NaN, and the upper limit is tested before the edges are cast to
    // int.
    if (!(rect.width() >= 1) || !(rect.height() >= 1) || rect.width() > kCairoMaxEdge || rect.height() > kCairoMaxEdge)
        return {};
    auto ctx = GraphicsContext::bitmapContext(int(rect.width()), int(rect.height()));
    if (!ctx) return {};
    ctx->concatCTM(transform);
    ctx->setInterpolationQuality(quality);
    // A quarter turn swaps the edges: for an upright result of 100x200 the stored pixels are drawn
    // as 200x100, and the transform turns them into place.
    CGRect target = drawTransposed ? CGRectMake(0, 0, rect.height(), rect.width()) : rect;
    if (!ctx->drawCGImage(*image.CGImage(), target)) return {};
    return std::move(*ctx).takeImage();
}

// Maps the stored image onto the rectangle from (0, 0) to newSize, with the y axis pointing up.
// Each call puts its step in front of the earlier ones, so a point is mirrored first, then
// rotated, then shifted back into view.
CGAffineTransform ImageEffects::transformForOrientation(const UIImage& image, CGSize newSize) {
    CGAffineTransform t = CGAffineTransformIdentity;
    const double w = newSize.width, h = newSize.height;
    switch (image.imageOrientation()) {
    case UIImageOrientation::Down:
    case UIImageOrientation::DownMirrored:
        // Half a turn about the origin sends the image to negative coordinates; the shift by (w,
        // h) brings it back.
        t = CGAffineTransformTranslate(t, w, h);
        t = CGAffineTransformRotate(t, std::numbers::pi);
        break;
    case UIImageOrientation::Left:
    case UIImageOrientation::LeftMirrored:
        // A point (x, y) goes to (w - y, x): with w = 100 and h = 200, the corner (200, 100) lands
        // on (0, 200).
        t = CGAffineTransformTranslate(t, w, 0);
        t = CGAffineTransformRotate(t, std::numbers::pi / 2);
        break;
    case UIImageOrientation::Right:
    case UIImageOrientation::RightMirrored:
        // The opposite turn: (x, y) goes to (y, h - x).
        t = CGAffineTransformTranslate(t, 0, h);
        t = CGAffineTransformRotate(t, -std::numbers::pi / 2);
        break;
    default: break;
    }
    switch (image.imageOrientation()) {
    case UIImageOrientation::UpMirrored:
    case UIImageOrientation::DownMirrored:
        t = CGAffineTransformTranslate(t, w, 0);
        t = CGAffineTransformScale(t, -1, 1);
        break;
    case UIImageOrientation::LeftMirrored:
    case UIImageOrientation::RightMirrored:
        // Mirroring comes before the quarter turn, where the image is still h wide, so the shift
        // is h and not w.
        t = CGAffineTransformTranslate(t, h, 0);
        t = CGAffineTransformScale(t, -1, 1);
        break;
    default: break;
    }
    return t;
}

// Draws only the crop of the image as it would look at scaledSize, so the context is as large as
// the crop and not as the whole scaled image.
UIImage ImageEffects::resizedCrop(const UIImage& image, CGSize scaledSize, CGRect crop, CGInterpolationQuality quality) {
    if (!image) return {};
    CGRect full = CGRectIntegral({{0, 0}, scaledSize});
    const double W = full.width(), H = full.height();
    // Rounded outward to whole pixels and cut to the scaled image, so a crop that reaches past the
    // edge gives a smaller result.
    CGRect part = intersect(CGRectIntegral(crop), full);
    if (!(part.width() >= 1) || !(part.height() >= 1)) return {};
    auto ctx = GraphicsContext::bitmapContext(int(part.width()), int(part.height()));
    if (!ctx) return {};
    // The crop's rows are counted from the top; the bitmap context's y axis
    // points up, so its bottom edge sits H - (y + height) above the scaled image's.
    ctx->translateCTM(-part.minX(), -(H - part.maxY()));
    // Concatenated after the shift, the orientation acts on the image first; the shift then moves
    // the upright image. With H = 100, y = 10 and a height of 30 it moves down by 60.
    ctx->concatCTM(transformForOrientation(image, {W, H}));
    ctx->setInterpolationQuality(quality);
    CGRect target = orientationIsTransposed(image.imageOrientation()) ? CGRectMake(0, 0, H, W) : CGRectMake(0, 0, W, H);
    if (!ctx->drawCGImage(*image.CGImage(), target)) return {};
    return std::move(*ctx).takeImage();
}

// The bounds count in the stored bitmap; the image's scale and orientation are not applied to
// them.
UIImage ImageEffects::croppedImage(const UIImage& image, CGRect bounds) {
    if (!image) return {};
    auto part = image.CGImage()->cropped(bounds);
    if (!part) return {};
    return UIImage::imageWithBitmap(std::move(*part));
}

// Fills targetSize, in pixels, and cuts what sticks out evenly on both sides. For 200x100 into
// 100x100 the factors are 0.5 and 1; the larger keeps 200x100 and x becomes -50.
UIImage ImageEffects::imageByScalingAndCroppingForSize(const UIImage& image, CGSize targetSize) {
    CGSize size = image.size();
    CGRect rect{{0, 0}, size};
    if (image && size != targetSize && size.width > 0 && size.height > 0) {
        double widthFactor = targetSize.width / size.width;
        double heightFactor = targetSize.height / size.height;
        double factor = std::max(widthFactor, heightFactor);
        rect.size = {size.width * factor, size.height * factor};
        if (widthFactor > heightFactor)
            rect.origin.y = (targetSize.height - rect.size.height) * 0.5;
        else if (widthFactor < heightFactor)
            rect.origin.x = (targetSize.width - rect.size.width) * 0.5;
    }
    // The context is the target's size, and drawing reads only the source
    // pixels that land in it: a panorama is never scaled whole.
    auto ctx = GraphicsContext::imageContext(targetSize, false, 1);
    if (!ctx || !image || !ctx->drawImage(image, rect)) {
        Log::error(kTag, "could not scale image");
        return {};
    }
    return std::move(*ctx).takeImage();
}

UIImage ImageEffects::applyLightEffect(const UIImage& image) {
    UIColor tint = UIColor::colorWithWhite(1.0, 0.3);
    return applyBlurWithRadius(image, 20, tint, 1.8, nullptr);
}

// Draws the original, then the blurred copy over it, then the tint. With a mask the original stays
// visible where the mask holds the blurred copy back; the tint covers the whole rectangle either
// way.
UIImage ImageEffects::applyBlurWithRadius(const UIImage& image, double blurRadius, std::optional<UIColor> tintColor,
                                          double saturationDeltaFactor, const UIImage* maskImage) {
    CGSize size = image.size();
    if (size.width < 1 || size.height < 1) {
        Log::error(kTag, "*** error: invalid size: (%.2f x %.2f). Both dimensions must be >= 1: %s", size.width,
                   size.height, describe(image).c_str());
        return {};
    }
    if (!image.CGImage()) {
        Log::error(kTag, "*** error: image must be backed by a CGImage: %s", describe(image).c_str());
        return {};
    }
    if (maskImage && !maskImage->CGImage()) {
        Log::error(kTag, "*** error: maskImage must be backed by a CGImage: %s", describe(*maskImage).c_str());
        return {};
    }
    const double scale = screenScale();
    const CGRect imageRect{{0, 0}, size};
    const bool hasBlur = blurRadius > FLT_EPSILON;
    const bool hasSaturationChange = std::fabs(saturationDeltaFactor - 1.0) > FLT_EPSILON;

    UIImage effectImage = image;
    if (hasBlur || hasSaturationChange) {
        // A pass reads one bitmap and writes the other, so two are needed; current points to the
        // latest result after each swap.
        auto input = GraphicsContext::imageContext(size, false, scale);
        auto output = GraphicsContext::imageContext(size, false, scale);
        if (!input || !output || !input->drawImage(image, imageRect)) return {};
        Bitmap* current = &input->bitmap();
        Bitmap* other = &output->bitmap();
        if (hasBlur) {
            // Three box passes approximate a Gaussian of this radius.
            double inputRadius = blurRadius * scale;
            // The radius is in points and the box in pixels. A radius of 20 at scale 1 gives
            // floor(37.6 + 0.5) = 38, which the next line makes 39, as only an odd box has a
            // middle pixel.
            int d = int(std::floor(inputRadius * 3.0 * std::sqrt(2 * std::numbers::pi) / 4 + 0.5));
            d |= 1;
            for (int pass = 0; pass < 3; ++pass) {
                boxConvolve(*current, *other, d);
                std::swap(current, other);
            }
        }
        if (hasSaturationChange) {
            const double s = saturationDeltaFactor;
            const double m[16] = {
                0.0722 + 0.9278 * s, 0.0722 - 0.0722 * s, 0.0722 - 0.0722 * s, 0,
                0.7152 - 0.7152 * s, 0.7152 + 0.2848 * s, 0.7152 - 0.7152 * s, 0,
                0.2126 - 0.2126 * s, 0.2126 - 0.2126 * s, 0.2126 + 0.7873 * s, 0,
                0,                   0,                   0,                   1,
            };
            const int divisor = 256;
            std::array<std::int16_t, 16> matrix{};
            // Fixed point in 256ths: with s = 1.8 the first column becomes 446, -146 and -44,
            // which add up to 256. The entries must fit 16 bits, so s has to stay below about 137.
            for (int i = 0; i < 16; ++i) matrix[std::size_t(i)] = std::int16_t(std::lround(m[i] * divisor));
            matrixMultiply(*current, *other, matrix, divisor);
            std::swap(current, other);
        }
        // The passes wrote the bitmaps directly and not through the contexts, so both are marked
        // before an image is taken.
        input->markDirty();
        output->markDirty();
        // The number of swaps decides where the result lies: three blur passes end in output, and
        // the color step after them goes back to input.
        effectImage = current == &input->bitmap() ? std::move(*input).takeImage() : std::move(*output).takeImage();
    }

    auto out = GraphicsContext::imageContext(size, false, scale);
    if (!out) return {};
    out->drawImage(image, imageRect);
    if (hasBlur) {
        if (maskImage)
            out->drawImageMasked(effectImage, imageRect, *maskImage);
        else
            out->drawImage(effectImage, imageRect);
    }
    if (tintColor) out->fillRect(imageRect, *tintColor);
    return std::move(*out).takeImage();
}

} // namespace lv
