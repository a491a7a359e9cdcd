/*
 * Makes images from memory, files and bundled resources, and turns them back into JPEG or PNG. The
 * factories end in imageWithCGImage, which settles the scale and wraps a shared bitmap that is not
 * modified afterwards. Orientation is kept beside the pixels as decoded and applied only when
 * upright pixels are needed, by uprightBitmap, on which tinting and encoding rely. Failures along
 * the way come back as a nil image or nullopt.
 */
#include "platform/graphics/UIImage.h"

#include <cctype>
#include <cmath>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/ImageCodec.h"

namespace lv {

// EXIF numbers and enum values follow different orders, so a cast would not do: 6 is Right, whose
// own value is 3.
UIImageOrientation orientationFromExif(int exif) {
    switch (exif) {
    case 2: return UIImageOrientation::UpMirrored;
    case 3: return UIImageOrientation::Down;
    case 4: return UIImageOrientation::DownMirrored;
    case 5: return UIImageOrientation::LeftMirrored;
    case 6: return UIImageOrientation::Right;
    case 7: return UIImageOrientation::RightMirrored;
    case 8: return UIImageOrientation::Left;
    default: return UIImageOrientation::Up;
    }
}

bool orientationIsTransposed(UIImageOrientation o) {
    return o == UIImageOrientation::Left || o == UIImageOrientation::Right ||
           o == UIImageOrientation::LeftMirrored || o == UIImageOrientation::RightMirrored;
}

UIImage UIImage::imageWithCGImage(std::shared_ptr<const Bitmap> bitmap, double scale, UIImageOrientation orientation) {
    UIImage image;
    if (!bitmap) return image;
    image.bitmap_ = std::move(bitmap);
    // size() divides by the scale, so zero, negative, infinite and NaN scales are replaced by 1.
    image.scale_ = scale > 0 && std::isfinite(scale) ? scale : 1;
    image.orientation_ = orientation;
    return image;
}

UIImage UIImage::imageWithBitmap(Bitmap&& bitmap, double scale, UIImageOrientation orientation) {
    return imageWithCGImage(std::make_shared<const Bitmap>(std::move(bitmap)), scale, orientation);
}

UIImage UIImage::imageWithData(const std::uint8_t* data, std::size_t size, double scale) {
    auto decoded = decodeImage(data, size);
    if (!decoded) return {};
    return imageWithBitmap(std::move(decoded->bitmap), scale, orientationFromExif(decoded->exifOrientation));
}

UIImage UIImage::imageWithContentsOfFile(const std::string& path) {
    auto bytes = AtomicFile::readBytes(path);
    return bytes ? imageWithData(*bytes) : UIImage();
}

UIImage UIImage::imageWithDataAtLeast(const std::vector<std::uint8_t>& data, CGSize minPixels) {
    // Rounded up so that a fractional minimum is still covered: 99.2 asks for 100 pixels.
    auto decoded = decodeImageAtLeast(data.data(), data.size(), int(std::ceil(minPixels.width)),
                                      int(std::ceil(minPixels.height)));
    if (!decoded) return {};
    return imageWithBitmap(std::move(decoded->bitmap), 1, orientationFromExif(decoded->exifOrientation));
}

UIImage UIImage::imageWithContentsOfFileAtLeast(const std::string& path, CGSize minPixels) {
    auto bytes = AtomicFile::readBytes(path);
    return bytes ? imageWithDataAtLeast(*bytes, minPixels) : UIImage();
}

UIImage UIImage::imageNamed(const std::string& name) {
    // A name is a plain file name: it never reaches outside the resources.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) return {};
    const Bundle& bundle = Bundle::mainBundle();
    // Tried in this order, so the densest PNG wins over plain ones and PNG over JPEG.
    const struct {
        const char* suffix;
        const char* type;
        double scale;
    } variants[] = {{"@3x", "png", 3}, {"@2x", "png", 2}, {"", "png", 1}, {"", "jpg", 1}, {"", "jpeg", 1}};
    // A name may carry its extension ("play_on_tv.jpg"): only that type is looked for then.
    std::string base = name, only;
    // An unrecognised ending stays part of the name, as does a dot in first place: "icon.v2" is
    // looked up as "icon.v2@3x" and so on.
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
        std::string ext = name.substr(dot + 1);
        // The cast matters because tolower is undefined for negative char values.
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == "png" || ext == "jpg" || ext == "jpeg") {
            base = name.substr(0, dot);
            only = ext;
        }
    }
    // The folder is the outer loop, so any variant found at the top level is preferred to a denser
    // one in "images/".
    for (const char* folder : {"", "images/"}) {
        for (const auto& v : variants) {
            if (!only.empty() && only != v.type) continue;
            std::string path = bundle.pathForResource(std::string(folder) + base + v.suffix, v.type);
            if (path.empty()) continue;
            UIImage image = imageWithContentsOfFile(path);
            // A file that cannot be decoded does not end the search; the next variant gets its
            // turn.
            if (!image) continue;
            // The file was loaded at scale 1. Wrapping the same bitmap again sets the variant's
            // scale without copying pixels, and the orientation has to be passed along.
            return imageWithCGImage(image.sharedBitmap(), v.scale, image.imageOrientation()).withName(name);
        }
    }
    return {};
}

UIImage UIImage::imageWithRenderingMode(UIImageRenderingMode mode) const {
    UIImage copy = *this;
    copy.renderingMode_ = mode;
    return copy;
}

UIImage UIImage::imageWithTintColor(UIColor color) const {
    auto upright = uprightBitmap();
    if (!upright) return {};
    // A dynamic colour is tinted with its light variant, as the result holds fixed pixels.
    UIColor c = color.resolved(false);
    for (int y = 0; y < upright->height(); ++y) {
        std::uint32_t* row = upright->row(y);
        for (int x = 0; x < upright->width(); ++x) {
            // Only the alpha of the old pixel is used. Components are stored multiplied by the new
            // alpha: alpha 128 under red at alpha 0.5 gives 64 for both alpha and red, 0x40400000.
            double a = (row[x] >> 24) / 255.0 * c.alpha;
            auto ch = [&](double v) { return std::uint32_t(std::lround(v * a * 255)); };
            row[x] = (std::uint32_t(std::lround(a * 255)) << 24) | (ch(c.red) << 16) | (ch(c.green) << 8) | ch(c.blue);
        }
    }
    // The pixels are upright now, so the default orientation is right; passing the old one would
    // turn them twice.
    UIImage tinted = imageWithBitmap(std::move(*upright), scale_).withName(name_);
    // Keeps a view from tinting the result again as a template.
    tinted.renderingMode_ = UIImageRenderingMode::AlwaysOriginal;
    return tinted;
}

CGSize UIImage::size() const {
    if (!bitmap_) return {};
    double w = bitmap_->width() / scale_, h = bitmap_->height() / scale_;
    // A 4000 x 3000 bitmap at scale 2 marked Right measures 1500 x 2000 points.
    return orientationIsTransposed(orientation_) ? CGSize{h, w} : CGSize{w, h};
}

std::optional<Bitmap> UIImage::uprightBitmap() const {
    if (!bitmap_) return std::nullopt;
    const Bitmap& src = *bitmap_;
    if (orientation_ == UIImageOrientation::Up) return src.copy();
    const int w = src.width(), h = src.height();
    const bool t = orientationIsTransposed(orientation_);
    // A quarter turn swaps the sides, so the output has the source's height as its width.
    auto out = Bitmap::create(t ? h : w, t ? w : h);
    if (!out) return std::nullopt;
    out->setOpaque(src.isOpaque());
    for (int v = 0; v < h; ++v) {
        const std::uint32_t* row = src.row(v);
        for (int u = 0; u < w; ++u) {
            // (u, v) is the place in the source and (x, y) the place in the output. For Right, a 3
            // x 2 source gives a 2 x 3 output and its top left pixel lands at x = 1, y = 0, a
            // clockwise turn. Each case maps pixels one to one, so no output pixel is left
            // unwritten.
            int x = u, y = v;
            switch (orientation_) {
            case UIImageOrientation::Up: break;
            case UIImageOrientation::Down: x = w - 1 - u; y = h - 1 - v; break;
            case UIImageOrientation::Right: x = h - 1 - v; y = u; break;
            case UIImageOrientation::Left: x = v; y = w - 1 - u; break;
            case UIImageOrientation::UpMirrored: x = w - 1 - u; break;
            case UIImageOrientation::DownMirrored: y = h - 1 - v; break;
            case UIImageOrientation::LeftMirrored: x = v; y = u; break;
            case UIImageOrientation::RightMirrored: x = h - 1 - v; y = w - 1 - u; break;
            }
            out->row(y)[x] = row[u];
        }
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> UIImageJPEGRepresentation(const UIImage& image, double quality) {
    if (!image) return std::nullopt;
    // NaN and either infinity count as full quality, so negative infinity does not end up as 0.
    if (!std::isfinite(quality)) quality = 1;
    // Maps 0...1 onto the encoder's 0...100: 0.8 becomes 80, and 1.5 is held at 100.
    int q = int(std::lround(std::fmin(1.0, std::fmax(0.0, quality)) * 100));
    // An image that is already upright is encoded straight from the shared bitmap, without the
    // copy uprightBitmap would make.
    if (image.imageOrientation() == UIImageOrientation::Up) return encodeJPEG(*image.CGImage(), q);
    auto upright = image.uprightBitmap();
    if (!upright) return std::nullopt;
    return encodeJPEG(*upright, q);
}

std::optional<std::vector<std::uint8_t>> UIImagePNGRepresentation(const UIImage& image) {
    if (!image) return std::nullopt;
    if (image.imageOrientation() == UIImageOrientation::Up) return encodePNG(*image.CGImage());
    // The orientation is worked into the pixels because encodePNG receives only a bitmap and would
    // otherwise lose it.
    auto upright = image.uprightBitmap();
    if (!upright) return std::nullopt;
    return encodePNG(*upright);
}

} // namespace lv
