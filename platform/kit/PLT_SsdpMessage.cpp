/*
 * Parses SSDP datagrams into a start line kind and a header list, offers typed readers for single
 * headers, and formats outgoing searches, announcements and search answers. Parse checks syntax
 * and limits only; the meaning of a header is checked when GetUUID, GetMaxAge or GetMX reads it.
 * The formatters build their text directly and do not go through a parsed message.
 */
#include "platform/kit/PLT_SsdpMessage.h"

#include <cstring>

#include "platform/kit/PLT_Constants.h"

namespace {

// Refuses spaces, control characters, anything outside ASCII, and the colon that separates name
// from value.
bool validName(const NPT_String& name) {
    if (name.IsEmpty()) return false;
    for (NPT_Ordinal i = 0; i < name.GetLength(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c <= 0x20 || c >= 0x7F || c == ':') return false;
    }
    return true;
}

} // namespace

NPT_Result PLT_SsdpMessage::Parse(const char* data, std::size_t size, PLT_SsdpMessage& message) {
    if (!data || size == 0 || size > MAX_SIZE) return NPT_ERROR_INVALID_SYNTAX;
    if (std::memchr(data, '\0', size)) return NPT_ERROR_INVALID_SYNTAX;
    // Filled on the side and moved out at the end, so a refused datagram leaves the caller's
    // message as it was.
    PLT_SsdpMessage m;
    std::size_t pos = 0;
    bool first = true;
    std::size_t count = 0;
    while (pos < size) {
        const char* nl = static_cast<const char*>(std::memchr(data + pos, '\n', size - pos));
        std::size_t end = nl ? static_cast<std::size_t>(nl - data) : size;
        std::size_t lineEnd = end;
        // Lines may end in CR LF or in a bare LF, and the last one may lack an ending altogether.
        if (lineEnd > pos && data[lineEnd - 1] == '\r') --lineEnd;
        if (lineEnd - pos > MAX_LINE) return NPT_ERROR_INVALID_SYNTAX;
        NPT_String line(data + pos, static_cast<NPT_Size>(lineEnd - pos));
        // After an unterminated last line this is size + 1, which still ends the loop.
        pos = end + 1;
        if (first) {
            first = false;
            if (line == "M-SEARCH * HTTP/1.1") {
                m.kind_ = SEARCH;
            } else if (line == "NOTIFY * HTTP/1.1") {
                m.kind_ = NOTIFY;
            } else if (line.StartsWith("HTTP/1.1 ") || line.StartsWith("HTTP/1.0 ")) {
                m.kind_ = RESPONSE;
                // "HTTP/1.1 " is 9 characters, so in "HTTP/1.1 200 OK" the code sits at 9 to 11.
                // Position 12 must then be a space or the end of the line, which refuses "2000".
                NPT_String code = line.SubString(9, 3);
                unsigned int status = 0;
                if (NPT_FAILED(code.ToInteger(status, false)) || status < 100 || status > 599)
                    return NPT_ERROR_INVALID_SYNTAX;
                if (line.GetLength() > 12 && line[12] != ' ') return NPT_ERROR_INVALID_SYNTAX;
                m.status_ = status;
            } else {
                return NPT_ERROR_INVALID_SYNTAX;
            }
            continue;
        }
        if (line.IsEmpty()) break;  // end of headers; SSDP carries no body
        int colon = line.Find(':');
        // Covers a line without a colon as well as one that starts with it and so has no name.
        if (colon <= 0) return NPT_ERROR_INVALID_SYNTAX;
        NPT_String name = line.Left(static_cast<NPT_Size>(colon));
        NPT_String value = line.SubString(static_cast<NPT_Ordinal>(colon) + 1);
        // Only the right side is trimmed: a line that begins with a space or tab keeps it, and
        // validName then refuses it, so folded headers are not accepted.
        name.TrimRight(" \t");
        value.Trim(" \t");
        if (!validName(name)) return NPT_ERROR_INVALID_SYNTAX;
        if (++count > MAX_HEADERS) return NPT_ERROR_INVALID_SYNTAX;
        m.headers_.AddHeader(name, value);
    }
    if (first) return NPT_ERROR_INVALID_SYNTAX;
    message = std::move(m);
    return NPT_SUCCESS;
}

// An absent header and an empty one look the same here; GetMX asks the header list itself because
// it has to tell them apart.
NPT_String PLT_SsdpMessage::Get(const char* name) const {
    const NPT_String* v = headers_.GetHeaderValue(name);
    return v ? *v : NPT_String();
}

// "uuid:1234::upnp:rootdevice" gives "1234"; without "::" everything after the prefix is taken. An
// empty result means no usable UUID, including one longer than 128 characters.
NPT_String PLT_SsdpMessage::GetUUID() const {
    NPT_String usn = Get("USN");
    if (!usn.StartsWith("uuid:", true)) return NPT_String();
    NPT_String rest = usn.SubString(5);
    int sep = rest.Find("::");
    NPT_String uuid = sep >= 0 ? rest.Left(static_cast<NPT_Size>(sep)) : rest;
    uuid.Trim();
    if (uuid.GetLength() > 128) return NPT_String();
    return uuid;
}

// Only the first max-age directive counts, and lease is written only on success.
NPT_Result PLT_SsdpMessage::GetMaxAge(NPT_TimeStamp& lease) const {
    NPT_String cc = Get("CACHE-CONTROL");
    if (cc.IsEmpty()) return NPT_ERROR_NO_SUCH_ITEM;
    for (NPT_String part : cc.Split(",")) {
        part.Trim();
        if (!part.StartsWith("max-age", true)) continue;
        int eq = part.Find('=');
        if (eq < 0) return NPT_ERROR_INVALID_SYNTAX;
        NPT_String value = part.SubString(static_cast<NPT_Ordinal>(eq) + 1);
        value.Trim(" \t\"");
        long long v = 0;
        if (NPT_FAILED(value.ToInteger(v)) || v < 0) return NPT_ERROR_INVALID_SYNTAX;
        // Caps the lease at one day: "max-age=90000" gives 86400 seconds.
        if (v > 86400) v = 86400;
        lease = NPT_TimeStamp::FromSeconds(v);
        return NPT_SUCCESS;
    }
    return NPT_ERROR_NO_SUCH_ITEM;
}

NPT_Result PLT_SsdpMessage::GetMX(NPT_Cardinal& mx) const {
    const NPT_String* v = headers_.GetHeaderValue("MX");
    if (!v) return NPT_ERROR_NO_SUCH_ITEM;
    long long n = 0;
    if (NPT_FAILED(v->ToInteger(n)) || n < 0) return NPT_ERROR_INVALID_SYNTAX;
    // Caps the wait at 5 seconds, so "MX: 120" gives 5; zero is let through.
    mx = static_cast<NPT_Cardinal>(n > 5 ? 5 : n);
    return NPT_SUCCESS;
}

NPT_String PLT_SsdpMessage::FormatSearch(const char* target, NPT_Cardinal mx) {
    return NPT_String::Format(
        "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: %u\r\nST: %s\r\n"
        "USER-AGENT: %s\r\n\r\n",
        mx, target, PLT_Constants::GetInstance().GetDefaultUserAgent().GetChars());
}

// A byebye uses neither location nor max_age. For an alive message location must be a valid
// string, as it is printed with %s.
NPT_String PLT_SsdpMessage::FormatNotify(const char* nt, const char* usn, bool alive, const char* location,
                                         NPT_TimeStamp max_age) {
    const char* server = PLT_Constants::GetInstance().GetDefaultUserAgent().GetChars();
    if (!alive)
        return NPT_String::Format(
            "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: %s\r\nNTS: ssdp:byebye\r\nSERVER: %s\r\n"
            "USN: %s\r\n\r\n",
            nt, server, usn);
    return NPT_String::Format(
        "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=%lld\r\nLOCATION: %s\r\n"
        "NT: %s\r\nNTS: ssdp:alive\r\nSERVER: %s\r\nUSN: %s\r\n\r\n",
        static_cast<long long>(max_age.ToSeconds()), location, nt, server, usn);
}

NPT_String PLT_SsdpMessage::FormatResponse(const char* st, const char* usn, const char* location,
                                           NPT_TimeStamp max_age) {
    // DATE is the moment of formatting, so an answer should be built when it is about to be sent
    // rather than kept for reuse.
    NPT_TimeStamp now;
    NPT_System::GetCurrentTimeStamp(now);
    NPT_String date = NPT_DateTime(now).ToString(NPT_DateTime::FORMAT_RFC_1123);
    return NPT_String::Format(
        "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=%lld\r\nDATE: %s\r\nEXT:\r\nLOCATION: %s\r\nSERVER: %s\r\n"
        "ST: %s\r\nUSN: %s\r\n\r\n",
        static_cast<long long>(max_age.ToSeconds()), date.GetChars(), location,
        PLT_Constants::GetInstance().GetDefaultUserAgent().GetChars(), st, usn);
}
