#pragma once
// The application's icon font "iconfont" (resource "iconfont" of type
// "ttf"): 346 glyphs by name, in the private use area U+E600...U+F166,
// registered with fontconfig once per process on first use.
//
// Threads: every operation may be called from any thread; the registration
// runs once under a once-only guard.
#include <map>
#include <string>

#include "platform/ui/FAKIcon.h"

namespace lv {

class FAKIconFont : public FAKIcon {
public:
    static constexpr const char* kFamily = "iconfont";

    // The font named "iconfont" at that size; the first call in the process
    // registers the font file.
    static UIFont iconFontWithSize(double size);
    // Glyph name -> the glyph's character as UTF-8 text.
    static const std::map<std::string, std::string>& allIcons();
    // The icon for that glyph name and size, looked up through allIcons; an
    // empty icon (drawing nothing) for an unknown name.
    static FAKIcon iconWithIdentifier(const std::string& identifier, double size);

    // The font file: the bundle's resource, else the one the build made.
    static std::string fontPath();
    // True once the registration took the file.
    static bool isRegistered();
};

} // namespace lv
