/*
 * Turns JSON text into a Value tree and back. Json::parse runs a Reader, a recursive descent
 * parser whose methods share one cursor, pos_: value looks at the next character and hands over to
 * object, array, string or number, which leave the cursor just past what they read. A failure is
 * an empty optional passed straight up, with the first message kept in the caller's error string.
 * Json::write goes the other way, with writeValue recursing through the tree and appending to a
 * single output string that writeString escapes into.
 */
#include "platform/foundation/Json.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Utf8.h"

namespace lv {
namespace {

// Used for one parse only. It keeps a view of the text and does not own it, so the text must
// outlive the Reader; error_ may be null, in which case failures are silent.
class Reader {
public:
    Reader(std::string_view text, std::string* error) : s_(text), error_(error) {}

    std::optional<Value> document() {
        // A leading UTF-8 byte order mark is stepped over, but offsets in messages still count its
        // three bytes.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        auto v = value(0);
        if (!v) return std::nullopt;
        skipSpace();
        // One text holds one value: "1 2" parses the 1, skips the space and fails at offset 2.
        if (pos_ != s_.size()) return fail("unexpected text after the value");
        return v;
    }

private:
    std::nullopt_t fail(const char* what) {
        // Only an empty string is written to, so the message from the place that failed first
        // survives while callers unwind.
        if (error_ && error_->empty()) *error_ = "offset " + std::to_string(pos_) + ": " + what;
        return std::nullopt;
    }

    void skipSpace() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    bool literal(std::string_view word) {
        // No check is made for what follows the word: "trueish" matches here, and the leftover
        // "ish" is then refused by whichever caller expects a comma, a bracket or the end.
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    std::optional<Value> value(int depth) {
        // Each nested level is a recursive call, so this bounds the stack. The outermost value has
        // depth 0, and a value at depth 256 is still read; one at 257 is refused, even a plain
        // number.
        if (depth > Json::kMaxDepth) return fail("nested too deeply");
        skipSpace();
        if (pos_ >= s_.size()) return fail("unexpected end of text");
        char c = s_[pos_];
        if (c == '{') return object(depth);
        if (c == '[') return array(depth);
        if (c == '"') {
            auto s = string();
            if (!s) return std::nullopt;
            return Value(std::move(*s));
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        if (literal("true")) return Value(true);
        if (literal("false")) return Value(false);
        if (literal("null")) return Value();
        return fail("unexpected character");
    }

    std::optional<Value> object(int depth) {
        ++pos_;  // {
        Dictionary dict;
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return Value(std::move(dict));
        }
        for (;;) {
            skipSpace();
            // Also reached after a comma, so a trailing comma as in {"a":1,} is refused here.
            if (pos_ >= s_.size() || s_[pos_] != '"') return fail("expected a member name");
            auto key = string();
            if (!key) return std::nullopt;
            skipSpace();
            if (pos_ >= s_.size() || s_[pos_] != ':') return fail("expected ':'");
            ++pos_;
            auto v = value(depth + 1);
            if (!v) return std::nullopt;
            // set replaces an existing entry, so of two members with the same name the later one
            // stays.
            dict.set(std::move(*key), std::move(*v));
            skipSpace();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == '}') {
                ++pos_;
                return Value(std::move(dict));
            }
            return fail("expected ',' or '}'");
        }
    }

    std::optional<Value> array(int depth) {
        ++pos_;  // [
        Array items;
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return Value(std::move(items));
        }
        for (;;) {
            // The empty array was handled above, so a value is required each time round: "[1,]"
            // fails at offset 3, where value meets the "]".
            auto v = value(depth + 1);
            if (!v) return std::nullopt;
            items.push_back(std::move(*v));
            skipSpace();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == ']') {
                ++pos_;
                return Value(std::move(items));
            }
            return fail("expected ',' or ']'");
        }
    }

    // Walks the JSON grammar by hand first, since from_chars alone would accept forms that JSON
    // forbids, then converts the slice from start to pos_. A fraction or an exponent makes the
    // result a real even when it is whole: 1e2 gives the real 100, not an integer.
    std::optional<Value> number() {
        std::size_t start = pos_;
        bool isReal = false;
        if (s_[pos_] == '-') ++pos_;
        auto digits = [&] {
            std::size_t d = pos_;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
            return pos_ - d;
        };
        // A leading zero must stand alone: for "01" the number ends after the 0, and the 1 left
        // over is refused by the caller.
        if (pos_ < s_.size() && s_[pos_] == '0') {
            ++pos_;
        } else if (digits() == 0) {
            return fail("malformed number");
        }
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            isReal = true;
            if (digits() == 0) return fail("malformed number");
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            isReal = true;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (digits() == 0) return fail("malformed number");
        }
        const char* first = s_.data() + start;
        const char* last = s_.data() + pos_;
        if (!isReal) {
            std::int64_t i = 0;
            auto res = std::from_chars(first, last, i);
            // 9223372036854775807 still fits and stays an integer; 9223372036854775808 is out of
            // range and falls through to the conversion below, which may round it.
            if (res.ec == std::errc() && res.ptr == last) return Value(i);
            // Too large for int64: keep it as a real.
        }
        double d = 0;
        auto res = std::from_chars(first, last, d);
        if (res.ec == std::errc::result_out_of_range) {
            // Overflow reads as an infinity, underflow as zero, as strtod does.
            std::string copy(first, last);
            // strtod needs a terminated string, which a slice of the text is not; 1e400 comes out
            // as infinity.
            d = std::strtod(copy.c_str(), nullptr);
        } else if (res.ec != std::errc() || res.ptr != last) {
            return fail("malformed number");
        }
        return Value(d);
    }

    // Reads exactly four hex digits of either case, shifting four bits in per digit: "00e9" gives
    // 0xE9. On a bad digit the cursor has already moved past it, so a caller that wants to go on
    // must restore pos_ itself.
    bool hex4(std::uint32_t& out) {
        if (pos_ + 4 > s_.size()) return false;
        out = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[pos_++];
            out <<= 4;
            if (c >= '0' && c <= '9') out |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') out |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // Entered with the cursor on the opening quote and left just past the closing one. It serves
    // both member names and string values.
    std::optional<std::string> string() {
        ++pos_;  // "
        std::string out;
        for (;;) {
            if (pos_ >= s_.size()) return fail("unterminated string");
            unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                ++pos_;
                return out;
            }
            // Raw control characters, line breaks included, are not allowed inside a JSON string
            // and must come as escapes.
            if (c < 0x20) return fail("control character in string");
            if (c == '\\') {
                ++pos_;
                if (pos_ >= s_.size()) return fail("unterminated string");
                char e = s_[pos_++];
                switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!hex4(cp)) return fail("malformed \\u escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        std::uint32_t low = 0;
                        std::size_t save = pos_;
                        if (s_.substr(pos_, 2) == "\\u" && (pos_ += 2, hex4(low)) && low >= 0xDC00 && low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            pos_ = save;
                            cp = 0xFFFD;
                        }
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        cp = 0xFFFD;
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default: return fail("unknown escape");
                }
                continue;
            }
            // The whole sequence is checked and copied at once, so the cursor never stops inside a
            // multi-byte character.
            std::size_t len = utf8Length(s_, pos_);
            if (len == 0) return fail("invalid UTF-8");
            out.append(s_.substr(pos_, len));
            pos_ += len;
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::string* error_;
};

// Each `continue` inside the switch goes on with the for loop, so only characters without a short
// escape reach the code below it.
void writeString(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"': out += "\\\""; ++i; continue;
        case '\\': out += "\\\\"; ++i; continue;
        case '\n': out += "\\n"; ++i; continue;
        case '\r': out += "\\r"; ++i; continue;
        case '\t': out += "\\t"; ++i; continue;
        case '\b': out += "\\b"; ++i; continue;
        case '\f': out += "\\f"; ++i; continue;
        default: break;
        }
        if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
            ++i;
            continue;
        }
        std::size_t len = utf8Length(s, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // Moving on by a single byte lets a valid character that follows a stray byte be kept.
            ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    out += '"';
}

// `depth` is only used for indentation: items go at depth + 1 and the closing bracket back at
// depth, two spaces a level.
void writeValue(std::string& out, const Value& v, bool pretty, int depth) {
    auto newline = [&](int d) {
        if (!pretty) return;
        out += '\n';
        out.append(static_cast<std::size_t>(d) * 2, ' ');
    };
    switch (v.type()) {
    case Value::Type::Null: out += "null"; return;
    case Value::Type::Bool: out += v.asBool() ? "true" : "false"; return;
    case Value::Type::Integer: out += std::to_string(v.asInteger()); return;
    case Value::Type::Real: {
        double d = v.asDouble();
        // This comes before to_chars, which would print "inf" or "nan", words that JSON does not
        // have.
        if (!std::isfinite(d)) {
            out += "null";
            return;
        }
        char buf[64];
        // Without a precision, to_chars gives the shortest text that reads back as the same
        // double. That drops the point from whole values, so 3.0 arrives as "3" and gets its ".0"
        // below, while 1e+30 is left alone.
        auto res = std::to_chars(buf, buf + sizeof buf, d);
        std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
        out += text;
        if (text.find_first_of(".eE") == std::string_view::npos) out += ".0";
        return;
    }
    case Value::Type::String: writeString(out, v.asString()); return;
    // The type is lost in the text: data and dates written here are read back by parse as plain
    // strings.
    case Value::Type::Data: writeString(out, Base64::encode(v.asData())); return;
    case Value::Type::Date: writeString(out, v.asDate().iso8601()); return;
    case Value::Type::Array: {
        const Array& a = v.asArray();
        out += '[';
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i) out += ',';
            newline(depth + 1);
            writeValue(out, a[i], pretty, depth + 1);
        }
        // An empty array skips the line break and stays "[]" in pretty output too.
        if (!a.empty()) newline(depth);
        out += ']';
        return;
    }
    case Value::Type::Dictionary: {
        const Dictionary& d = v.asDictionary();
        out += '{';
        bool first = true;
        // The dictionary iterates in key order, so equal dictionaries give the same text whatever
        // order their members were set in.
        for (const auto& [key, item] : d) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            writeString(out, key);
            out += pretty ? ": " : ":";
            writeValue(out, item, pretty, depth + 1);
        }
        if (!d.empty()) newline(depth);
        out += '}';
        return;
    }
    }
}

} // namespace

std::optional<Value> Json::parse(std::string_view text, std::string* error) {
    // Clearing is needed because Reader::fail writes only into an empty string; an old message
    // from an earlier parse would otherwise hide the new one.
    if (error) error->clear();
    return Reader(text, error).document();
}

std::string Json::write(const Value& value, bool pretty) {
    std::string out;
    writeValue(out, value, pretty, 0);
    return out;
}

} // namespace lv
