#pragma once
// Comparing pictures that went through different (lossy) paths.
#include <cstdlib>

#include "platform/graphics/Bitmap.h"

namespace lv::test {

// The mean absolute colour-channel difference of two bitmaps of one size.
inline double meanDifference(const Bitmap& a, const Bitmap& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            RGBA p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace lv::test
