#pragma once
// Image operations shared by the screens, the data centre and the media server
// (the UIImage(ImageEffects) category): thumbnails, resizing by content mode with
// the orientation applied, cropping, scale-to-fill-and-crop, the light blur.
// Every operation returns a new image (nil on failure) and leaves its argument
// unchanged. Sizes are in points of the image unless a name says pixels.
//
// Safe on any thread (the screen's scale is read under its lock).
#include <optional>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIViewContentMode.h"

namespace lv {

// Only the two aspect content modes are resizable.

class ImageEffects {
public:
    // Square of `thumbnailSize` points at the screen's scale, filled and centre-cropped.
    static UIImage thumbnailImage(const UIImage& image, long thumbnailSize);
    // Fits inside `thumbnailSize` points square, aspect kept, at the screen's scale.
    static UIImage thumbnailImageKeepAspect(const UIImage& image, double thumbnailSize);
    // The worker: a square of `thumbnailSize` pixels, filled and centre-cropped,
    // with a `borderSize`-pixel frame in `color` inside its edge when both are given.
    static UIImage thumbnailImage(const UIImage& image, long thumbnailSize, unsigned borderSize,
                                  std::optional<UIColor> color, CGInterpolationQuality quality);

    // Scaled by one factor to fit in (1) or fill (2) `bounds`; nil for other modes.
    static UIImage resizedImageWithContentMode(const UIImage& image, UIViewContentMode contentMode, CGSize bounds,
                                               CGInterpolationQuality quality);
    // Redrawn upright at exactly `newSize` (pixels of a scale-1 result).
    static UIImage resizedImage(const UIImage& image, CGSize newSize, CGInterpolationQuality quality);
    static UIImage resizedImage(const UIImage& image, CGSize newSize, CGAffineTransform transform, bool drawTransposed,
                                CGInterpolationQuality quality);
    static CGAffineTransform transformForOrientation(const UIImage& image, CGSize newSize);

    // The part of the bitmap inside `bounds`, in pixels, orientation and scale not considered.
    static UIImage croppedImage(const UIImage& image, CGRect bounds);
    // Scaled to fill `targetSize`, centred, exactly that size at scale 1.
    static UIImage imageByScalingAndCroppingForSize(const UIImage& image, CGSize targetSize);

    // What croppedImage(resizedImage(image, scaledSize), crop) gives, without
    // making the scaled image: only `crop` is drawn, so a huge scaled size
    // (an extreme panorama filling a box) costs no more than the crop.
    // `scaledSize` is made integral; `crop` is in its pixels and is clipped to it.
    static UIImage resizedCrop(const UIImage& image, CGSize scaledSize, CGRect crop, CGInterpolationQuality quality);
    // The size resizedImageWithContentMode would produce (0 x 0 for an unsupported mode).
    static CGSize contentModeSize(const UIImage& image, UIViewContentMode contentMode, CGSize bounds);
    // The same for a picture of `size`.
    static CGSize contentModeSize(CGSize size, UIViewContentMode contentMode, CGSize bounds);

    static UIImage applyLightEffect(const UIImage& image);
    static UIImage applyBlurWithRadius(const UIImage& image, double blurRadius, std::optional<UIColor> tintColor,
                                       double saturationDeltaFactor, const UIImage* maskImage);
};

} // namespace lv
