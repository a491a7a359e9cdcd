/*
 * Supplies a connection's default behaviour: GET and HEAD answered from the document root, no
 * password, and request bodies ignored. httpResponseForMethod turns the URI into a path through
 * filePathForURI and joinInsideRoot, then leaves opening the file to HTTPFileResponse.
 */
#include "platform/webserver/HTTPConnection.h"

#include <sys/stat.h>

#include <vector>

#include "platform/kit/NPT_Url.h"
#include "platform/webserver/HTTPFileResponse.h"
#include "platform/webserver/HTTPServer.h"

bool HTTPConnection::supportsMethod(const std::string& method, const std::string&) {
    return method == "GET" || method == "HEAD";
}

bool HTTPConnection::isPasswordProtected(const std::string&) { return false; }

std::string HTTPConnection::realm() { return "HTTPServer"; }

std::optional<std::string> HTTPConnection::passwordForUser(const std::string&) { return std::nullopt; }

void HTTPConnection::prepareForBodyWithSize(std::uint64_t) {}
void HTTPConnection::processBodyData(std::string_view) {}
void HTTPConnection::finishBody() {}
void HTTPConnection::bodyDidAbort() {}

std::optional<std::string> HTTPConnection::joinInsideRoot(const std::string& root, const std::string& relative) {
    // A NUL would end the path early in C calls such as stat, which would then see another path
    // than the one resolved here.
    if (relative.find('\0') != std::string::npos) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t pos = 0;
    for (;;) {
        std::size_t slash = relative.find('/', pos);
        std::string part = relative.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (part == "..") {
            // "a/../b" gives "b", while "a/../../b" finds nothing left to pop and is refused.
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    std::string out = root;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    for (const auto& p : parts) out += "/" + p;
    return out;
}

std::optional<std::string> HTTPConnection::filePathForURI(const std::string& uri) const {
    // The query is cut before decoding, so an escaped "%3F" stays part of the file name. Decoding
    // comes before the join, so "%2e%2e" is resolved as "..".
    std::string path = uri.substr(0, uri.find('?'));
    return joinInsideRoot(server_.documentRoot(), NPT_Uri::PercentDecode(path.c_str()).std());
}

std::unique_ptr<HTTPResponse> HTTPConnection::httpResponseForMethod(const std::string&, const std::string& uri) {
    auto path = filePathForURI(uri);
    if (!path) return nullptr;
    struct stat st {};
    // A missing file is not refused here; HTTPFileResponse reports it when the response is set up.
    if (::stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) *path += "/index.html";
    return std::make_unique<HTTPFileResponse>(*path);
}
