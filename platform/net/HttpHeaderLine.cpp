/*
 * Sorts one header line into a kind by its prefix and its colon, and fills only the members that
 * go with that kind. A line that fits none comes back as Other, with no error raised.
 */
#include "platform/net/HttpHeaderLine.h"

#include <charconv>

namespace lv {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

} // namespace

HttpHeaderLine HttpHeaderLine::parse(std::string_view line) {
    HttpHeaderLine out;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) {
        out.kind = Kind::End;
        return out;
    }
    if (line.substr(0, 5) == "HTTP/") {
        out.kind = Kind::Status;
        std::size_t sp1 = line.find(' ');
        // Without a space sp1 is npos, so substr takes the whole line as the protocol and the
        // status code stays 0.
        out.protocol = std::string(line.substr(0, sp1));
        if (sp1 == std::string_view::npos) return out;
        std::string_view rest = line.substr(sp1 + 1);
        std::size_t sp2 = rest.find(' ');
        std::string_view code = rest.substr(0, sp2);
        int value = 0;
        auto [ptr, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
        // The whole token must be a number from 0 to 999: "404" is taken, while "20x" stops early
        // and "1000" is too large, so both leave 0.
        if (ec == std::errc() && ptr == code.data() + code.size() && value >= 0 && value <= 999) out.statusCode = value;
        if (sp2 != std::string_view::npos) out.reason = std::string(trim(rest.substr(sp2 + 1)));
        return out;
    }
    if (line.front() == ' ' || line.front() == '\t') return out;  // folded continuation
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return out;
    out.kind = Kind::Field;
    out.name = std::string(trim(line.substr(0, colon)));
    out.value = std::string(trim(line.substr(colon + 1)));
    return out;
}

} // namespace lv
