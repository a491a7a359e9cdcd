/*
 * Parses the built-in glyph table into a name-to-character map and pairs a glyph with the icon
 * font at the wanted size. Asking for a font or an icon triggers the registration; reading the map
 * or isRegistered does not.
 */
#include "shell/FAKIconFont.h"

#include <atomic>
#include <mutex>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Utf8.h"

namespace lv {

namespace {

constexpr const char* kGlyphTable =
#include "IconFontGlyphs.inc"
    ;

// The flag marks the attempt, g_registered its success: a failed registration is not tried again.
std::once_flag g_registerOnce;
std::atomic<bool> g_registered{false};

} // namespace

std::string FAKIconFont::fontPath() {
    std::string path = Bundle::mainBundle().pathForResource(kFamily, "ttf");
    if (!path.empty()) return path;
    return std::string(LUMIVO_BUILT_RESOURCES) + "/" + kFamily + ".ttf";
}

bool FAKIconFont::isRegistered() { return g_registered; }

UIFont FAKIconFont::iconFontWithSize(double size) {
    std::call_once(g_registerOnce, [] {
        std::string path = fontPath();
        if (FAKIcon::registerIconFont(path)) g_registered = true;
        else Log::error("FAKIconFont", "the icon font %s could not be registered; icons draw nothing", path.c_str());
    });
    return UIFont::fontWithName(kFamily, size);
}

const std::map<std::string, std::string>& FAKIconFont::allIcons() {
    // Built once by the first caller; the reference handed out stays valid afterwards.
    static const std::map<std::string, std::string> icons = [] {
        std::map<std::string, std::string> m;
        std::istringstream in(kGlyphTable);
        std::string line;
        while (std::getline(in, line)) {
            if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
            std::istringstream fields(line);
            std::string name, code;
            // Blank lines and lines without both fields are skipped.
            if (!(fields >> name >> code)) continue;
            std::string text;
            // The code is hexadecimal: "e600" becomes U+E600, the bytes EE 98 80. Text that is no
            // hexadecimal number makes stoul throw.
            appendUtf8(text, std::uint32_t(std::stoul(code, nullptr, 16)));
            m[name] = text;
        }
        return m;
    }();
    return icons;
}

FAKIcon FAKIconFont::iconWithIdentifier(const std::string& identifier, double size) {
    UIFont font = iconFontWithSize(size);
    const auto& icons = allIcons();
    auto it = icons.find(identifier);
    if (it == icons.end()) return FAKIcon::iconWithCode("", font);
    return FAKIcon::iconWithCode(it->second, font);
}

} // namespace lv
