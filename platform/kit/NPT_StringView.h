#pragma once
// Small helpers on plain string views, for the parsers that work on views
// without building strings.
#include <cstddef>
#include <string_view>

namespace NPT_StringView {

// `s` without the leading and trailing bytes found in `chars`.
inline std::string_view Trim(std::string_view s, std::string_view chars = " \t\r\n") {
    std::size_t b = s.find_first_not_of(chars);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(chars) - b + 1);
}

// ASCII letters compared without regard to case; other bytes as they are.
inline bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char x = s[i], y = prefix[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

} // namespace NPT_StringView
