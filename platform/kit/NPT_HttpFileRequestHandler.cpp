/*
 * Turns a Range value and a body size into an inclusive span of bytes, and prepares a response
 * that sends that span. ParseRange only computes and reports one of three outcomes;
 * SetupResponseBody maps them to a 206, 416 or 400 answer. The stream is moved to the start of the
 * span before the response is changed, so a failed seek leaves the response as it was.
 */
#include "platform/kit/NPT_HttpFileRequestHandler.h"

#include "platform/kit/NPT_Http.h"
#include "platform/kit/NPT_StringView.h"


#include <charconv>
#include <string_view>
#include <strings.h>

namespace {

std::string_view Trim(std::string_view s) { return NPT_StringView::Trim(s, " \t"); }

// Accepts digits only, with no sign, after trimming blanks. Leading zeros count towards the 19
// digits. On failure `value` may hold the digits read so far.
bool ParseDecimal(std::string_view s, NPT_UInt64& value)
{
    s = Trim(s);
    if (s.empty() || s.size() > 19) return false;  // 19 digits always fit
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + NPT_UInt64(c - '0');
    }
    return true;
}

} // namespace

// `first` and `last` are written only when the answer is RANGE_OK.
NPT_HttpFileRequestHandler::RangeResult NPT_HttpFileRequestHandler::ParseRange(const char* range_value,
                                                                               NPT_LargeSize size,
                                                                               NPT_Position& first,
                                                                               NPT_Position& last)
{
    if (!range_value) return RANGE_MALFORMED;
    std::string_view value = Trim(range_value);
    if (value.size() < 6 || strncasecmp(value.data(), "bytes=", 6) != 0) return RANGE_MALFORMED;
    value.remove_prefix(6);
    if (value.find(',') != std::string_view::npos) return RANGE_MALFORMED;
    auto dash = value.find('-');
    if (dash == std::string_view::npos) return RANGE_MALFORMED;
    auto a = Trim(value.substr(0, dash)), b = Trim(value.substr(dash + 1));
    NPT_UInt64 start = 0, end = 0;
    if (a.empty()) {  // suffix: the last N bytes
        if (!ParseDecimal(b, end)) return RANGE_MALFORMED;
        // Besides refusing "bytes=-0", this keeps size - 1 below from wrapping round for an empty
        // body.
        if (end == 0 || size == 0) return RANGE_UNSATISFIABLE;
        // Over 1000 bytes, "bytes=-200" gives 800 to 999, and "bytes=-5000" asks for more than
        // there is and gives 0 to 999.
        first = size > end ? size - end : 0;
        last = size - 1;
        return RANGE_OK;
    }
    if (!ParseDecimal(a, start)) return RANGE_MALFORMED;
    if (b.empty()) {
        // An open end becomes the largest value, and the clipping below brings it down to the last
        // byte.
        end = UINT64_MAX;
    } else {
        if (!ParseDecimal(b, end)) return RANGE_MALFORMED;
        if (start > end) return RANGE_MALFORMED;
    }
    // Also catches size 0, since any start is then too large, so size - 1 cannot wrap below.
    if (start >= size) return RANGE_UNSATISFIABLE;
    first = start;
    // Over 1000 bytes, "bytes=900-2000" becomes 900 to 999.
    last = end < size - 1 ? end : size - 1;
    return RANGE_OK;
}

NPT_Result NPT_HttpFileRequestHandler::SetupResponseBody(NPT_HttpResponse& response, NPT_InputStreamReference& stream,
                                                         const char* range_value)
{
    if (stream.IsNull()) return NPT_ERROR_INVALID_PARAMETERS;
    NPT_HttpEntity* entity = response.GetEntity();
    NPT_LargeSize size = 0;
    bool known = NPT_SUCCEEDED(stream->GetSize(size)) && size != 0 && size != UINT64_MAX;

    if (!range_value || !*range_value || !known) {
        // Without a range, or over a stream whose end nobody knows (a range
        // needs the total for Content-Range), the body is the whole stream.
        entity->SetInputStream(stream);
        if (!known) entity->SetContentLength(NPT_HttpEntity::UNKNOWN_LENGTH);
        return NPT_SUCCESS;
    }

    NPT_Position first = 0, last = 0;
    // Bad ranges return NPT_SUCCESS as well, because the response then holds a complete error
    // answer that is ready to send.
    switch (ParseRange(range_value, size, first, last)) {
    case RANGE_MALFORMED:
        response.SetStatus(400, "Bad Request");
        entity->Clear();
        return NPT_SUCCESS;
    case RANGE_UNSATISFIABLE:
        response.SetStatus(416, "Requested Range Not Satisfiable");
        response.GetHeaders().SetHeader(NPT_HTTP_HEADER_CONTENT_RANGE,
                                        NPT_String::Format("bytes */%llu", (unsigned long long)size));
        entity->Clear();
        return NPT_SUCCESS;
    case RANGE_OK:
        break;
    }
    NPT_Result result = stream->Seek(first);
    if (NPT_FAILED(result)) return result;
    response.SetStatus(206, "Partial Content");
    // Written without printf: this is every range request's header. Three
    // numbers of at most 20 digits each and their marks fit the text.
    char text[80] = "bytes ";
    char* at = text + 6;
    char* const end = text + sizeof text;
    auto number = [&](NPT_LargeSize n, char after) {
        // Stopping at end - 1 keeps one byte free for the mark that may follow. A span of 900 to
        // 999 out of 1000 yields "bytes 900-999/1000".
        at = std::to_chars(at, end - 1, static_cast<unsigned long long>(n)).ptr;
        if (after) *at++ = after;
    };
    number(first, '-');
    number(last, '/');
    number(size, 0);
    response.GetHeaders().SetHeader(NPT_HTTP_HEADER_CONTENT_RANGE, NPT_String(text, static_cast<NPT_Size>(at - text)));
    entity->SetInputStream(stream);
    // Both ends are inclusive, hence the one added: 999 - 900 + 1 is 100 bytes.
    entity->SetContentLength(last - first + 1);
    return NPT_SUCCESS;
}
