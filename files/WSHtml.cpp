/*
 * Converts text for use in HTML, as character references for content and percent escapes for link
 * paths.
 */
#include "files/WSHtml.h"

#include "platform/webserver/HTTPFileResponse.h"

std::string WSHtml::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Working byte by byte keeps UTF-8 intact, because the replaced characters are all ASCII.
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += ch;
        }
    }
    return out;
}

std::string WSHtml::encodePath(std::string_view path) { return HTTPFileResponse::percentEscape(path, true); }
