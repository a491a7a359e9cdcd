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
    const std::string& filePath() const { return path_; }

    // "css", "js", "html", "jpg", "png", "gif", "swf"; empty for others.
    static std::string contentTypeForExtension(const std::string& extension);
    // The extension of a name's last component, lower-cased ("" without one).
    static std::string lowerExtension(const std::string& name);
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
