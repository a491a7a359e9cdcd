#include "platform/kit/NPT_MhdGlue.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <strings.h>

#include "platform/foundation/Log.h"
#include "platform/kit/NPT_FileInputStream.h"
#include "platform/kit/PLT_Constants.h"

namespace {

constexpr const char* kTag = "kit.http";
constexpr std::size_t kDefaultBlock = 64 * 1024;
constexpr std::size_t kLargestBlock = 1 << 20;
// A file body up to this size is read and sent with its header in one write
// (one segment): sent by descriptor, the header leaves alone first, a packet
// of its own that costs a small answer (a 1 KiB range) about as much again.
constexpr NPT_LargeSize kInlineFileBody = 16 * 1024;

// `length` bytes of `fd` from `offset` as a response, or null when they
// cannot all be read (the caller then sends by descriptor, which reports it).
MHD_Response* inlineFileBody(int fd, NPT_Position offset, NPT_LargeSize length) {
    auto* body = new std::string(static_cast<std::size_t>(length), '\0');
    std::size_t got = 0;
    while (got < body->size()) {
        ssize_t n = ::pread(fd, body->data() + got, body->size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    MHD_Response* r = nullptr;
    if (got == body->size())
        r = MHD_create_response_from_buffer_with_free_callback_cls(
            body->size(), body->data(), [](void* cls) { delete static_cast<std::string*>(cls); }, body);
    if (!r) delete body;
    return r;
}

// The body of a streamed response: owns the stream until libmicrohttpd frees the response.
struct StreamBody {
    NPT_InputStreamReference stream;
    bool lengthKnown;
    NPT_LargeSize remaining;
    // The connection's socket, for a stream that sends its bytes itself.
    int socket = -1;
};

ssize_t readStream(void* cls, uint64_t /*pos*/, char* buf, size_t max) {
    auto* body = static_cast<StreamBody*>(cls);
    if (body->lengthKnown && body->remaining == 0) return MHD_CONTENT_READER_END_OF_STREAM;
    if (body->socket >= 0) {
        // The head is out (the library sends it before asking for the body):
        // the stream puts the whole body on the socket, without copies through
        // this buffer, and the connection closes after it, as its head said.
        int off = 0;
        setsockopt(body->socket, IPPROTO_TCP, TCP_CORK, &off, sizeof off);  // each piece leaves as it is sent
        NPT_LargeSize sent = 0;
        NPT_Result r;
        try {
            r = body->stream->SendTo(body->socket, body->remaining, sent);
        } catch (...) {
            r = NPT_FAILURE;
        }
        if (NPT_FAILED(r) || (body->lengthKnown && sent < body->remaining))
            lv::Log::info(kTag, "body cut %llu bytes early (%d)", static_cast<unsigned long long>(body->remaining - sent), r);
        body->remaining = 0;
        return MHD_CONTENT_READER_END_WITH_ERROR;  // the library closes the connection
    }
    NPT_Size want = static_cast<NPT_Size>(std::min<std::size_t>(max, kLargestBlock));
    if (body->lengthKnown) want = static_cast<NPT_Size>(std::min<NPT_LargeSize>(want, body->remaining));
    NPT_Size got = 0;
    NPT_Result r;
    try {
        r = body->stream->Read(buf, want, &got);
    } catch (...) {
        r = NPT_FAILURE;
    }
    if (r == NPT_ERROR_EOS || (NPT_SUCCEEDED(r) && got == 0)) {
        if (body->lengthKnown) {
            // The stream ended before the announced length: the client must not
            // take a short body for a whole one, so the connection is cut.
            lv::Log::warning(kTag, "body stream ended %llu bytes early",
                             static_cast<unsigned long long>(body->remaining));
            return MHD_CONTENT_READER_END_WITH_ERROR;
        }
        return MHD_CONTENT_READER_END_OF_STREAM;
    }
    if (NPT_FAILED(r)) {
        lv::Log::warning(kTag, "body stream read failed: %d", r);
        return MHD_CONTENT_READER_END_WITH_ERROR;
    }
    if (body->lengthKnown) body->remaining -= got;
    return static_cast<ssize_t>(got);
}

void freeStream(void* cls) { delete static_cast<StreamBody*>(cls); }

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* headers = static_cast<NPT_HttpHeaders*>(cls);
    if (key && headers->GetHeaders().GetItemCount() < 200) headers->AddHeader(key, value ? value : "");
    return MHD_YES;
}

} // namespace

int NPT_MhdBindListen(const NPT_IpAddress& address, NPT_UInt16 port, NPT_UInt16& bound) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address.AsNetworkOrder();
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    bound = ntohs(sa.sin_port);
    return fd;
}

NPT_SocketAddress NPT_MhdToSocketAddress(const sockaddr* sa) {
    if (!sa || sa->sa_family != AF_INET) return NPT_SocketAddress();
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return NPT_SocketAddress(NPT_IpAddress::FromNetworkOrder(in->sin_addr.s_addr), ntohs(in->sin_port));
}

std::string NPT_MhdAddressText(const sockaddr* sa) {
    char text[INET6_ADDRSTRLEN] = {};
    if (!sa) return {};
    if (sa->sa_family == AF_INET) {
        // Written here: inet_ntop costs a connection more than its guard does.
        const auto* b = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
        char* at = text;
        for (int i = 0; i < 4; ++i) {
            unsigned int v = b[i];
            if (i) *at++ = '.';
            if (v >= 100) *at++ = char('0' + v / 100);
            if (v >= 10) *at++ = char('0' + v / 10 % 10);
            *at++ = char('0' + v % 10);
        }
        return std::string(text, at);
    }
    if (sa->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
    return text;
}

std::string NPT_MhdClientAddress(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info ? NPT_MhdAddressText(info->client_addr) : std::string();
}

NPT_SocketAddress NPT_MhdLocalAddress(MHD_Connection* c) {
    if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD)) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        if (getsockname(ci->connect_fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
            return NPT_MhdToSocketAddress(reinterpret_cast<sockaddr*>(&sa));
    }
    return NPT_SocketAddress();
}

NPT_HttpRequestContext NPT_MhdRequestContext(MHD_Connection* c, const NPT_SocketAddress& local) {
    NPT_HttpRequestContext context;
    if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
        context.SetRemoteAddress(NPT_MhdToSocketAddress(ci->client_addr));
    context.SetLocalAddress(local);
    return context;
}

NPT_HttpRequestContext NPT_MhdRequestContext(MHD_Connection* c) {
    return NPT_MhdRequestContext(c, NPT_MhdLocalAddress(c));
}

void NPT_MhdCollectHeaders(MHD_Connection* c, NPT_HttpHeaders& headers) {
    MHD_get_connection_values(c, MHD_HEADER_KIND, collectHeader, &headers);
}

bool NPT_MhdBuildRequest(MHD_Connection* c, const char* method, const char* version, std::string raw_target,
                         const NPT_HttpRequestContext& context, NPT_HttpRequest& request) {
    request.SetMethod(method);
    request.SetProtocol(version);
    NPT_MhdCollectHeaders(c, request.GetHeaders());
    // The absolute form ("GET http://host:port/path") names the same
    // resource as its path; the host part is ours whatever it says.
    if (raw_target.size() > 7 && strncasecmp(raw_target.c_str(), "http://", 7) == 0) {
        std::size_t slash = raw_target.find_first_of("/?", 7);
        raw_target = slash == std::string::npos ? std::string("/")
                     : raw_target[slash] == '?' ? "/" + raw_target.substr(slash)
                                                : raw_target.substr(slash);
    }
    if (raw_target.empty() || raw_target[0] != '/') return false;
    NPT_HttpUrl url(context.GetLocalAddress().GetIpAddress().ToString(), context.GetLocalAddress().GetPort(), "/");
    std::size_t q = raw_target.find('?');
    if (q != std::string::npos) {
        url.SetPath(raw_target.substr(0, q).c_str());
        url.SetQuery(raw_target.substr(q + 1).c_str());
    } else {
        url.SetPath(raw_target.c_str());
    }
    request.SetUrl(url);
    return true;
}

MHD_Result NPT_MhdQueueStatus(MHD_Connection* c, unsigned int status) {
    MHD_Response* r = MHD_create_response_from_buffer(0, const_cast<char*>(""), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(r, NPT_HTTP_HEADER_SERVER, PLT_Constants::GetInstance().GetDefaultUserAgent());
    MHD_Result ret = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return ret;
}

MHD_Result NPT_MhdQueueResponse(MHD_Connection* c, NPT_HttpResponse& response) {
    NPT_HttpEntity* entity = response.GetEntity();
    unsigned int status = response.GetStatusCode();
    bool noBody = status == 204 || status == 304 || (status >= 100 && status < 200);
    MHD_Response* r = nullptr;
    bool sendsItself = false, lengthKnown = true;
    if (noBody || (!entity->HasStream() && !entity->HasBody())) {
        r = MHD_create_response_from_buffer(0, const_cast<char*>(""), MHD_RESPMEM_PERSISTENT);
    } else if (entity->HasBody() && !entity->HasStream()) {
        // The library sends the body from our own buffer and frees it when
        // done, so a large answer (a Browse page) is not copied once more.
        auto* body = new std::string(std::move(entity->TakeBody().std()));
        r = MHD_create_response_from_buffer_with_free_callback_cls(
            body->size(), body->data(), [](void* cls) { delete static_cast<std::string*>(cls); }, body);
        if (!r) delete body;
    } else {
        NPT_LargeSize length = entity->GetContentLength();
        // 0 and UINT64_MAX from GetSize both mean "not known": such a body goes
        // out without Content-Length (chunked to HTTP/1.1 clients).
        bool known = entity->ContentLengthIsKnown() && length != 0;
        // A plain file goes to the library as its descriptor and range, so
        // the kernel sends it (sendfile) instead of copies through user space.
        NPT_InputStreamReference stream = entity->GetInputStream();
        auto* file = dynamic_cast<NPT_FileInputStream*>(stream.AsPointer());
        NPT_Position offset = 0;
        int fd = -1;
        if (known && file && NPT_SUCCEEDED(file->Tell(offset))) {
            if (length <= kInlineFileBody) r = inlineFileBody(file->GetDescriptor(), offset, length);
            if (!r) fd = ::dup(file->GetDescriptor());
        } else if (known && !stream.IsNull()) {
            fd = stream->GetFileRange(length, offset);  // bytes already in a file
            if (fd >= 0 && length <= kInlineFileBody && (r = inlineFileBody(fd, offset, length))) {
                ::close(fd);
                fd = -1;
            }
        }
        if (fd >= 0) {
            r = MHD_create_response_from_fd_at_offset64(length, fd, offset);
            if (!r) ::close(fd);
        }
        if (!r) {
            auto* body = new StreamBody{stream, known, known ? length : 0};
            if (!stream.IsNull() && stream->CanSendTo()) {
                if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD))
                    body->socket = ci->connect_fd;
                sendsItself = body->socket >= 0;
                lengthKnown = known;
                // A body without a length goes until the stream ends.
                if (sendsItself && !known) body->remaining = std::numeric_limits<NPT_LargeSize>::max();
            }
            std::size_t block = stream->GetPreferredReadSize();
            block = block == 0 ? kDefaultBlock : std::clamp<std::size_t>(block, 4096, kLargestBlock);
            r = MHD_create_response_from_callback(known ? length : MHD_SIZE_UNKNOWN, block, readStream, body,
                                                  freeStream);
            if (!r) delete body;
        }
    }
    if (!r) return NPT_MhdQueueStatus(c, MHD_HTTP_INTERNAL_SERVER_ERROR);
    for (const auto& h : response.GetHeaders().GetHeaders()) {
        const NPT_String& name = h.GetName();
        if (name.Compare(NPT_HTTP_HEADER_CONTENT_LENGTH, true) == 0 ||
            name.Compare(NPT_HTTP_HEADER_TRANSFER_ENCODING, true) == 0)
            continue;  // the library writes the framing itself
        // libmicrohttpd refuses an empty value, yet some headers are bare
        // names ("EXT:" on control answers); a lone space reads as empty.
        MHD_add_response_header(r, name, h.GetValue().IsEmpty() ? " " : h.GetValue().GetChars());
    }
    if (!response.GetHeaders().GetHeader(NPT_HTTP_HEADER_CONTENT_TYPE) && !entity->GetContentType().IsEmpty())
        MHD_add_response_header(r, NPT_HTTP_HEADER_CONTENT_TYPE, entity->GetContentType());
    if (sendsItself) MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
    // A body of unknown length that the stream sends itself cannot be
    // chunked: it ends with the connection, as an HTTP/1.0 body does.
    if (sendsItself && !lengthKnown) MHD_set_response_options(r, MHD_RF_HTTP_1_0_COMPATIBLE_STRICT, MHD_RO_END);
    if (!response.GetHeaders().GetHeader(NPT_HTTP_HEADER_SERVER))
        MHD_add_response_header(r, NPT_HTTP_HEADER_SERVER, PLT_Constants::GetInstance().GetDefaultUserAgent());
    MHD_Result ret = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return ret;
}

void NPT_MhdLog(void*, const char* fmt, va_list ap) { lv::Log::vwrite(lv::LogLevel::Debug, kTag, fmt, ap); }
