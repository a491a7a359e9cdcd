#pragma once
// A view whose content is a real GTK widget (a web view). The window host
// puts the widget in its window at the view's frame (or the part of it the
// view names), below the drawn views:
// while the host draws the screen the view clears its rectangle so the
// widget shows through, and the views drawn after it stay on top. Pointer
// input over it reaches both the view tree (its ancestors' recognizers) and
// the widget. In a render for a picture the view draws its own snapshot.
//
// Main thread only.
#include <gtk/gtk.h>

#include "platform/graphics/Geometry.h"

namespace lv {

class UIView;

class UIHostedWidget {
public:
    virtual ~UIHostedWidget() = default;
    // The widget, owned by the view; nullptr when there is none (no display).
    virtual GtkWidget* hostedWidget() const = 0;
    virtual UIView& hostedView() = 0;
    // Where in the view's bounds the widget lies; by default all of them.
    virtual CGRect hostedWidgetRect();

    // True while the window host draws the screen (not a picture).
    static bool isDrawingOnScreen();
    static void setDrawingOnScreen(bool onScreen);
};

} // namespace lv
