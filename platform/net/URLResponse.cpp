/*
 * Derives the convenient fields of a response from its raw headers and final URL. A small
 * parameter reader serves both Content-Type and Content-Disposition. File names pass through a
 * chain of sources, and what each source offers is reduced to a single path component before it is
 * accepted. The url and headers must be filled in before the derivation runs.
 */
#include "platform/net/URLResponse.h"

#include <strings.h>

#include <cctype>
#include <charconv>

#include "platform/net/URL.h"

namespace lv {
namespace {

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative char values, which bytes above 0x7F can
    // be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    std::size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

std::string percentDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only a % followed by two hex digits is decoded, so "a%20b" gives "a b" while "%zz" and a
        // cut-off "%4" stay as they are.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The value of parameter `name` in a header value of "token; a=b; c="d"" form.
bool parameter(const std::string& value, const char* name, std::string& out) {
    std::size_t pos = 0;
    while (pos < value.size()) {
        std::size_t semi = value.find(';', pos);
        // A quoted value may hold ';': find the end of the quote first.
        std::size_t eq = value.find('=', pos);
        // A piece with no = before its semicolon, such as the leading "attachment", is a bare
        // token and is stepped over.
        if (eq != std::string::npos && (semi == std::string::npos || eq < semi)) {
            std::string key = lower(trim(value.substr(pos, eq - pos)));
            std::size_t v = eq + 1;
            while (v < value.size() && (value[v] == ' ' || value[v] == '\t')) ++v;
            std::string val;
            std::size_t end;
            if (v < value.size() && value[v] == '"') {
                end = v + 1;
                while (end < value.size() && value[end] != '"') {
                    // A backslash makes the next character literal, so an escaped quote does not
                    // end the value.
                    if (value[end] == '\\' && end + 1 < value.size()) ++end;
                    val.push_back(value[end]);
                    ++end;
                }
                // Continues from the closing quote, so semicolons inside the quotes do not split
                // the value and text after the quote is ignored.
                end = value.find(';', end);
            } else {
                end = value.find(';', v);
                val = trim(value.substr(v, end == std::string::npos ? std::string::npos : end - v));
            }
            // The key was lowered above, so name must be passed in lower case. The first match
            // wins.
            if (key == name) {
                out = val;
                return true;
            }
            pos = end == std::string::npos ? value.size() : end + 1;
        } else {
            pos = semi == std::string::npos ? value.size() : semi + 1;
        }
    }
    return false;
}

} // namespace

std::string URLResponse::dispositionFileName(const std::string& value) {
    std::string v;
    if (parameter(value, "filename*", v)) {
        // charset'language'percent-encoded
        std::size_t q1 = v.find('\'');
        std::size_t q2 = q1 == std::string::npos ? q1 : v.find('\'', q1 + 1);
        // UTF-8''a%20b.txt has its quotes at 5 and 6 and gives "a b.txt". With fewer than two
        // quotes, or an empty name, the plain filename parameter is tried.
        if (q2 != std::string::npos) {
            std::string name = percentDecode(v.substr(q2 + 1));
            if (!name.empty()) return name;
        }
    }
    if (parameter(value, "filename", v)) return v;
    return {};
}

std::string URLResponse::safeFileName(const std::string& name) {
    std::size_t cut = name.find_last_of("/\\");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    std::string out;
    for (char c : base)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out.push_back(c);
    // Trimmed after the control characters are gone, since removing them can expose blanks at the
    // ends.
    out = trim(out);
    if (out.size() > 255) {
        // Cut on a UTF-8 character boundary.
        std::size_t n = 255;
        while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
        // n was moved back while out[n], the first byte cut off, was a continuation byte. A
        // two-byte character at 254 and 255 therefore gives n = 254 and is dropped whole.
        out.resize(n);
    }
    if (out == "." || out == "..") return {};
    return out;
}

// Resets every field it derives, so it can run again after url or headers change.
void URLResponse::deriveFields() {
    expectedContentLength = -1;
    if (const std::string* len = headers.value("Content-Length")) {
        std::int64_t n = 0;
        auto [ptr, ec] = std::from_chars(len->data(), len->data() + len->size(), n);
        // The whole value must be a non-negative number; "12, 12" or an overflowing one leaves the
        // length at -1.
        if (ec == std::errc() && ptr == len->data() + len->size() && n >= 0) expectedContentLength = n;
    }
    MIMEType.clear();
    textEncodingName.clear();
    if (const std::string* type = headers.value("Content-Type")) {
        MIMEType = lower(trim(type->substr(0, type->find(';'))));
        std::string charset;
        if (parameter(*type, "charset", charset)) textEncodingName = lower(charset);
    }
    suggestedFilename.clear();
    if (const std::string* disp = headers.value("Content-Disposition"))
        suggestedFilename = safeFileName(dispositionFileName(*disp));
    // Also reached when the header's name was reduced to nothing. The URL's component is decoded
    // and may contain a backslash, so it goes through safeFileName as well.
    if (suggestedFilename.empty())
        if (auto u = URL::withString(url)) suggestedFilename = safeFileName(u->lastPathComponent());
    if (suggestedFilename.empty()) suggestedFilename = "Unknown";
}

} // namespace lv
