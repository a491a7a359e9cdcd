#pragma once
// The response of an HTTP request (NSHTTPURLResponse): the URL it came from
// after redirects, status, header fields, expected content length (-1 when
// unknown), MIME type and a suggested file name.
#include <cstdint>
#include <string>

#include "platform/net/HTTPHeaderFields.h"

namespace lv {

struct URLResponse {
    std::string url;
    int statusCode = 0;
    HTTPHeaderFields headers;
    std::int64_t expectedContentLength = -1;
    std::string MIMEType;          // lower case, without parameters; empty when not sent
    std::string textEncodingName;  // the charset parameter, lower case
    // One safe file-name component, never a path: Content-Disposition's file
    // name, else the URL's last path component, else "Unknown".
    std::string suggestedFilename;

    const std::string* valueForHTTPHeaderField(const std::string& field) const { return headers.value(field); }

    // Fills the derived fields (length, MIME type, file name) from url and headers.
    void deriveFields();

    // `name` reduced to one file-name component: the part after the last
    // slash or backslash, control characters dropped, at most 255 bytes,
    // "." and ".." refused. Empty when nothing usable remains.
    static std::string safeFileName(const std::string& name);
    // The file name of a Content-Disposition value (filename*= first), or "".
    static std::string dispositionFileName(const std::string& value);
};

} // namespace lv
