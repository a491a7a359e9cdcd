/*
 * Fills a kit response from bytes in memory: status, body, the headers added by setHeader, and
 * last the one header derived from fileName, if there is one.
 */
#include "platform/webserver/HTTPDataResponse.h"

#include "platform/webserver/HTTPFileResponse.h"

// The comparison is case-sensitive, so the extension must come in lower case.
std::string HTTPDataResponse::contentTypeForExtension(const std::string& extension) {
    if (extension == "jpg") return "image/jpeg";
    if (extension == "png") return "image/png";
    if (extension == "gif") return "image/gif";
    if (extension == "mov") return "video/quicktime";
    if (extension == "mp4") return "video/mp4";
    if (extension == "mp3") return "audio/mpeg";
    if (extension == "aac" || extension == "m4a") return "audio/aac";
    return {};
}

NPT_Result HTTPDataResponse::setupResponse(const NPT_HttpRequest&, NPT_HttpResponse& response) {
    // The server hands over a response that already says 200, so only another status has to be
    // set.
    if (status != 200) response.SetStatus(status);
    response.GetEntity()->SetInputStream(data_.data(), static_cast<NPT_Size>(data_.size()));
    for (const auto& [name, value] : headers_) response.GetHeaders().SetHeader(name.c_str(), value.c_str());
    if (forDownload) {
        response.GetHeaders().SetHeader("Content-Disposition",
                                        HTTPFileResponse::attachmentDisposition(fileName).c_str());
    } else if (!fileName.empty()) {
        // "Clip.MP4" is lowered to "mp4" and goes out as video/mp4; an extension outside the table
        // adds no Content-Type.
        std::string type = contentTypeForExtension(HTTPFileResponse::lowerExtension(fileName));
        if (!type.empty()) response.GetHeaders().SetHeader(NPT_HTTP_HEADER_CONTENT_TYPE, type.c_str());
    }
    return NPT_SUCCESS;
}
