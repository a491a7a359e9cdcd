#pragma once
// SSDP datagrams: M-SEARCH requests, NOTIFY announcements and search
// responses. Parsing is bounded: a datagram over MAX_SIZE bytes, with more
// than MAX_HEADERS headers, a header line over MAX_LINE bytes, a NUL byte or
// a line that is not "name: value" is refused as a whole.
#include "platform/kit/NPT_Http.h"
#include "platform/kit/NPT_Time.h"

constexpr const char* PLT_SSDP_MULTICAST_ADDRESS = "239.255.255.250";
constexpr NPT_UInt16 PLT_SSDP_PORT = 1900;

class PLT_SsdpMessage {
public:
    static constexpr std::size_t MAX_SIZE = 8192;
    static constexpr std::size_t MAX_HEADERS = 40;
    static constexpr std::size_t MAX_LINE = 1024;

    enum Kind { SEARCH, NOTIFY, RESPONSE };

    // NPT_ERROR_INVALID_SYNTAX for anything that is not a well-formed SSDP message.
    static NPT_Result Parse(const char* data, std::size_t size, PLT_SsdpMessage& message);

    Kind GetKind() const { return kind_; }
    NPT_HttpStatusCode GetStatusCode() const { return status_; }
    const NPT_HttpHeaders& GetHeaders() const { return headers_; }
    NPT_HttpHeaders& GetHeaders() { return headers_; }
    // The value of a header, empty when absent.
    NPT_String Get(const char* name) const;

    // "uuid:X" or "uuid:X::type" of the USN header to "X"; empty when the USN has no uuid.
    NPT_String GetUUID() const;
    // max-age of CACHE-CONTROL, clamped to [0, 1 day]; NPT_ERROR_NO_SUCH_ITEM when absent.
    NPT_Result GetMaxAge(NPT_TimeStamp& lease) const;
    // MX of a search, capped at 5 s; NPT_ERROR_NO_SUCH_ITEM when absent,
    // NPT_ERROR_INVALID_SYNTAX when not a non-negative integer.
    NPT_Result GetMX(NPT_Cardinal& mx) const;

    // Text of an M-SEARCH request.
    static NPT_String FormatSearch(const char* target, NPT_Cardinal mx);
    // Text of a NOTIFY; `location` and `max_age` are used for ssdp:alive only.
    static NPT_String FormatNotify(const char* nt, const char* usn, bool alive, const char* location,
                                   NPT_TimeStamp max_age);
    // Text of a search response.
    static NPT_String FormatResponse(const char* st, const char* usn, const char* location, NPT_TimeStamp max_age);

private:
    Kind kind_ = NOTIFY;
    NPT_HttpStatusCode status_ = 0;
    NPT_HttpHeaders headers_;
};
