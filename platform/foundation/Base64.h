#pragma once
// Standard base64 (RFC 4648, with padding). Thread-safe.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace lv {

class Base64 {
public:
    static std::string encode(const Data& data);
    static std::string encode(std::string_view bytes);
    // Whitespace is skipped; nullopt for any other character outside the
    // alphabet or a malformed tail.
    static std::optional<Data> decode(std::string_view text);
};

} // namespace lv
