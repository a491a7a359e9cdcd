/*
 * Loads the whole template into memory, fills in its markers in one pass from left to right and
 * hands the finished page to the response's entity. The content type is set only when the file's
 * extension yields one.
 */
#include "platform/webserver/HTTPTemplateResponse.h"

#include <fstream>
#include <sstream>

#include "platform/webserver/HTTPFileResponse.h"

std::string HTTPTemplateResponse::replaceMarkers(const std::string& text, const std::string& separator,
                                                 const std::map<std::string, std::string>& replacements) {
    // An empty separator would match at every position without moving pos forward, so the loop
    // below would never end.
    if (separator.empty()) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        std::size_t open = text.find(separator, pos);
        if (open == std::string::npos) break;
        std::size_t keyStart = open + separator.size();
        std::size_t close = text.find(separator, keyStart);
        if (close == std::string::npos) break;
        auto it = replacements.find(text.substr(keyStart, close - keyStart));
        if (it == replacements.end()) {
            // Not a marker we know: keep the first separator and look for a
            // marker starting at the second.
            out.append(text, pos, keyStart - pos);
            // In "5%% of %%KEY%%" the key " of " is unknown, so the pair before KEY is tried next
            // as an opening and KEY is still replaced.
            pos = keyStart;
            continue;
        }
        out.append(text, pos, open - pos);
        out += it->second;
        // The search goes on behind the marker in the source text, so a marker inside an inserted
        // value is not expanded.
        pos = close + separator.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

NPT_Result HTTPTemplateResponse::setupResponse(const NPT_HttpRequest&, NPT_HttpResponse& response) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return NPT_ERROR_NO_SUCH_ITEM;
    std::ostringstream text;
    text << in.rdbuf();
    std::string page = replaceMarkers(text.str(), separator_, replacements_);
    response.GetEntity()->SetInputStream(page.data(), static_cast<NPT_Size>(page.size()));
    std::string type = HTTPFileResponse::contentTypeForExtension(HTTPFileResponse::lowerExtension(path_));
    if (!type.empty()) response.GetHeaders().SetHeader(NPT_HTTP_HEADER_CONTENT_TYPE, (type + "; charset=utf-8").c_str());
    return NPT_SUCCESS;
}
