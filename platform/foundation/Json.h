#pragma once
// JSON (RFC 8259) <-> Value. Thread-safe (no shared state).
//
// Reading: objects become dictionaries (a repeated key keeps the last value),
// numbers without fraction or exponent that fit int64 become integers, other
// numbers reals; strings must be valid UTF-8; a lone surrogate escape becomes
// U+FFFD. Nesting deeper than kMaxDepth is refused.
//
// Writing: data is written as a base64 string and a date as an ISO 8601
// string (JSON has neither); NaN and infinities as null; a real always
// carries a fraction or exponent so that it reads back as a real; invalid
// UTF-8 in strings is replaced by U+FFFD so the output is always valid JSON.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace lv {

class Json {
public:
    static constexpr int kMaxDepth = 256;

    // nullopt with `error` set ("offset N: what") when the text is no JSON.
    static std::optional<Value> parse(std::string_view text, std::string* error = nullptr);
    // `pretty` puts each member on its own line with two-space indentation.
    static std::string write(const Value& value, bool pretty = false);
};

} // namespace lv
