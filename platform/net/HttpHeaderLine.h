#pragma once
// One line of an HTTP response head as libcurl's header callback hands it
// over: a status line, a header field, the blank line that ends the head,
// or something else (folded or junk lines, ignored by the callers).
#include <string>
#include <string_view>

namespace lv {

struct HttpHeaderLine {
    enum class Kind { Status, Field, End, Other };
    Kind kind = Kind::Other;
    // Status lines.
    std::string protocol;  // "HTTP/1.1"
    int statusCode = 0;
    std::string reason;
    // Fields, trimmed.
    std::string name;
    std::string value;

    // Heads longer than these are refused by the callers.
    static constexpr std::size_t kMaxLineLength = 8192;
    static constexpr unsigned kMaxFields = 100;

    static HttpHeaderLine parse(std::string_view line);
};

} // namespace lv
