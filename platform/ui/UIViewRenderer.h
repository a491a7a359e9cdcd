#pragma once
// Pictures of views: any view or window drawn into an image at the screen's
// scale (what the tests and a person look at), and written as PNG.
//
// Main thread only.
#include <string>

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
};

} // namespace lv
