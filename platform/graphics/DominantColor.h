#pragma once
// The dominant colour of a picture: the most common colour of a small
// downscaled copy, its channels quantised so that near shades count together.
#include <optional>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

namespace lv {

// Nullopt for an empty image. The colour is opaque; the mean of the pixels of
// the winning bucket (so a plain picture gives back its own colour).
std::optional<UIColor> dominantColorOfImage(const UIImage& image);

// The white component of a colour, as a grey of the same brightness: its luma
// (Rec. 601 weights).
double whiteComponentOfColor(const UIColor& color);

} // namespace lv
