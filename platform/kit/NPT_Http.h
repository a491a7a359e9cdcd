#pragma once
// HTTP messages as the kit's server and client exchange them: headers with
// case-insensitive names, a request, a response, and an entity (the body:
// bytes in memory or an input stream, with its length when known).
#include "platform/kit/NPT_InputStream.h"
#include "platform/kit/NPT_List.h"
#include "platform/kit/NPT_Network.h"
#include "platform/kit/NPT_String.h"
#include "platform/kit/NPT_Url.h"

constexpr const char* NPT_HTTP_PROTOCOL_1_0 = "HTTP/1.0";
constexpr const char* NPT_HTTP_PROTOCOL_1_1 = "HTTP/1.1";
constexpr const char* NPT_HTTP_METHOD_GET = "GET";
constexpr const char* NPT_HTTP_METHOD_HEAD = "HEAD";
constexpr const char* NPT_HTTP_METHOD_POST = "POST";

constexpr const char* NPT_HTTP_HEADER_HOST = "Host";
constexpr const char* NPT_HTTP_HEADER_CONNECTION = "Connection";
constexpr const char* NPT_HTTP_HEADER_USER_AGENT = "User-Agent";
constexpr const char* NPT_HTTP_HEADER_SERVER = "Server";
constexpr const char* NPT_HTTP_HEADER_CONTENT_LENGTH = "Content-Length";
constexpr const char* NPT_HTTP_HEADER_CONTENT_TYPE = "Content-Type";
constexpr const char* NPT_HTTP_HEADER_TRANSFER_ENCODING = "Transfer-Encoding";
constexpr const char* NPT_HTTP_HEADER_RANGE = "Range";
constexpr const char* NPT_HTTP_HEADER_CONTENT_RANGE = "Content-Range";
constexpr const char* NPT_HTTP_HEADER_ACCEPT_RANGES = "Accept-Ranges";
constexpr const char* NPT_HTTP_HEADER_LAST_MODIFIED = "Last-Modified";
constexpr const char* NPT_HTTP_HEADER_IF_MODIFIED_SINCE = "If-Modified-Since";
constexpr const char* NPT_HTTP_HEADER_DATE = "Date";

typedef unsigned int NPT_HttpStatusCode;

class NPT_HttpHeader {
public:
    NPT_HttpHeader(const char* name, const char* value) : name_(name), value_(value) {}
    const NPT_String& GetName() const { return name_; }
    const NPT_String& GetValue() const { return value_; }
    void SetValue(const char* value) { value_ = value; }

private:
    NPT_String name_;
    NPT_String value_;
};

class NPT_HttpHeaders {
public:
    // The first header of that name (any case), or null.
    NPT_HttpHeader* GetHeader(const char* name);
    const NPT_HttpHeader* GetHeader(const char* name) const;
    const NPT_String* GetHeaderValue(const char* name) const;
    // Replaces the value of the first header of that name (removing any
    // further ones), or adds the header at the end.
    NPT_Result SetHeader(const char* name, const char* value, bool replace = true);
    NPT_Result AddHeader(const char* name, const char* value);
    NPT_Result RemoveHeader(const char* name);
    const NPT_List<NPT_HttpHeader>& GetHeaders() const { return headers_; }
    void Clear() { headers_.Clear(); }

private:
    NPT_List<NPT_HttpHeader> headers_;
};

// A body. Either bytes held here or a stream owned through its reference
// (the stream lives until the response that carries it is done).
class NPT_HttpEntity {
public:
    // A body of unknown length goes out without Content-Length.
    static constexpr NPT_LargeSize UNKNOWN_LENGTH = ~static_cast<NPT_LargeSize>(0);

    // Takes the stream; the length comes from GetSize (0 or UINT64_MAX
    // meaning unknown) unless SetContentLength is called afterwards.
    NPT_Result SetInputStream(const NPT_InputStreamReference& stream);
    // A body held in memory; sets the length.
    NPT_Result SetInputStream(const NPT_String& data);
    NPT_Result SetInputStream(NPT_String&& data);
    NPT_Result SetInputStream(const void* data, NPT_Size size);
    NPT_InputStreamReference GetInputStream() const { return stream_; }
    bool HasStream() const { return !stream_.IsNull(); }
    // The bytes of an in-memory body (after SetInputStream(data), or a body a
    // client or server read into memory).
    const NPT_String& GetBody() const { return body_; }
    bool HasBody() const { return hasBody_; }
    // Moves an in-memory body out (for the server sending it); the entity
    // keeps its length and has no body afterwards.
    NPT_String TakeBody();
    NPT_Result Clear();

    void SetContentLength(NPT_LargeSize length) { length_ = length; }
    NPT_LargeSize GetContentLength() const { return length_; }
    bool ContentLengthIsKnown() const { return length_ != UNKNOWN_LENGTH; }
    void SetContentType(const char* type) { type_ = type; }
    const NPT_String& GetContentType() const { return type_; }

private:
    NPT_InputStreamReference stream_;
    NPT_String body_;
    bool hasBody_ = false;
    NPT_LargeSize length_ = 0;
    NPT_String type_;
};

class NPT_HttpMessage {
public:
    virtual ~NPT_HttpMessage() = default;
    NPT_HttpHeaders& GetHeaders() { return headers_; }
    const NPT_HttpHeaders& GetHeaders() const { return headers_; }
    NPT_HttpEntity* GetEntity() { return &entity_; }
    const NPT_HttpEntity* GetEntity() const { return &entity_; }
    const NPT_String& GetProtocol() const { return protocol_; }
    void SetProtocol(const char* protocol) { protocol_ = protocol; }

protected:
    NPT_HttpHeaders headers_;
    NPT_HttpEntity entity_;
    NPT_String protocol_ = NPT_HTTP_PROTOCOL_1_1;
};

class NPT_HttpRequest : public NPT_HttpMessage {
public:
    NPT_HttpRequest() = default;
    NPT_HttpRequest(const NPT_HttpUrl& url, const char* method, const char* protocol = NPT_HTTP_PROTOCOL_1_1)
        : url_(url), method_(method) {
        protocol_ = protocol;
    }
    const NPT_HttpUrl& GetUrl() const { return url_; }
    void SetUrl(const NPT_HttpUrl& url) { url_ = url; }
    const NPT_String& GetMethod() const { return method_; }
    void SetMethod(const char* method) { method_ = method; }

private:
    NPT_HttpUrl url_;
    NPT_String method_ = NPT_HTTP_METHOD_GET;
};

class NPT_HttpResponse : public NPT_HttpMessage {
public:
    NPT_HttpResponse(NPT_HttpStatusCode status = 200, const char* reason = "OK") : status_(status), reason_(reason) {}
    NPT_HttpStatusCode GetStatusCode() const { return status_; }
    const NPT_String& GetReasonPhrase() const { return reason_; }
    // The reason phrase is informational: the server library writes the
    // standard phrase of the code.
    void SetStatus(NPT_HttpStatusCode status, const char* reason = nullptr) {
        status_ = status;
        reason_ = reason ? reason : NPT_HttpResponse::GetStandardReasonPhrase(status);
    }
    static const char* GetStandardReasonPhrase(NPT_HttpStatusCode status);

private:
    NPT_HttpStatusCode status_;
    NPT_String reason_;
};

// Where a request came from and on which local address and port it arrived.
class NPT_HttpRequestContext {
public:
    NPT_HttpRequestContext() = default;
    NPT_HttpRequestContext(const NPT_SocketAddress& local, const NPT_SocketAddress& remote)
        : local_(local), remote_(remote) {}
    const NPT_SocketAddress& GetLocalAddress() const { return local_; }
    const NPT_SocketAddress& GetRemoteAddress() const { return remote_; }
    void SetLocalAddress(const NPT_SocketAddress& a) { local_ = a; }
    void SetRemoteAddress(const NPT_SocketAddress& a) { remote_ = a; }

private:
    NPT_SocketAddress local_;
    NPT_SocketAddress remote_;
};

// Answers requests for one path (or a path and everything below it). Runs on
// the server's connection threads, possibly on several at once.
class NPT_HttpRequestHandler {
public:
    virtual ~NPT_HttpRequestHandler() = default;
    // Fills `response` (status 200 and an empty body to begin with). A failure
    // result becomes the response status: NPT_ERROR_NO_SUCH_ITEM 404,
    // NPT_ERROR_PERMISSION_DENIED 403, anything else 500.
    virtual NPT_Result SetupResponse(NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                     NPT_HttpResponse& response) = 0;
};
