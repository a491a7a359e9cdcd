/*
 * Each function works on its arguments alone and returns a new value. The comparison has two
 * paths: valid UTF-8 is upper-cased through ICU, while other bytes are compared without
 * conversion. The format filler is a single pass that knows just three two-character sequences and
 * copies everything else.
 */
#include "shell/NSStringTamo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace lv {
namespace {

// U8_NEXT moves i forward and gives a negative c for an ill-formed sequence; empty text counts as
// valid.
bool validUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    int32_t length = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(p, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

std::string NSStringTamo::stringWithDuration(double seconds) {
    constexpr double kMax = 4294967295.0;  // UINT32_MAX
    std::uint32_t total = 0;
    // Clamped before the cast, since converting a double outside the integer's range is undefined.
    // NaN fails both tests and leaves 0.
    if (seconds >= kMax) {  // false for NaN
        total = UINT32_MAX;
    } else if (seconds > 0) {
        total = static_cast<std::uint32_t>(seconds);  // truncates, in range
    }
    unsigned hours = total / 3600;
    unsigned minutes = total / 60 % 60;
    unsigned secs = total % 60;
    char buf[32];
    // 3725.9 becomes 3725, which is 1 hour, 2 minutes and 5 seconds, so "01:02:05"; 3599 still
    // gives "59:59".
    if (total < 3600) {
        std::snprintf(buf, sizeof buf, "%02u:%02u", total / 60, secs);
    } else {
        std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", hours, minutes, secs);
    }
    return buf;
}

bool NSStringTamo::isEqualToNoCaseString(std::string_view receiver, std::optional<std::string_view> other) {
    if (!other) return false;
    if (receiver == *other) return true;
    if (!validUtf8(receiver) || !validUtf8(*other)) {
        // Bytes that are no text (a malformed request, say) would all map to
        // U+FFFD and compare equal; compare them byte by byte, ASCII letters
        // folded.
        return receiver.size() == other->size() &&
               std::equal(receiver.begin(), receiver.end(), other->begin(),
                          [](char a, char b) { return asciiUpper(a) == asciiUpper(b); });
    }
    // The root locale keeps the result independent of the user's language; under Turkish rules "i"
    // would not become "I".
    const icu::Locale& root = icu::Locale::getRoot();
    icu::UnicodeString a = icu::UnicodeString::fromUTF8(icu::StringPiece(receiver.data(), static_cast<int32_t>(receiver.size())));
    icu::UnicodeString b = icu::UnicodeString::fromUTF8(icu::StringPiece(other->data(), static_cast<int32_t>(other->size())));
    a.toUpper(root);
    b.toUpper(root);
    return a == b;
}

std::string NSStringTamo::stringWithFormat(const std::string& format, const std::vector<std::string>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        char following = i + 1 < format.size() ? format[i + 1] : '\0';
        if (c == '%' && (following == '@' || following == 'd')) {
            // Arguments are appended as text whichever placeholder is used, and are not scanned
            // again for placeholders. "%d of %@" with the one argument "3" gives "3 of ".
            if (next < args.size()) out += args[next++];
            ++i;
        } else if (c == '%' && following == '%') {
            out += '%';
            // Skips the second percent sign, so "%%d" gives a literal "%d" and takes no argument.
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace lv
