#pragma once
// A text file of the document root whose markers are replaced: a marker is
// a key between two separators ("%%KEY%%" with the separator "%%"). A key
// the dictionary holds is replaced by its value as given (callers escape
// what they put in); any other marker stays as written. The page is read
// when the response is set up; a missing file answers 404.
#include <map>
#include <string>
#include <utility>

#include "platform/webserver/HTTPResponse.h"

class HTTPTemplateResponse : public HTTPResponse {
public:
    HTTPTemplateResponse(std::string path, std::string separator, std::map<std::string, std::string> replacements)
        : path_(std::move(path)), separator_(std::move(separator)), replacements_(std::move(replacements)) {}

    static std::string replaceMarkers(const std::string& text, const std::string& separator,
                                      const std::map<std::string, std::string>& replacements);

    const std::map<std::string, std::string>& replacements() const { return replacements_; }
    NPT_Result setupResponse(const NPT_HttpRequest& request, NPT_HttpResponse& response) override;

private:
    std::string path_;
    std::string separator_;
    std::map<std::string, std::string> replacements_;
};
