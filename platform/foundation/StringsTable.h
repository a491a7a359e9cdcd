#pragma once
// A ".strings" table: lines of `"key" = "value";` with /* */ and // comments.
// Keys and values are quoted strings (escapes \" \\ \' \n \t \r \a \b \f \v,
// octal \ooo and \Uxxxx, surrogate pairs joined) or bare words of letters,
// digits and _$+/:.-; `"key";` alone maps the key to itself. Files may be
// UTF-8 (with or without a byte-order mark) or UTF-16 with a byte-order mark.
// A later entry for the same key replaces an earlier one.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lv {

class StringsTable {
public:
    StringsTable() = default;

    // nullopt with `error` set ("line N: what") when the text is malformed.
    static std::optional<StringsTable> parse(std::string_view text, std::string* error = nullptr);
    static std::optional<StringsTable> load(const std::string& path, std::string* error = nullptr);

    // nullptr when the key is absent.
    const std::string* find(std::string_view key) const;
    std::size_t size() const { return entries_.size(); }

private:
    std::unordered_map<std::string, std::string> entries_;
};

} // namespace lv
