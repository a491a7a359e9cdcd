/*
 * Converts between bytes and base64 text. Both encode overloads feed one routine that turns three
 * bytes into four symbols and pads the tail. Decoding collects six bits per symbol and emits a
 * byte as soon as eight are there.
 */
#include "platform/foundation/Base64.h"

namespace lv {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int decodeChar(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string encodeBytes(const unsigned char* p, std::size_t n) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((n + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < n because n - 2 would wrap around for inputs shorter than two bytes.
    for (; i + 2 < n; i += 3) {
        unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left fills two symbols, the second with four zero bits: "M" (77) gives "TQ==".
    if (i + 1 == n) {
        unsigned v = p[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == n) {
        unsigned v = (p[i] << 16) | (p[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

} // namespace

std::string Base64::encode(const Data& data) { return encodeBytes(data.data(), data.size()); }

std::string Base64::encode(std::string_view bytes) {
    return encodeBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::optional<Data> Base64::decode(std::string_view text) {
    Data out;
    out.reserve(text.size() / 4 * 3);
    // Unsigned, so bits already emitted simply fall off the top as the shifts go on.
    unsigned acc = 0;
    int bits = 0;
    int quad = 0;  // symbols in the current group of four, padding included
    int padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            // Padding may stand only third or fourth in a group, so "=" and "A=" are refused.
            if (quad < 2) return std::nullopt;
            ++padding;
            if (++quad == 4) quad = 0;
            continue;
        }
        if (padding) return std::nullopt;  // data after padding
        int v = decodeChar(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // For "TQ", acc is 19 * 64 + 16 = 1232 with 12 bits held; shifting out the 4 spare
            // bits gives 77, "M".
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
        }
        if (++quad == 4) quad = 0;
    }
    if (quad == 1) return std::nullopt;  // a lone symbol carries no byte
    // Once padding has begun it must complete the group: "TQ=" is refused, while "TQ" with none at
    // all decodes to one byte.
    if (padding && quad != 0) return std::nullopt;
    return out;
}

} // namespace lv
