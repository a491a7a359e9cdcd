#pragma once
// A file from disk, streamed (never read whole), with one byte range of the
// request's "Range" header (206, 416 and 400 as the kit's file serving
// answers them). With `forDownload` the browser is told to save it under
// its own name; otherwise the extension gives the Content-Type of the web
// pages' assets. A missing or unreadable file, or a folder, answers 404.
#include <string>
#include <string_view>
#include <utility>

#include "platform/webserver/HTTPResponse.h"

class HTTPFileResponse : public HTTPResponse {
public:
    explicit HTTPFileResponse(std::string path) : path_(std::move(path)) {}

    bool forDownload = false;
    // The file came from a client (an upload), not from the pages: it goes
    // out with its own MIME type and "X-Content-Type-Options: nosniff", and
    // a type a browser would render (HTML, SVG, XML, JavaScript) as an
    // attachment, so that it never runs with the server's origin.
    bool fromClients = false;
    const std::string& filePath() const { return path_; }

    // "css", "js", "html", "jpg", "png", "gif", "swf"; empty for others.
    static std::string contentTypeForExtension(const std::string& extension);
    // The extension of a name's last component, lower-cased ("" without one).
    static std::string lowerExtension(const std::string& name);
    // The MIME type of a client's file by its extension ("application/octet-stream" when unknown).
    static std::string clientContentType(const std::string& name);
    // Whether a browser would render or run a file of this name and type in the page's origin.
    static bool rendersInBrowser(const std::string& name, const std::string& contentType);
    // "attachment; filename=" and the name percent-escaped as UTF-8, so that
    // no quote, separator or line break of a name reaches the header.
    static std::string attachmentDisposition(const std::string& name);
    // Every byte of `text` but unreserved characters (and "/" when
    // `keepSlash`) as a %XX escape.
    static std::string percentEscape(std::string_view text, bool keepSlash);

    NPT_Result setupResponse(const NPT_HttpRequest& request, NPT_HttpResponse& response) override;

private:
    std::string path_;
};
