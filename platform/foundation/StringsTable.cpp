/*
 * Turns the text of a strings table into a map from key to value. Loading reads the file's bytes
 * and hands them to parse(), which strips or converts by byte-order mark so that the parser sees
 * only UTF-8. The parser walks the text once with a single position shared by its methods, and
 * each of them returns false as soon as one fails. A malformed entry therefore rejects the whole
 * table, not just that entry.
 */
#include "platform/foundation/StringsTable.h"

#include <cstdint>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Utf8.h"

namespace lv {
namespace {

// 16 * 1,048,576 = 16,777,216 bytes, the limit load() passes to the file read.
constexpr std::size_t kMaxFileBytes = 16u << 20;

// UTF-16 (after its byte-order mark) to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t i) -> std::uint32_t {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    // Rounds down to an even count, so a stray last byte is dropped and unit() never reads past
    // the end.
    std::size_t n = bytes.size() & ~std::size_t(1);
    for (std::size_t i = 0; i < n; i += 2) {
        std::uint32_t u = unit(i);
        // A high surrogate needs a whole second unit after it; i + 3 is that unit's last byte.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
            std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra i += 2 then skips the low half.
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, u);
    }
    return out;
}

// A slash is allowed inside a bare word, so a//b is one word. At the start of a token, // has
// already been skipped as a comment.
bool isBareChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Recursive-descent parser over a view, so the text must outlive it. Errors go to the caller's
// string, which may be null.
class Parser {
public:
    Parser(std::string_view text, std::string* error) : s_(text), error_(error) {}

    // One entry per turn: key, optional = and value, then a required semicolon. The end of the
    // text is accepted only between entries; entries stored before a failure stay in the output
    // map, which parse() then discards.
    bool run(std::unordered_map<std::string, std::string>& out) {
        for (;;) {
            if (!skipSpaceAndComments()) return false;
            if (pos_ >= s_.size()) return true;
            std::string key, value;
            if (!token(key)) return false;
            if (!skipSpaceAndComments()) return false;
            if (pos_ < s_.size() && s_[pos_] == '=') {
                ++pos_;
                if (!skipSpaceAndComments()) return false;
                if (!token(value)) return false;
                if (!skipSpaceAndComments()) return false;
            } else {
                value = key;
            }
            if (pos_ >= s_.size() || s_[pos_] != ';') return fail("expected ';'");
            ++pos_;
            out.insert_or_assign(std::move(key), std::move(value));
        }
    }

private:
    bool fail(const char* what) {
        if (error_) {
            // Lines are counted only on failure, from the newlines before the current position. An
            // unterminated comment reports the line where it opens, an unterminated string the
            // last line of the text.
            std::size_t line = 1;
            for (std::size_t i = 0; i < pos_ && i < s_.size(); ++i) line += s_[i] == '\n';
            *error_ = "line " + std::to_string(line) + ": " + what;
        }
        return false;
    }

    bool skipSpaceAndComments() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (s_.substr(pos_, 2) == "/*") {
                auto end = s_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) return fail("unterminated comment");
                pos_ = end + 2;
            } else if (s_.substr(pos_, 2) == "//") {
                auto end = s_.find('\n', pos_);
                // A line comment may end with the text instead of a newline.
                pos_ = end == std::string_view::npos ? s_.size() : end + 1;
            } else {
                break;
            }
        }
        return true;
    }

    bool token(std::string& out) {
        if (pos_ >= s_.size()) return fail("unexpected end of text");
        if (s_[pos_] == '"') return quoted(out);
        std::size_t start = pos_;
        while (pos_ < s_.size() && isBareChar(s_[pos_])) ++pos_;
        // No progress means a character that can start neither a quoted string nor a bare word.
        if (pos_ == start) return fail("expected a string");
        out.assign(s_.substr(start, pos_ - start));
        return true;
    }

    // Up to four hex digits after \U.
    std::uint32_t hexEscape() {
        // Stops at the first character that is not a hex digit, leaving it for the caller. \U41
        // followed by a space gives 0x41; no digits at all give 0.
        std::uint32_t v = 0;
        for (int k = 0; k < 4 && pos_ < s_.size() && hexValue(s_[pos_]) >= 0; ++k)
            v = (v << 4) | static_cast<std::uint32_t>(hexValue(s_[pos_++]));
        return v;
    }

    bool quoted(std::string& out) {
        ++pos_;  // opening quote
        for (;;) {
            if (pos_ >= s_.size()) return fail("unterminated string");
            char c = s_[pos_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) return fail("unterminated string");
            char e = s_[pos_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case 'U':
            case 'u': {
                std::uint32_t cp = hexEscape();
                if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2).size() == 2 && s_[pos_] == '\\' &&
                    (s_[pos_ + 1] == 'U' || s_[pos_ + 1] == 'u')) {
                    // Remembers where the second escape starts. If it is not a low surrogate, the
                    // position goes back so that the main loop decodes it as a character of its
                    // own.
                    std::size_t save = pos_;
                    pos_ += 2;
                    std::uint32_t low = hexEscape();
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        pos_ = save;
                    }
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    unsigned v = static_cast<unsigned>(e - '0');
                    // At most two more octal digits follow the first: \101 gives (1 * 8 + 0) * 8 +
                    // 1 = 65, the letter A. The result is appended as a code point, not as a raw
                    // byte.
                    for (int k = 0; k < 2 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++k)
                        v = v * 8 + static_cast<unsigned>(s_[pos_++] - '0');
                    appendUtf8(out, v);
                } else {
                    out += e;  // \" \\ \' and any other character stand for themselves
                }
            }
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::string* error_;
};

} // namespace

std::optional<StringsTable> StringsTable::parse(std::string_view text, std::string* error) {
    // Declared at this level because text may point into it until parsing ends. The table holds
    // its own copies of the strings, so it does not depend on this buffer afterwards.
    std::string converted;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    } else if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
        converted = utf16ToUtf8(text.substr(2), text[0] == '\xFE');
        text = converted;
    }
    StringsTable table;
    if (!Parser(text, error).run(table.entries_)) return std::nullopt;
    return table;
}

std::optional<StringsTable> StringsTable::load(const std::string& path, std::string* error) {
    auto bytes = AtomicFile::read(path, kMaxFileBytes, error);
    if (!bytes) return std::nullopt;
    return parse(*bytes, error);
}

// The pointer refers to the string inside the table, so it must not be used after the table is
// destroyed or assigned over.
const std::string* StringsTable::find(std::string_view key) const {
    auto it = entries_.find(std::string(key));
    return it == entries_.end() ? nullptr : &it->second;
}

} // namespace lv
