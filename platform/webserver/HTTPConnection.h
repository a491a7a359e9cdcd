#pragma once
// One TCP connection of the embeddable web server. The server makes one
// object of its connection class per connection and asks it, for each
// request: which methods it supports, whether the path needs a password
// (digest authentication: realm, password of a user), then hands it the
// request body in pieces as they arrive, and asks it for the response.
//
// Threads: every call for one connection runs on that connection's thread,
// one request after the other; connections run in parallel.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/kit/NPT_Http.h"
#include "platform/webserver/HTTPResponse.h"

class HTTPServer;

class HTTPConnection {
public:
    explicit HTTPConnection(HTTPServer& server) : server_(server) {}
    virtual ~HTTPConnection() = default;
    HTTPConnection(const HTTPConnection&) = delete;
    HTTPConnection& operator=(const HTTPConnection&) = delete;

    // Largest body piece handed to processBodyData.
    static constexpr std::size_t kMaxBodyPiece = 256 * 1024;

    // GET and HEAD on every path. Other methods are answered 405.
    virtual bool supportsMethod(const std::string& method, const std::string& path);
    // No password anywhere.
    virtual bool isPasswordProtected(const std::string& path);
    virtual std::string realm();
    // The password `user` must give; nullopt refuses the user.
    virtual std::optional<std::string> passwordForUser(const std::string& user);

    // The answer to `method` on `uri` (the request target as sent: path and
    // query, still percent-encoded). The default serves the document root's
    // file (a folder's "index.html"); null is answered 404.
    virtual std::unique_ptr<HTTPResponse> httpResponseForMethod(const std::string& method, const std::string& uri);

    // The request body: it begins (with the announced length, 0 when the body
    // is chunked), pieces of at most kMaxBodyPiece bytes arrive, it ends.
    // When the connection drops before the end, bodyDidAbort is called
    // instead of finishBody.
    virtual void prepareForBodyWithSize(std::uint64_t contentLength);
    virtual void processBodyData(std::string_view piece);
    virtual void finishBody();
    virtual void bodyDidAbort();

    // The request being handled: method, URL (path, query), headers.
    const NPT_HttpRequest& request() const { return request_; }
    // Called by the server when a request's headers have arrived (tests
    // call it to hand a connection a request of their own).
    void beginRequest(NPT_HttpRequest request, NPT_HttpRequestContext context) {
        request_ = std::move(request);
        context_ = std::move(context);
    }
    const NPT_HttpRequestContext& requestContext() const { return context_; }
    HTTPServer& server() const { return server_; }

    // The file of the document root a URI names: the query dropped, percent
    // escapes decoded, "." and ".." resolved; nullopt when it leaves the root.
    std::optional<std::string> filePathForURI(const std::string& uri) const;
    // `relative` joined to `root` with "." and ".." resolved on the text
    // (links are not followed); nullopt when it leaves the root or holds a NUL.
    static std::optional<std::string> joinInsideRoot(const std::string& root, const std::string& relative);

private:
    HTTPServer& server_;
    NPT_HttpRequest request_;
    NPT_HttpRequestContext context_;
};
