#pragma once
// Duration text, case-insensitive comparison of texts (UTF-8) and filling
// a localized format.
// Thread-safe (no shared state).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

class NSStringTamo {
public:
    // "mm:ss" below an hour, "hh:mm:ss" from an hour on (hours not limited
    // to two digits). The seconds are truncated to a whole number; NaN and
    // negative values give "00:00", and values beyond the unsigned 32-bit
    // range (infinity included) are clamped to it.
    static std::string stringWithDuration(double seconds);

    // True when the upper-cased texts are equal (full Unicode case mapping,
    // so "straße" equals "STRASSE"); a nil other text is never equal. Bytes
    // that are not valid UTF-8 are compared as they are, ASCII letters folded.
    static bool isEqualToNoCaseString(std::string_view receiver, std::optional<std::string_view> other);

    // `format` with each "%@" and "%d" replaced by the next argument in turn
    // ("%%" gives "%"); a placeholder past the arguments is dropped.
    static std::string stringWithFormat(const std::string& format, const std::vector<std::string>& args);
};

} // namespace lv
