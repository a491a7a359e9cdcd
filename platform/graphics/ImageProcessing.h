#pragma once
// Pixel-buffer operations on Bitmaps of the same size (the accelerated
// image-processing functions the effects need).
#include <array>
#include <cstdint>

#include "platform/graphics/Bitmap.h"

namespace lv {

// Box convolution of kernel x kernel pixels (kernel odd, >= 1), each output the
// mean of the box centred on it, pixels beyond the edge taken from the edge.
// `dst` must have the size of `src` and must be another bitmap. False on
// mismatched sizes or an even kernel.
bool boxConvolve(const Bitmap& src, Bitmap& dst, int kernel);

// Colour matrix over the four bytes of each pixel in memory order (blue,
// green, red, alpha on this machine): out[j] = sum_i in[i] * matrix[i * 4 + j] / divisor,
// clamped to 0...255 and to the pixel's alpha (so premultiplied stays valid).
bool matrixMultiply(const Bitmap& src, Bitmap& dst, const std::array<std::int16_t, 16>& matrix, int divisor);

// `src` made smaller into `dst` (its size is the one made): each pixel the
// mean of the source area it covers, edge pixels counted by the part of them
// inside the area. False when `dst` is larger than `src` on either axis, is
// `src`, or either is empty.
bool shrinkByArea(const Bitmap& src, Bitmap& dst);

} // namespace lv
