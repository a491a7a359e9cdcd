/*
 * Copies the shared default colours into each ring at construction, so later changes to
 * appearance() affect only rings built afterwards.
 */
#include "platform/ui/CircularProgressView.h"

namespace lv {

CircularProgressViewAppearance& CircularProgressView::appearance() {
    static CircularProgressViewAppearance a;
    return a;
}

CircularProgressView::CircularProgressView() {
    trackTintColor = appearance().trackTintColor;
    progressTintColor = appearance().progressTintColor;
}

} // namespace lv
