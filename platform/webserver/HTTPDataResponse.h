#pragma once
// Bytes held in memory. `fileName` names what the bytes are: with
// `forDownload` the browser is told to save them under that name
// ("Content-Disposition: attachment"), otherwise its extension gives the
// Content-Type of common media. Without a file name no header is added but
// those set with setHeader.
#include <string>
#include <utility>
#include <vector>

#include "platform/webserver/HTTPResponse.h"

class HTTPDataResponse : public HTTPResponse {
public:
    explicit HTTPDataResponse(std::string data) : data_(std::move(data)) {}

    std::string fileName;
    bool forDownload = false;
    unsigned int status = 200;

    void setHeader(std::string name, std::string value) { headers_.emplace_back(std::move(name), std::move(value)); }
    const std::string& data() const { return data_; }

    // The Content-Type of a lower-cased extension, or empty: "jpg", "png",
    // "gif", "mov", "mp4", "mp3", "aac" and "m4a".
    static std::string contentTypeForExtension(const std::string& extension);

    NPT_Result setupResponse(const NPT_HttpRequest& request, NPT_HttpResponse& response) override;

private:
    std::string data_;
    std::vector<std::pair<std::string, std::string>> headers_;
};
