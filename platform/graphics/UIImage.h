#pragma once
// An image: an immutable bitmap shared between copies, with the scale (pixels
// per point) and the orientation it is shown in. A default-constructed image is
// "nil" (no bitmap); test with `if (image)`.
//
// Copies are cheap and may be read from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIColor.h"

namespace lv {

enum class UIImageRenderingMode { Automatic = 0, AlwaysOriginal = 1, AlwaysTemplate = 2 };

// Symbol weights in the platform's order.
enum class UIImageSymbolWeight { Unspecified = 0, UltraLight, Thin, Light, Regular, Medium, Semibold, Bold, Heavy, Black };

struct UIImageSymbolConfiguration {
    double pointSize = 17;
    UIImageSymbolWeight weight = UIImageSymbolWeight::Regular;
    static UIImageSymbolConfiguration configurationWithPointSize(double size,
                                                                 UIImageSymbolWeight w = UIImageSymbolWeight::Regular) {
        return {size, w};
    }
};

// Values as the platform numbers them.
enum class UIImageOrientation {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7,
};

// The orientation an EXIF orientation tag (1...8) stands for; Up for anything else.
UIImageOrientation orientationFromExif(int exifOrientation);
// True for the orientations that show the bitmap turned by a quarter.
bool orientationIsTransposed(UIImageOrientation o);

class UIImage {
public:
    UIImage() = default;

    static UIImage imageWithCGImage(std::shared_ptr<const Bitmap> bitmap, double scale = 1,
                                    UIImageOrientation orientation = UIImageOrientation::Up);
    static UIImage imageWithBitmap(Bitmap&& bitmap, double scale = 1,
                                   UIImageOrientation orientation = UIImageOrientation::Up);
    // JPEG (with its EXIF orientation) or PNG, told apart by their signatures.
    // Nil for anything else, for damaged data and for images above Bitmap's limits.
    static UIImage imageWithData(const std::uint8_t* data, std::size_t size, double scale = 1);
    static UIImage imageWithData(const std::vector<std::uint8_t>& data, double scale = 1) {
        return imageWithData(data.data(), data.size(), scale);
    }
    static UIImage imageWithContentsOfFile(const std::string& path);
    // For thumbnails: a JPEG is decoded at the smallest scale that still
    // covers minPixels as shown (see decodeImageAtLeast), so the image may be
    // smaller than the file's; other formats as imageWithData.
    static UIImage imageWithDataAtLeast(const std::vector<std::uint8_t>& data, CGSize minPixels);
    static UIImage imageWithContentsOfFileAtLeast(const std::string& path, CGSize minPixels);
    // An image shipped with the application: "<name>@3x.png", "<name>@2x.png",
    // "<name>.png" or "<name>.jpg" in the bundle's resources or its "images"
    // folder, the first found, with the scale its suffix names. Nil when none.
    static UIImage imageNamed(const std::string& name);
    // A system symbol drawn from the desktop's symbolic icons at the
    // configuration's point size (at the screen's scale), as a template image.
    // Nil, with one log line, for a name the symbol table does not hold.
    static UIImage systemImageNamed(const std::string& name,
                                    const UIImageSymbolConfiguration& configuration = {});
    static bool hasSystemSymbol(const std::string& name);
    // What the symbol shows a person ("a globe"), as the symbol map says;
    // empty for a name it does not hold.
    static std::string systemSymbolDrawing(const std::string& name);
    // Pixels per point of the symbols drawn from now on (the screen sets it).
    static void setSymbolScale(double scale);

    // The same pixels drawn as a template (tinted by the view) or as they are.
    UIImage imageWithRenderingMode(UIImageRenderingMode mode) const;
    UIImageRenderingMode renderingMode() const { return renderingMode_; }
    // Template images take the tint colour of the view that shows them.
    bool isTemplate() const { return renderingMode_ == UIImageRenderingMode::AlwaysTemplate; }
    // The image's shape filled with `color` (drawn as it is from then on).
    UIImage imageWithTintColor(UIColor color) const;
    // The name it was made from (imageNamed / systemImageNamed), for the inspector.
    const std::string& name() const { return name_; }
    UIImage withName(std::string name) const {
        UIImage copy = *this;
        copy.name_ = std::move(name);
        return copy;
    }

    explicit operator bool() const { return bitmap_ != nullptr; }
    bool isNil() const { return bitmap_ == nullptr; }

    // Size in points: the bitmap's size over the scale, width and height swapped
    // for the transposed orientations. 0 x 0 for nil.
    CGSize size() const;
    double scale() const { return scale_; }
    UIImageOrientation imageOrientation() const { return orientation_; }

    // The bitmap (the platform's CGImage), nullptr for nil.
    const Bitmap* CGImage() const { return bitmap_.get(); }
    const std::shared_ptr<const Bitmap>& sharedBitmap() const { return bitmap_; }
    int pixelWidth() const { return bitmap_ ? bitmap_->width() : 0; }
    int pixelHeight() const { return bitmap_ ? bitmap_->height() : 0; }

    // The bitmap turned and mirrored so that it reads upright (a copy; the same
    // bitmap when already up). Nullopt for nil or when memory runs out.
    std::optional<Bitmap> uprightBitmap() const;

private:
    std::shared_ptr<const Bitmap> bitmap_;
    double scale_ = 1;
    UIImageOrientation orientation_ = UIImageOrientation::Up;
    UIImageRenderingMode renderingMode_ = UIImageRenderingMode::Automatic;
    std::string name_;
};

// JPEG of the image drawn upright, quality 0...1 (clamped). Alpha is dropped
// (the colours as premultiplied, so over black). Nullopt for nil.
std::optional<std::vector<std::uint8_t>> UIImageJPEGRepresentation(const UIImage& image, double compressionQuality);
// PNG of the image drawn upright, with alpha. Nullopt for nil.
std::optional<std::vector<std::uint8_t>> UIImagePNGRepresentation(const UIImage& image);

} // namespace lv
