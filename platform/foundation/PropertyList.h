#pragma once
// Property lists: Value <-> the XML property-list format (read and written
// with libplist; binary property lists are read too).
//
// Mapping: bool <true/>/<false/>, integer <integer> (signed 64-bit), real
// <real>, string <string>, data <data>, date <date> (whole seconds, UTC;
// the library stores 32-bit seconds from 2001, so dates are clamped to
// 1932-12-13 .. 2069-01-19), array <array>, dictionary <dict>. A property list has no null: nulls
// inside arrays and dictionaries are left out, a null root cannot be written.
// Thread-safe (no shared state).
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/foundation/Value.h"

namespace lv {

class PropertyList {
public:
    // Deepest nesting read or written; deeper input is refused.
    static constexpr int kMaxDepth = 256;

    // nullopt with `error` set when the text is no property list.
    static std::optional<Value> read(std::string_view bytes, std::string* error = nullptr);
    // nullopt when the value cannot be written (null root, too deep).
    static std::optional<std::string> writeXML(const Value& value, std::string* error = nullptr);

    // Whole files. writeFile replaces the file atomically (AtomicFile).
    static std::optional<Value> readFile(const std::string& path, std::string* error = nullptr);
    static bool writeFile(const std::string& path, const Value& value, std::string* error = nullptr,
                          mode_t mode = 0644);
};

} // namespace lv
