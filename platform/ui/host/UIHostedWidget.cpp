#include "platform/ui/host/UIHostedWidget.h"

namespace lv {

namespace {
bool gOnScreen = false;
} // namespace

bool UIHostedWidget::isDrawingOnScreen() { return gOnScreen; }
void UIHostedWidget::setDrawingOnScreen(bool onScreen) { gOnScreen = onScreen; }

} // namespace lv
