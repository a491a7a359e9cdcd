#pragma once
// Drawing helpers the views share: images in a rectangle (tinted when they
// are templates), rounded rectangles, and where content goes for a content mode.
#include <cairo.h>

#include <optional>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIViewContentMode.h"

namespace lv {

class UIView;

// `image` stretched over `rect`; a template image (or any image when `tint`
// is given and `forceTint`) is drawn as its shape in `tint`.
void drawImageInRect(cairo_t* cr, const UIImage& image, CGRect rect, double alpha = 1,
                     std::optional<UIColor> tint = std::nullopt, bool forceTint = false);
// Where content of `size` goes inside `bounds` for `mode`.
CGRect contentRectForMode(UIViewContentMode mode, CGSize size, CGRect bounds);
void roundedRectPath(cairo_t* cr, CGRect r, double radius);
void setSourceColor(cairo_t* cr, UIColor c);
// A bar's background (its tint, or the system's grey, a little see-through
// when translucent) with a hairline at its top or bottom edge; `dark` picks
// the dark variants.
// When translucent, what lies under the bar shows through it blurred (a
// material, not readable), under a veil of the bar's colour.
void drawBarBackground(cairo_t* cr, UIView& bar, CGRect b, std::optional<UIColor> barTint, bool translucent,
                       bool hairlineAtTop, bool dark);
// A Gaussian-like blur of standard deviation `sigma` pixels (three box
// passes) over every channel; edges continue their edge pixels.
void blurBitmap(Bitmap& bitmap, double sigma);

} // namespace lv
