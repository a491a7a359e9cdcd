/*
 * Blurs, recolours and shrinks bitmaps of four interleaved bytes a pixel. Blurring and shrinking
 * are split by axis: a pass along the rows fills a temporary buffer, and a pass along the columns
 * turns that into the destination, so no output pixel has to visit its whole box or area. The
 * caller makes the destination, whose size is checked before anything is written; a refusal
 * returns false and leaves it untouched. No state is kept between calls.
 */
#include "platform/graphics/ImageProcessing.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lv {

namespace {

// One pass along rows (horizontal) or columns, with edge extension.
void boxPass(const std::uint8_t* src, std::uint8_t* dst, int w, int h, int radius, bool horizontal) {
    // A running sum per channel makes the cost of a pixel independent of the radius. src and dst
    // must not overlap, since pixels behind the one just written are still read. w and h must be
    // at least 1, or the clamp in at() has no valid range.
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const std::size_t stride = std::size_t(w) * 4;
    const std::size_t step = horizontal ? 4 : stride;
    const unsigned count = unsigned(2 * radius + 1);
    // sum / count, rounded, as a multiplication by the reciprocal (the same
    // result as the division for every sum of a box up to 4095 wide).
    const std::uint64_t reciprocal = ((std::uint64_t(1) << 32) + count - 1) / count;
    const bool multiply = count <= 4095;
    // Adding half of count first rounds to the nearest value. With count 3 the reciprocal is
    // 1431655766, and a sum of 5 gives (6 * 1431655766) >> 32 = 2, the same as 6 / 3.
    auto mean = [&](unsigned sum) {
        return std::uint8_t(multiply ? ((sum + count / 2) * reciprocal) >> 32 : (sum + count / 2) / count);
    };
    for (int line = 0; line < lines; ++line) {
        const std::uint8_t* s = src + (horizontal ? stride * line : std::size_t(line) * 4);
        std::uint8_t* d = dst + (horizontal ? stride * line : std::size_t(line) * 4);
        auto at = [&](int i) { return s + step * std::size_t(std::clamp(i, 0, length - 1)); };
        unsigned sum[4] = {0, 0, 0, 0};
        // Fills the window of pixel 0, the edge pixel standing in for positions before it: radius
        // 2 counts pixel 0 three times, then pixels 1 and 2 once.
        for (int i = -radius; i <= radius; ++i) {
            const std::uint8_t* p = at(i);
            for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
        for (int i = 0; i < length; ++i) {
            std::uint8_t* o = d + step * std::size_t(i);
            for (int c = 0; c < 4; ++c) o[c] = mean(sum[c]);
            const std::uint8_t* out = at(i - radius);
            const std::uint8_t* in = at(i + radius + 1);
            // Slides the window on to i + 1. A negative difference wraps as unsigned and the
            // addition wraps it back, so the sum stays exact.
            for (int c = 0; c < 4; ++c) sum[c] += unsigned(in[c]) - unsigned(out[c]);
        }
    }
}

// For each pixel made along one axis: the first source pixel it covers and
// the weight of each covered source pixel (12 bits, summing to 4096).
struct AreaTaps {
    std::vector<int> first, count;
    std::vector<std::uint32_t> weight;  // count[i] weights from offset[i]
    std::vector<std::size_t> offset;
};

// Needs 0 < to <= from. Shrinking 5 to 2 gives a scale of 2.5: output 0 covers pixels 0 to 2 with
// weights 1638, 1639 and 819, output 1 covers pixels 2 to 4 with 819, 1639 and 1638, so pixel 2 is
// shared by both.
AreaTaps areaTaps(int from, int to) {
    AreaTaps t;
    t.first.resize(std::size_t(to));
    t.count.resize(std::size_t(to));
    t.offset.resize(std::size_t(to));
    const double scale = double(from) / double(to);
    for (int i = 0; i < to; ++i) {
        const double lo = i * scale, hi = std::min(double(from), (i + 1) * scale);
        // The bounds keep at least one tap per output and never index past the last source pixel,
        // even when lo or hi is slightly off in floating point.
        const int a = std::min(from - 1, int(lo)), b = std::max(a + 1, std::min(from, int(std::ceil(hi))));
        t.first[std::size_t(i)] = a;
        t.count[std::size_t(i)] = b - a;
        t.offset[std::size_t(i)] = t.weight.size();
        // Rounded as running totals, so the weights sum to exactly one.
        double covered = 0;
        long given = 0;
        for (int k = a; k < b; ++k) {
            covered += std::max(0.0, std::min(hi, double(k + 1)) - std::max(lo, double(k)));
            // The last tap takes whatever is left up to 4096, which absorbs rounding errors in
            // covered.
            const long upTo = k + 1 == b ? 4096 : std::min(4096L, std::lround(covered / (hi - lo) * 4096));
            t.weight.push_back(std::uint32_t(upTo - given));
            given = upTo;
        }
    }
    return t;
}

} // namespace

bool shrinkByArea(const Bitmap& src, Bitmap& dst) {
    const int sw = src.width(), sh = src.height(), dw = dst.width(), dh = dst.height();
    if (&src == &dst || sw == 0 || sh == 0 || dw == 0 || dh == 0 || dw > sw || dh > sh) return false;
    // The taps depend only on the column or the row, so they are worked out once per axis. At
    // equal sizes each output has one tap of 4096 and the pixels come through unchanged.
    const AreaTaps across = areaTaps(sw, dw), down = areaTaps(sh, dh);
    // Rows made narrow first (16 bits a channel: 8 bits of value, 8 of fraction),
    // then columns made short.
    std::vector<std::uint16_t> narrow(std::size_t(dw) * std::size_t(sh) * 4);
    for (int y = 0; y < sh; ++y) {
        const std::uint8_t* row = src.data() + src.stride() * std::size_t(y);
        std::uint16_t* out = narrow.data() + std::size_t(y) * std::size_t(dw) * 4;
        for (int x = 0; x < dw; ++x, out += 4) {
            const std::uint8_t* p = row + std::size_t(across.first[std::size_t(x)]) * 4;
            const std::uint32_t* w = across.weight.data() + across.offset[std::size_t(x)];
            std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            for (int k = across.count[std::size_t(x)]; k > 0; --k, p += 4, ++w) {
                s0 += p[0] * *w;
                s1 += p[1] * *w;
                s2 += p[2] * *w;
                s3 += p[3] * *w;
            }
            // Dropping 4 of the 12 weight bits leaves the value times 256. The largest sum, 255 *
            // 4096, becomes 65280 and still fits 16 bits.
            out[0] = std::uint16_t((s0 + 8) >> 4);
            out[1] = std::uint16_t((s1 + 8) >> 4);
            out[2] = std::uint16_t((s2 + 8) >> 4);
            out[3] = std::uint16_t((s3 + 8) >> 4);
        }
    }
    const std::size_t line = std::size_t(dw) * 4;
    std::vector<std::uint32_t> sum(line);
    for (int y = 0; y < dh; ++y) {
        std::fill(sum.begin(), sum.end(), 0u);
        const std::uint32_t* w = down.weight.data() + down.offset[std::size_t(y)];
        const std::uint16_t* in = narrow.data() + std::size_t(down.first[std::size_t(y)]) * line;
        // Adds whole rows at a time, which walks narrow in memory order. The sums peak at 65280 *
        // 4096 = 267386880, well inside 32 bits.
        for (int k = down.count[std::size_t(y)]; k > 0; --k, in += line, ++w)
            for (std::size_t i = 0; i < line; ++i) sum[i] += in[i] * *w;
        std::uint8_t* out = dst.data() + dst.stride() * std::size_t(y);
        // The 20 bits removed are 8 of fraction and 12 of weight; 1 << 19 is half a unit, for
        // rounding.
        for (std::size_t i = 0; i < line; ++i) out[i] = std::uint8_t(std::min<std::uint32_t>(255, (sum[i] + (1u << 19)) >> 20));
    }
    // The flag may be carried over because the weights sum to exactly 4096: an alpha of 255
    // throughout averages to 255 again.
    dst.setOpaque(src.isOpaque());
    return true;
}

bool boxConvolve(const Bitmap& src, Bitmap& dst, int kernel) {
    if (kernel < 1 || kernel % 2 == 0 || &src == &dst || src.width() != dst.width() || src.height() != dst.height())
        return false;
    const int w = src.width(), h = src.height();
    // Besides saving work, this keeps boxPass from being called with a zero length.
    if (w == 0 || h == 0) return true;
    std::vector<std::uint8_t> tmp(std::size_t(w) * h * 4);
    // The mean of a square box is the row means averaged down the columns. Each pass rounds to 8
    // bits. An odd kernel has its centre on a pixel, so kernel 5 becomes radius 2.
    boxPass(src.data(), tmp.data(), w, h, kernel / 2, true);
    boxPass(tmp.data(), dst.data(), w, h, kernel / 2, false);
    return true;
}

bool matrixMultiply(const Bitmap& src, Bitmap& dst, const std::array<std::int16_t, 16>& m, int divisor) {
    if (divisor == 0 || src.width() != dst.width() || src.height() != dst.height()) return false;
    const std::size_t n = std::size_t(src.width()) * src.height();
    const std::uint8_t* s = src.data();
    std::uint8_t* d = dst.data();
    for (std::size_t i = 0; i < n; ++i, s += 4, d += 4) {
        // All four results are collected before any is stored, because each one reads all four
        // input bytes. This also lets src and dst be the same bitmap.
        int out[4];
        for (int j = 0; j < 4; ++j) {
            int acc = 0;
            for (int k = 0; k < 4; ++k) acc += int(s[k]) * m[std::size_t(k) * 4 + std::size_t(j)];
            // The division truncates towards zero, and the clamp then turns negative results into
            // 0.
            out[j] = std::clamp(acc / divisor, 0, 255);
        }
        // Runs after alpha, the fourth byte, has its final value: 200, 90, 10 with alpha 128
        // becomes 128, 90, 10.
        for (int j = 0; j < 3; ++j) out[j] = std::min(out[j], out[3]);
        for (int j = 0; j < 4; ++j) d[j] = std::uint8_t(out[j]);
    }
    return true;
}

} // namespace lv
