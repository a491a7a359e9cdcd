/*
 * Keeps images as 32-bit pixels with alpha in the top byte and colour premultiplied by it, and
 * converts them to and from separate 8-bit channels. cropped, copy and both imports obtain their
 * result from create, which checks the size and catches a failed allocation, so failure reaches
 * callers as nullopt. They then fill the new bitmap and set its opaque_ flag.
 */
#include "platform/graphics/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace lv {

namespace {

// Adding 127 rounds to the nearest value: 201 at alpha 128 gives 25855 / 255 = 101, where plain
// division would give 100.
inline std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
    return std::uint8_t((unsigned(c) * a + 127) / 255);
}

// Undoes premultiply as far as 8 bits allow: 200 at alpha 3 is stored as 2 and comes back as 170.
// The cap at 255 covers a channel larger than its alpha, and alpha 0 has no colour to recover.
inline std::uint8_t unpremultiply(std::uint8_t c, std::uint8_t a) {
    if (a == 0) return 0;
    return std::uint8_t(std::min(255u, (unsigned(c) * 255 + a / 2) / a));
}

inline std::uint32_t pack(RGBA c) {
    return (std::uint32_t(c.a) << 24) | (std::uint32_t(premultiply(c.r, c.a)) << 16) |
           (std::uint32_t(premultiply(c.g, c.a)) << 8) | premultiply(c.b, c.a);
}

} // namespace

std::optional<Bitmap> Bitmap::create(int width, int height) {
    // Negative sizes must be refused before the casts below, which would turn them into huge
    // numbers. Zero is accepted and gives an empty bitmap.
    if (width < 0 || height < 0 || width > kMaxEdge || height > kMaxEdge) return std::nullopt;
    if (std::uint64_t(width) * std::uint64_t(height) > kMaxPixels) return std::nullopt;
    Bitmap b;
    try {
        // Zero bytes make each pixel transparent black.
        b.pixels_.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    b.width_ = width;
    b.height_ = height;
    return b;
}

RGBA Bitmap::pixel(int x, int y) const {
    std::uint32_t w = argb(x, y);
    std::uint8_t a = std::uint8_t(w >> 24);
    return {unpremultiply(std::uint8_t(w >> 16), a), unpremultiply(std::uint8_t(w >> 8), a),
            unpremultiply(std::uint8_t(w), a), a};
}

void Bitmap::setPixel(int x, int y, RGBA c) { row(y)[x] = pack(c); }

void Bitmap::fill(RGBA c) {
    std::uint32_t w = pack(c);
    for (int y = 0; y < height_; ++y) std::fill_n(row(y), width_, w);
}

std::optional<Bitmap> Bitmap::cropped(CGRect rect) const {
    // std::max and std::min keep their first argument when the other is NaN, so a NaN edge could
    // otherwise pass as the image border.
    if (!std::isfinite(rect.minX()) || !std::isfinite(rect.minY()) || !std::isfinite(rect.maxX()) ||
        !std::isfinite(rect.maxY()))
        return std::nullopt;
    CGRect r = CGRectIntegral(rect);
    // Clips to the image: on one 100 wide, x from -10.5 to 20.2 widens to -11 to 21 and is cut to
    // 0 to 21.
    double x0 = std::max(0.0, r.minX()), y0 = std::max(0.0, r.minY());
    double x1 = std::min(double(width_), r.maxX()), y1 = std::min(double(height_), r.maxY());
    // A rectangle outside the image gives nullopt, not an empty bitmap.
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    int ix = int(x0), iy = int(y0), w = int(x1 - x0), h = int(y1 - y0);
    auto out = create(w, h);
    if (!out) return std::nullopt;
    for (int y = 0; y < h; ++y) std::memcpy(out->row(y), row(iy + y) + ix, std::size_t(w) * 4);
    out->opaque_ = opaque_;
    return out;
}

std::optional<Bitmap> Bitmap::copy() const {
    auto out = create(width_, height_);
    if (!out) return std::nullopt;
    std::memcpy(out->data(), data(), pixels_.size());
    out->opaque_ = opaque_;
    return out;
}

// Rows are packed without padding, and the colours carry the rounding of unpremultiply.
std::vector<std::uint8_t> Bitmap::toRGBA() const {
    std::vector<std::uint8_t> out(std::size_t(width_) * height_ * 4);
    std::uint8_t* p = out.data();
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            RGBA c = pixel(x, y);
            *p++ = c.r;
            *p++ = c.g;
            *p++ = c.b;
            *p++ = c.a;
        }
    }
    return out;
}

std::optional<Bitmap> Bitmap::fromRGBA(const std::uint8_t* rgba, int width, int height, std::size_t rowBytes) {
    auto out = create(width, height);
    if (!out) return std::nullopt;
    bool opaque = true;
    for (int y = 0; y < height; ++y) {
        // rowBytes may exceed width * 4; padding at the end of a source row is skipped.
        const std::uint8_t* s = rgba + rowBytes * y;
        std::uint32_t* d = out->row(y);
        for (int x = 0; x < width; ++x, s += 4) {
            d[x] = pack({s[0], s[1], s[2], s[3]});
            // One pixel with alpha below 255 clears the flag for the whole image.
            opaque = opaque && s[3] == 255;
        }
    }
    out->opaque_ = opaque;
    return out;
}

std::optional<Bitmap> Bitmap::fromRGB(const std::uint8_t* rgb, int width, int height, std::size_t rowBytes) {
    auto out = create(width, height);
    if (!out) return std::nullopt;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = rgb + rowBytes * y;
        std::uint32_t* d = out->row(y);
        // At alpha 255 premultiplying changes nothing, so the channels are packed directly.
        for (int x = 0; x < width; ++x, s += 3)
            d[x] = 0xFF000000u | (std::uint32_t(s[0]) << 16) | (std::uint32_t(s[1]) << 8) | s[2];
    }
    out->opaque_ = true;
    return out;
}

} // namespace lv
