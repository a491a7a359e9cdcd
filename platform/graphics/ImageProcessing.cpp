#include "platform/graphics/ImageProcessing.h"

#include <algorithm>
#include <vector>

namespace lv {

namespace {

// One pass along rows (horizontal) or columns, with edge extension.
void boxPass(const std::uint8_t* src, std::uint8_t* dst, int w, int h, int radius, bool horizontal) {
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const std::size_t stride = std::size_t(w) * 4;
    const std::size_t step = horizontal ? 4 : stride;
    const unsigned count = unsigned(2 * radius + 1);
    for (int line = 0; line < lines; ++line) {
        const std::uint8_t* s = src + (horizontal ? stride * line : std::size_t(line) * 4);
        std::uint8_t* d = dst + (horizontal ? stride * line : std::size_t(line) * 4);
        auto at = [&](int i) { return s + step * std::size_t(std::clamp(i, 0, length - 1)); };
        unsigned sum[4] = {0, 0, 0, 0};
        for (int i = -radius; i <= radius; ++i) {
            const std::uint8_t* p = at(i);
            for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
        for (int i = 0; i < length; ++i) {
            std::uint8_t* o = d + step * std::size_t(i);
            for (int c = 0; c < 4; ++c) o[c] = std::uint8_t((sum[c] + count / 2) / count);
            const std::uint8_t* out = at(i - radius);
            const std::uint8_t* in = at(i + radius + 1);
            for (int c = 0; c < 4; ++c) sum[c] += unsigned(in[c]) - unsigned(out[c]);
        }
    }
}

} // namespace

bool boxConvolve(const Bitmap& src, Bitmap& dst, int kernel) {
    if (kernel < 1 || kernel % 2 == 0 || &src == &dst || src.width() != dst.width() || src.height() != dst.height())
        return false;
    const int w = src.width(), h = src.height();
    if (w == 0 || h == 0) return true;
    std::vector<std::uint8_t> tmp(std::size_t(w) * h * 4);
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
        int out[4];
        for (int j = 0; j < 4; ++j) {
            int acc = 0;
            for (int k = 0; k < 4; ++k) acc += int(s[k]) * m[std::size_t(k) * 4 + std::size_t(j)];
            out[j] = std::clamp(acc / divisor, 0, 255);
        }
        for (int j = 0; j < 3; ++j) out[j] = std::min(out[j], out[3]);
        for (int j = 0; j < 4; ++j) d[j] = std::uint8_t(out[j]);
    }
    return true;
}

} // namespace lv
