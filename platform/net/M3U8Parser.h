#pragma once
// Reads an M3U8 playlist (master or media, or both in one text) into the
// playlist model. The text comes from outside: lines and counts are bounded,
// and a line that cannot be read is skipped with the URI it introduces.
#include <string>
#include <string_view>
#include <variant>

#include "platform/net/Error.h"
#include "platform/net/M3U8PlaylistModel.h"

namespace lv {

inline constexpr char M3U8ErrorDomain[] = "M3U8ErrorDomain";

class M3U8Parser {
public:
    static constexpr std::size_t kMaxLineLength = 16 * 1024;
    static constexpr std::size_t kMaxSegments = 100000;
    static constexpr std::size_t kMaxVariants = 1000;

    enum ErrorCode { NotM3U8 = 1, LineTooLong = 2, TooManyEntries = 3 };

    // `baseURL` is the playlist's own URL; relative URIs resolve against it.
    static std::variant<M3U8PlaylistModel, Error> parse(std::string_view text, const std::string& baseURL);
};

} // namespace lv
