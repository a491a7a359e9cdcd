#pragma once
// What the theme's tests ask of the fonts the text layout finds.
#include <pango/pangocairo.h>

#include <string>

#include "platform/ui/UIFont.h"

namespace lv::test {

// The family the main thread's text layout draws `font` with.
inline std::string layoutFamily(const UIFont& font) {
    PangoFontDescription* d = font.pangoDescription();
    PangoFont* loaded = pango_context_load_font(sharedPangoContext(), d);
    pango_font_description_free(d);
    if (!loaded) return {};
    PangoFontDescription* got = pango_font_describe(loaded);
    std::string family = pango_font_description_get_family(got);
    pango_font_description_free(got);
    g_object_unref(loaded);
    return family;
}

} // namespace lv::test
