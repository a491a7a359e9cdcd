#pragma once
// Pictures of views: any view or window drawn into an image at the screen's
// scale (what the tests and a person look at), and written as PNG.
//
// Main thread only.
#include <cairo.h>

#include <string>

#include "platform/graphics/Geometry.h"

#include "platform/graphics/UIImage.h"

namespace lv {

class UIView;

class UIViewRenderer {
public:
    // The view (its background, content and subviews, as shown at the run
    // loop clock's time) in its bounds; scale 0 means the screen's.
    static UIImage imageOfView(UIView& view, double scale = 0);
    static bool writePNG(UIView& view, const std::string& path, double scale = 0);
    // The view's content now, without the transitions it is showing (what a
    // new transition starts from).
    static UIImage snapshotContent(UIView& view);
    // While a picture is being drawn: paints into `cr` (in `view`'s own
    // coordinates, over `rect`) what the picture shows under `view` (all
    // that is drawn before it), blurred over `blurPoints` (a Gaussian of half that deviation). False (nothing
    // painted) outside a picture or for the picture's own root view.
    static bool drawBlurredBackdrop(cairo_t* cr, UIView& view, CGRect rect, double blurPoints);
};

} // namespace lv
