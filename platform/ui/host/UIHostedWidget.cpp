/*
 * Gives a hosted widget all of its view's bounds by default and keeps one process-wide flag for
 * drawing on screen.
 */
#include "platform/ui/host/UIHostedWidget.h"

#include "platform/ui/UIView.h"

namespace lv {

namespace {
bool gOnScreen = false;
} // namespace

CGRect UIHostedWidget::hostedWidgetRect() { return hostedView().bounds(); }

bool UIHostedWidget::isDrawingOnScreen() { return gOnScreen; }
void UIHostedWidget::setDrawingOnScreen(bool onScreen) { gOnScreen = onScreen; }

} // namespace lv
