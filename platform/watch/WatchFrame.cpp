/*
 * Turns dictionaries into length-prefixed XML frames and checks received bodies before they are
 * used. Both directions apply the same limit for the kind, so a frame too long to be accepted is
 * not written either.
 */
#include "platform/watch/WatchFrame.h"

#include "platform/foundation/PropertyList.h"

namespace lv::watch {

namespace {
std::uint32_t limitFor(std::string_view kind) {
    return kind == kFile ? kMaxFileFrameLength : kMaxFrameLength;
}
} // namespace

bool isKnownKind(std::string_view kind) {
    for (std::string_view k : {kHello, kMessage, kReply, kData, kFile, kContext, kEvent})
        if (kind == k) return true;
    return false;
}

std::optional<std::string> encodeFrame(const Dictionary& frame) {
    std::optional<std::string> body = PropertyList::writeXML(Value(frame));
    // Checked before the size is narrowed to 32 bits; both limits fit, so the cast loses nothing.
    if (!body || body->size() > limitFor(frame.stringForKey("kind"))) return std::nullopt;
    const auto n = static_cast<std::uint32_t>(body->size());
    std::string out;
    out.reserve(kHeaderLength + body->size());
    // Highest byte first: a body of 300 bytes gets the header 00 00 01 2C.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xff));
    out += *body;
    return out;
}

std::uint32_t frameLength(const std::uint8_t* header) {
    // Each byte is widened before the shift, since a first byte of 0x80 or more would overflow a
    // signed int. 00 00 01 2C gives 256 + 44 = 300.
    return (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) | (std::uint32_t(header[2]) << 8) |
           std::uint32_t(header[3]);
}

std::optional<Dictionary> decodeFrame(std::string_view body, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<Dictionary> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    std::string why;
    std::optional<Value> value = PropertyList::read(body, &why);
    if (!value) return fail("no property list: " + why);
    if (!value->isDictionary()) return fail("the property list is not a dictionary");
    const std::string& kind = value->asDictionary().stringForKey("kind");
    if (!isKnownKind(kind)) return fail("unknown kind \"" + kind + "\"");
    // The limit depends on the kind, which is known only once the body has been parsed.
    if (body.size() > limitFor(kind)) return fail("a " + kind + " frame of " + std::to_string(body.size()) + " bytes");
    return value->asDictionary();
}

} // namespace lv::watch
