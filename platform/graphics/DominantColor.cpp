/*
 * Finds a picture's most common colour by drawing it into a 32 x 32 bitmap context, sorting the
 * 1024 pixels into buckets by their coarse colour and averaging the fullest bucket. A nil image, a
 * failed context or a failed draw ends the search with nullopt. The luma helper stands apart and
 * shares no state with it.
 */
#include "platform/graphics/DominantColor.h"

#include <array>
#include <cstdint>
#include <unordered_map>

#include "platform/graphics/GraphicsContext.h"

namespace lv {

namespace {
// The side of the copy that is counted, and the bits kept of each channel.
constexpr int kSampleSide = 32;
constexpr int kBits = 4;
} // namespace

std::optional<UIColor> dominantColorOfImage(const UIImage& image) {
    if (image.isNil() || image.pixelWidth() <= 0 || image.pixelHeight() <= 0) return std::nullopt;
    auto ctx = GraphicsContext::bitmapContext(kSampleSide, kSampleSide);
    if (!ctx) return std::nullopt;
    // The black ground makes each sample opaque, so transparent areas count as black and
    // translucent ones darken.
    ctx->fillRect({{0, 0}, {double(kSampleSide), double(kSampleSide)}}, UIColor::blackColor());
    ctx->setInterpolationQuality(CGInterpolationQuality::Low);
    if (!ctx->drawImage(image, CGRect{{0, 0}, {double(kSampleSide), double(kSampleSide)}})) return std::nullopt;
    const Bitmap& bm = ctx->bitmap();
    struct Bucket {
        int count = 0;
        std::uint64_t r = 0, g = 0, b = 0;
    };
    std::unordered_map<std::uint32_t, Bucket> buckets;
    for (int y = 0; y < bm.height(); ++y)
        for (int x = 0; x < bm.width(); ++x) {
            const RGBA p = bm.pixel(x, y);
            // The top four bits of each channel form a 12-bit key: r 200, g 100, b 50 give 12, 6,
            // 3, so 0xC63.
            const std::uint32_t key = (std::uint32_t(p.r >> (8 - kBits)) << (2 * kBits)) |
                                      (std::uint32_t(p.g >> (8 - kBits)) << kBits) | (p.b >> (8 - kBits));
            Bucket& bucket = buckets[key];
            ++bucket.count;
            bucket.r += p.r;
            bucket.g += p.g;
            bucket.b += p.b;
        }
    const Bucket* best = nullptr;
    std::uint32_t bestKey = 0;
    // The map's order is unspecified, so equal counts go to the smaller key to keep the result
    // repeatable.
    for (const auto& [key, bucket] : buckets)
        if (!best || bucket.count > best->count || (bucket.count == best->count && key < bestKey)) {
            best = &bucket;
            bestKey = key;
        }
    if (!best || best->count == 0) return std::nullopt;
    const double n = best->count * 255.0;
    return UIColor::colorWithRGBA(double(best->r) / n, double(best->g) / n, double(best->b) / n, 1);
}

double whiteComponentOfColor(const UIColor& c) { return 0.299 * c.red + 0.587 * c.green + 0.114 * c.blue; }

} // namespace lv
