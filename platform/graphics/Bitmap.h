#pragma once
// A block of pixels: 8 bits per channel, 4 channels (alpha, red, green, blue),
// premultiplied alpha, each pixel one native-endian 32-bit word, rows packed
// (stride = 4 x width). This is cairo's ARGB32 layout, so a bitmap can be drawn
// from and into without conversion.
//
// Move-only; share an immutable bitmap through UIImage. Not thread-safe while
// written; a finished bitmap may be read from any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace lv {

struct RGBA {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const RGBA&) const = default;
};

class Bitmap {
public:
    // Bitmaps larger than this many pixels (1 GiB of pixel data) are refused.
    static constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 28;
    static constexpr int kMaxEdge = 1 << 20;

    Bitmap() = default;
    Bitmap(Bitmap&&) noexcept = default;
    Bitmap& operator=(Bitmap&&) noexcept = default;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // A transparent bitmap; nullopt for negative sizes, sizes above the limits,
    // or when the memory cannot be had. 0 x 0 is a valid, empty bitmap.
    static std::optional<Bitmap> create(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t stride() const { return std::size_t(width_) * 4; }
    std::uint8_t* data() { return pixels_.data(); }
    const std::uint8_t* data() const { return pixels_.data(); }
    std::uint32_t* row(int y) { return reinterpret_cast<std::uint32_t*>(pixels_.data() + stride() * y); }
    const std::uint32_t* row(int y) const { return reinterpret_cast<const std::uint32_t*>(pixels_.data() + stride() * y); }

    // True when every pixel is known to be opaque (decoded from a format without alpha).
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }

    // Premultiplied ARGB word / straight RGBA of one pixel.
    std::uint32_t argb(int x, int y) const { return row(y)[x]; }
    RGBA pixel(int x, int y) const;
    void setPixel(int x, int y, RGBA c);
    void fill(RGBA c);

    // A copy of the pixels inside `rect` (pixel coordinates, made integral and
    // clipped to the bitmap); nullopt when nothing remains.
    std::optional<Bitmap> cropped(CGRect rect) const;
    std::optional<Bitmap> copy() const;

    // Straight (not premultiplied) RGBA bytes, row by row.
    std::vector<std::uint8_t> toRGBA() const;
    // From straight RGBA (4 bytes a pixel) or RGB (3 bytes a pixel) rows.
    static std::optional<Bitmap> fromRGBA(const std::uint8_t* rgba, int width, int height, std::size_t rowBytes);
    static std::optional<Bitmap> fromRGB(const std::uint8_t* rgb, int width, int height, std::size_t rowBytes);

private:
    int width_ = 0;
    int height_ = 0;
    bool opaque_ = false;
    std::vector<std::uint8_t> pixels_;
};

} // namespace lv
