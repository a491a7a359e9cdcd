#pragma once
// UTF-8 encoding and validation shared by the text readers and writers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lv {

// Appends the UTF-8 form of one code point; a surrogate or a value above
// U+10FFFF is written as U+FFFD.
void appendUtf8(std::string& out, std::uint32_t cp);

// Length of the valid UTF-8 sequence at s[i] (i < s.size()), or 0 when it is
// invalid: overlong forms, surrogates and code points above U+10FFFF.
std::size_t utf8Length(std::string_view s, std::size_t i);

// `s` as valid UTF-8: every byte that begins no valid sequence becomes U+FFFD.
std::string validUtf8(std::string_view s);

} // namespace lv
