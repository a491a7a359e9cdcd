/*
 * Serves a file as a stream and decides from its name which headers go with it. setupResponse
 * first checks and opens the file, lets the kit set up the body or range, and then takes one of
 * three ways: a client's file, a forced download, or an asset of the pages. The static helpers for
 * extensions, types and escaping work on text alone and never touch the disk.
 */
#include "platform/webserver/HTTPFileResponse.h"

#include "platform/kit/NPT_File.h"
#include "platform/kit/NPT_HttpFileRequestHandler.h"
#include "platform/kit/NPT_Url.h"
#include "platform/kit/PLT_MimeType.h"

std::string HTTPFileResponse::contentTypeForExtension(const std::string& extension) {
    if (extension == "css") return "text/css";
    if (extension == "js") return "text/javascript";
    if (extension == "html") return "text/html";
    if (extension == "jpg") return "image/jpeg";
    if (extension == "png") return "image/png";
    if (extension == "gif") return "image/gif";
    if (extension == "swf") return "application/x-shockwave-flash";
    return {};
}

// The types listed here win over the kit's general table, which is asked only for the remaining
// extensions.
std::string HTTPFileResponse::clientContentType(const std::string& name) {
    std::string ext = lowerExtension(name);
    if (ext == "svg" || ext == "svgz") return "image/svg+xml";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "xhtml" || ext == "xht") return "application/xhtml+xml";
    if (ext == "css") return "text/css";
    return PLT_MimeType::GetMimeTypeFromExtension(ext, nullptr);
}

// Either the name or the type is enough. "a.svg" matches the list by its extension, and an
// unlisted extension still counts when its type contains "html", "xml" or "javascript".
bool HTTPFileResponse::rendersInBrowser(const std::string& name, const std::string& contentType) {
    static const char* const kRendered[] = {"html", "htm", "shtml", "xhtml", "xht", "svg", "svgz", "xml",
                                            "xsl",  "xslt", "js",   "mjs",   "rss", "atom", "mht",  "mhtml"};
    std::string ext = lowerExtension(name);
    for (const char* e : kRendered)
        if (ext == e) return true;
    return contentType.find("html") != std::string::npos || contentType.find("xml") != std::string::npos ||
           contentType.find("javascript") != std::string::npos;
}

std::string HTTPFileResponse::lowerExtension(const std::string& name) {
    // Only the last component is searched, so the dot in "/site.old/readme" does not count as the
    // start of an extension.
    std::string last = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    auto dot = last.find_last_of('.');
    // A leading dot marks a hidden file and not an extension: ".css" gives an empty result.
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = last.substr(dot + 1);
    // Only ASCII letters change, whatever the locale; bytes of UTF-8 sequences stay as they are.
    for (char& ch : ext)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return ext;
}

std::string HTTPFileResponse::percentEscape(std::string_view text, bool keepSlash) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: a negative char would give a negative index into hex. The UTF-8
    // bytes C3 A9 become "%C3%A9".
    for (unsigned char ch : text) {
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
            ch == '.' || ch == '_' || ch == '~' || (keepSlash && ch == '/')) {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

std::string HTTPFileResponse::attachmentDisposition(const std::string& name) {
    return "attachment; filename=" + percentEscape(name, false);
}

NPT_Result HTTPFileResponse::setupResponse(const NPT_HttpRequest& request, NPT_HttpResponse& response) {
    NPT_FileInfo info;
    // Folders and other non-regular files end here as well, with the result that the server
    // answers as 404.
    if (NPT_FAILED(NPT_File::GetInfo(path_.c_str(), info)) || info.m_Type != NPT_FileInfo::FILE_TYPE_REGULAR)
        return NPT_ERROR_NO_SUCH_ITEM;
    NPT_InputStreamReference stream;
    if (NPT_FAILED(NPT_File::OpenInputStream(path_.c_str(), stream))) return NPT_ERROR_NO_SUCH_ITEM;
    // Without a Range header the kit gets null. Its failures return before any header is added
    // below.
    const NPT_String* range = request.GetHeaders().GetHeaderValue(NPT_HTTP_HEADER_RANGE);
    NPT_Result result =
        NPT_HttpFileRequestHandler::SetupResponseBody(response, stream, range ? range->GetChars() : nullptr);
    if (NPT_FAILED(result)) return result;
    response.GetHeaders().SetHeader(NPT_HTTP_HEADER_ACCEPT_RANGES, "bytes");
    // A client's file gets a Content-Type in every case. "photo.jpg" can be shown in place, while
    // "page.html" goes out as an attachment even without forDownload.
    if (fromClients) {
        auto slash = path_.find_last_of('/');
        std::string last = slash == std::string::npos ? path_ : path_.substr(slash + 1);
        std::string type = clientContentType(last);
        response.GetHeaders().SetHeader(NPT_HTTP_HEADER_CONTENT_TYPE, type.c_str());
        response.GetHeaders().SetHeader("X-Content-Type-Options", "nosniff");
        if (forDownload || rendersInBrowser(last, type))
            response.GetHeaders().SetHeader("Content-Disposition", attachmentDisposition(last).c_str());
    } else if (forDownload) {
        auto slash = path_.find_last_of('/');
        std::string last = slash == std::string::npos ? path_ : path_.substr(slash + 1);
        response.GetHeaders().SetHeader("Content-Disposition", attachmentDisposition(last).c_str());
    } else {
        // An extension outside the assets' table leaves the Content-Type unset here.
        std::string type = contentTypeForExtension(lowerExtension(path_));
        if (!type.empty()) response.GetHeaders().SetHeader(NPT_HTTP_HEADER_CONTENT_TYPE, type.c_str());
    }
    return NPT_SUCCESS;
}
