#include "platform/kit/PLT_HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/foundation/Log.h"
#include "platform/kit/NPT_Time.h"
#include "platform/kit/PLT_Constants.h"
#include "platform/kit/PLT_HttpConnectionGuard.h"
#include "platform/kit/PLT_HttpHostCheck.h"

namespace {

constexpr const char* kTag = "kit.http";

// A libmicrohttpd daemon, stopped when the wrapper goes.
class MhdDaemon {
public:
    MhdDaemon() = default;
    explicit MhdDaemon(MHD_Daemon* d) : d_(d) {}
    MhdDaemon(MhdDaemon&& o) noexcept : d_(o.d_) { o.d_ = nullptr; }
    MhdDaemon& operator=(MhdDaemon&& o) noexcept {
        if (this != &o) {
            reset();
            d_ = o.d_;
            o.d_ = nullptr;
        }
        return *this;
    }
    MhdDaemon(const MhdDaemon&) = delete;
    MhdDaemon& operator=(const MhdDaemon&) = delete;
    ~MhdDaemon() { reset(); }
    void reset() {
        if (d_) MHD_stop_daemon(d_);
        d_ = nullptr;
    }
    MHD_Daemon* get() const { return d_; }

private:
    MHD_Daemon* d_ = nullptr;
};

// Per-request state, made when the request line arrives.
struct RequestState {
    std::string rawUri;
    std::string body;
    bool started = false;
    bool rejected = false;
};

// The body of a streamed response: owns the stream until libmicrohttpd frees the response.
struct StreamBody {
    NPT_InputStreamReference stream;
    bool lengthKnown;
    NPT_LargeSize remaining;
};

ssize_t readStream(void* cls, uint64_t /*pos*/, char* buf, size_t max) {
    auto* body = static_cast<StreamBody*>(cls);
    if (body->lengthKnown && body->remaining == 0) return MHD_CONTENT_READER_END_OF_STREAM;
    NPT_Size want = static_cast<NPT_Size>(std::min<std::size_t>(max, 1 << 20));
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

NPT_SocketAddress toAddress(const sockaddr* sa) {
    if (!sa || sa->sa_family != AF_INET) return NPT_SocketAddress();
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return NPT_SocketAddress(NPT_IpAddress::FromNetworkOrder(in->sin_addr.s_addr), ntohs(in->sin_port));
}

// Binds and listens; -1 when the port is taken.
int bindListen(const NPT_IpAddress& address, NPT_UInt16 port, NPT_UInt16& bound) {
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

void mhdLog(void*, const char* fmt, va_list ap) { lv::Log::vwrite(lv::LogLevel::Debug, kTag, fmt, ap); }

} // namespace

struct PLT_HttpServer::Impl {
    PLT_HttpServer* server;
    std::unique_ptr<PLT_HttpConnectionGuard> guard;
    MhdDaemon daemon;

    static void connectionEvent(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<Impl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD))
                self->guard->Opened(c, ci->connect_fd);
        } else {
            self->guard->Closed(c);
        }
    }

    static void* uriLog(void*, const char* uri, MHD_Connection*) {
        auto* state = new RequestState;
        state->rawUri = uri ? uri : "";
        return state;
    }

    static void completed(void* cls, MHD_Connection* c, void** con_cls, MHD_RequestTerminationCode) {
        static_cast<Impl*>(cls)->guard->RequestDone(c);
        delete static_cast<RequestState*>(*con_cls);
        *con_cls = nullptr;
    }

    static MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
        auto* headers = static_cast<NPT_HttpHeaders*>(cls);
        if (key && headers->GetHeaders().GetItemCount() < 200) headers->AddHeader(key, value ? value : "");
        return MHD_YES;
    }

    static MHD_Result queueStatus(MHD_Connection* c, unsigned int status) {
        MHD_Response* r = MHD_create_response_from_buffer(0, const_cast<char*>(""), MHD_RESPMEM_PERSISTENT);
        MHD_add_response_header(r, NPT_HTTP_HEADER_SERVER, PLT_Constants::GetInstance().GetDefaultUserAgent());
        MHD_Result ret = MHD_queue_response(c, status, r);
        MHD_destroy_response(r);
        return ret;
    }

    static MHD_Result access(void* cls, MHD_Connection* c, const char* /*url*/, const char* method,
                             const char* version, const char* upload_data, size_t* upload_size, void** con_cls) {
        auto* self = static_cast<Impl*>(cls);
        auto* state = static_cast<RequestState*>(*con_cls);
        if (!state) return MHD_NO;
        if (!state->started) {
            state->started = true;
            self->guard->HeaderDone(c);
            // Answered before any body is read (and before "100 Continue").
            unsigned int refusal = self->precheck(c, version);
            if (refusal != 0) return queueStatus(c, refusal);
            return MHD_YES;
        }
        if (*upload_size != 0) {
            if (!state->rejected && state->body.size() + *upload_size > self->server->maxBody_) {
                state->rejected = true;
                lv::Log::warning(kTag, "request body of %s over %llu bytes refused", state->rawUri.c_str(),
                                 static_cast<unsigned long long>(self->server->maxBody_));
                state->body.clear();
                state->body.shrink_to_fit();
            }
            // A refused body is read and dropped, so the client gets the 413.
            if (!state->rejected) state->body.append(upload_data, *upload_size);
            *upload_size = 0;
            return MHD_YES;
        }
        if (state->rejected) return queueStatus(c, MHD_HTTP_CONTENT_TOO_LARGE);
        return self->respond(c, method, version, *state);
    }

    // A status to refuse the request with as soon as its header is in, or 0.
    unsigned int precheck(MHD_Connection* c, const char* version) {
        const char* host = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
        bool http11 = version && strcmp(version, MHD_HTTP_VERSION_1_1) == 0;
        switch (PLT_HttpHostCheck::Check(host, http11)) {
        case PLT_HttpHostCheck::Verdict::Missing:
            return MHD_HTTP_BAD_REQUEST;
        case PLT_HttpHostCheck::Verdict::Foreign:
            lv::Log::info(kTag, "request for foreign host \"%.80s\" refused", host ? host : "");
            return MHD_HTTP_FORBIDDEN;
        case PLT_HttpHostCheck::Verdict::Accept:
            break;
        }
        // A body announced larger than accepted is refused before it is sent.
        if (const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
            char* end = nullptr;
            errno = 0;
            unsigned long long n = strtoull(length, &end, 10);
            if (end != length && (errno == ERANGE || n > server->maxBody_)) return MHD_HTTP_CONTENT_TOO_LARGE;
        }
        return 0;
    }

    MHD_Result respond(MHD_Connection* c, const char* method, const char* version, RequestState& state) {
        // Context: local and remote addresses of this connection.
        NPT_HttpRequestContext context;
        if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            context.SetRemoteAddress(toAddress(ci->client_addr));
        if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD)) {
            sockaddr_in sa{};
            socklen_t len = sizeof sa;
            if (getsockname(ci->connect_fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
                context.SetLocalAddress(toAddress(reinterpret_cast<sockaddr*>(&sa)));
        }

        NPT_HttpRequest request;
        request.SetMethod(method);
        request.SetProtocol(version);
        MHD_get_connection_values(c, MHD_HEADER_KIND, collectHeader, &request.GetHeaders());
        // The absolute form ("GET http://host:port/path") names the same
        // resource as its path; the host part is ours whatever it says.
        if (state.rawUri.size() > 7 && strncasecmp(state.rawUri.c_str(), "http://", 7) == 0) {
            std::size_t slash = state.rawUri.find_first_of("/?", 7);
            state.rawUri = slash == std::string::npos ? std::string("/")
                           : state.rawUri[slash] == '?' ? "/" + state.rawUri.substr(slash)
                                                        : state.rawUri.substr(slash);
        }
        if (state.rawUri.empty() || state.rawUri[0] != '/') {
            lv::Log::warning(kTag, "request target \"%.80s\" refused", state.rawUri.c_str());
            return queueStatus(c, MHD_HTTP_BAD_REQUEST);
        }
        NPT_HttpUrl url(context.GetLocalAddress().GetIpAddress().ToString(), context.GetLocalAddress().GetPort(),
                        "/");
        {
            std::string target = state.rawUri;
            std::string query;
            bool hasQuery = false;
            std::size_t q = target.find('?');
            if (q != std::string::npos) {
                query = target.substr(q + 1);
                hasQuery = true;
                target.resize(q);
            }
            url.SetPath(target.c_str());
            if (hasQuery) url.SetQuery(query.c_str());
        }
        request.SetUrl(url);
        if (!state.body.empty()) request.GetEntity()->SetInputStream(NPT_String(std::move(state.body)));

        NPT_HttpResponse response(200, "OK");
        response.SetProtocol(version);
        NPT_Result result = NPT_ERROR_NO_SUCH_ITEM;
        auto handler = server->FindHandler(NPT_Uri::PercentDecode(url.GetPath()));
        if (handler) {
            try {
                result = handler->SetupResponse(request, context, response);
            } catch (const std::exception& e) {
                lv::Log::error(kTag, "handler for %s threw: %s", state.rawUri.c_str(), e.what());
                result = NPT_ERROR_INTERNAL;
            } catch (...) {
                lv::Log::error(kTag, "handler for %s threw", state.rawUri.c_str());
                result = NPT_ERROR_INTERNAL;
            }
        }
        if (NPT_FAILED(result)) {
            lv::Log::debug(kTag, "%s %s -> %d", method, state.rawUri.c_str(), result);
            return queueStatus(c, StatusForResult(result));
        }

        NPT_HttpEntity* entity = response.GetEntity();
        unsigned int status = response.GetStatusCode();
        bool noBody = status == 204 || status == 304 || (status >= 100 && status < 200);
        MHD_Response* r = nullptr;
        if (noBody || (!entity->HasStream() && !entity->HasBody())) {
            r = MHD_create_response_from_buffer(0, const_cast<char*>(""), MHD_RESPMEM_PERSISTENT);
        } else if (entity->HasBody() && !entity->HasStream()) {
            const NPT_String& body = entity->GetBody();
            r = MHD_create_response_from_buffer(body.GetLength(), const_cast<char*>(body.GetChars()),
                                                MHD_RESPMEM_MUST_COPY);
        } else {
            NPT_LargeSize length = entity->GetContentLength();
            // 0 and UINT64_MAX from GetSize both mean "not known": such a body goes
            // out without Content-Length (chunked to HTTP/1.1 clients).
            bool known = entity->ContentLengthIsKnown() && length != 0;
            auto* body = new StreamBody{entity->GetInputStream(), known, known ? length : 0};
            r = MHD_create_response_from_callback(known ? length : MHD_SIZE_UNKNOWN, 64 * 1024, readStream, body,
                                                  freeStream);
            if (!r) delete body;
        }
        if (!r) return queueStatus(c, MHD_HTTP_INTERNAL_SERVER_ERROR);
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
        if (!response.GetHeaders().GetHeader(NPT_HTTP_HEADER_SERVER))
            MHD_add_response_header(r, NPT_HTTP_HEADER_SERVER, PLT_Constants::GetInstance().GetDefaultUserAgent());
        MHD_Result ret = MHD_queue_response(c, status, r);
        MHD_destroy_response(r);
        return ret;
    }
};

PLT_HttpServer::PLT_HttpServer(NPT_IpAddress address, NPT_UInt16 port, bool allow_random_port_on_bind_failure,
                               NPT_Cardinal max_clients)
    : address_(address), configuredPort_(port), port_(port), rebind_(allow_random_port_on_bind_failure),
      maxClients_(max_clients) {}

PLT_HttpServer::~PLT_HttpServer() { Stop(); }

bool PLT_HttpServer::IsRunning() const { return impl_ && impl_->daemon.get(); }

NPT_Result PLT_HttpServer::Start() {
    if (IsRunning()) return NPT_ERROR_INVALID_STATE;
    NPT_UInt16 bound = 0;
    int fd = bindListen(address_, configuredPort_, bound);
    if (fd < 0 && configuredPort_ != 0 && rebind_) {
        for (int i = 0; i < 100 && fd < 0; ++i) {
            NPT_UInt16 candidate = static_cast<NPT_UInt16>(1024 + NPT_System::GetRandomInteger() % 1024);
            fd = bindListen(address_, candidate, bound);
        }
    }
    if (fd < 0) {
        lv::Log::error(kTag, "cannot bind port %u", configuredPort_);
        return NPT_ERROR_BIND_FAILED;
    }
    auto impl = std::make_unique<Impl>();
    impl->server = this;
    impl->guard = std::make_unique<PLT_HttpConnectionGuard>(std::chrono::milliseconds(headerDeadline_));
    // One address may hold a quarter of the slots, so other hosts always find some.
    unsigned int perAddress = maxPerAddress_ ? maxPerAddress_ : std::max<unsigned int>(1, maxClients_ / 4);
    unsigned int flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG |
                         MHD_USE_ITC;
    MHD_Daemon* d = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Impl::access, impl.get(), MHD_OPTION_LISTEN_SOCKET, fd,
        MHD_OPTION_URI_LOG_CALLBACK, &Impl::uriLog, impl.get(), MHD_OPTION_NOTIFY_COMPLETED, &Impl::completed,
        impl.get(), MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned int>(120), MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned int>(maxClients_), MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(64 * 1024),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, perAddress, MHD_OPTION_NOTIFY_CONNECTION, &Impl::connectionEvent,
        impl.get(), MHD_OPTION_EXTERNAL_LOGGER, &mhdLog, nullptr, MHD_OPTION_END);
    if (!d) {
        close(fd);
        lv::Log::error(kTag, "cannot start the HTTP server on port %u", bound);
        return NPT_ERROR_BIND_FAILED;
    }
    impl->daemon = MhdDaemon(d);
    impl_ = std::move(impl);
    port_ = bound;
    lv::Log::debug(kTag, "listening on port %u", port_);
    return NPT_SUCCESS;
}

NPT_Result PLT_HttpServer::Stop() {
    if (!impl_) return NPT_SUCCESS;
    impl_->daemon.reset();
    impl_->guard->Stop();
    impl_.reset();
    return NPT_SUCCESS;
}

NPT_Result PLT_HttpServer::AddRequestHandler(NPT_HttpRequestHandler* handler, const char* path,
                                             bool include_children, bool transfer_ownership) {
    if (!handler || !path || path[0] != '/') return NPT_ERROR_INVALID_PARAMETERS;
    std::shared_ptr<NPT_HttpRequestHandler> h =
        transfer_ownership ? std::shared_ptr<NPT_HttpRequestHandler>(handler)
                           : std::shared_ptr<NPT_HttpRequestHandler>(handler, [](NPT_HttpRequestHandler*) {});
    std::lock_guard<std::mutex> lock(routesMutex_);
    routes_.erase(std::remove_if(routes_.begin(), routes_.end(), [&](const Route& r) { return r.path == path; }),
                  routes_.end());
    routes_.push_back(Route{path, include_children, std::move(h)});
    return NPT_SUCCESS;
}

namespace {
class FunctionHandler : public NPT_HttpRequestHandler {
public:
    explicit FunctionHandler(PLT_HttpServer::Handler f) : f_(std::move(f)) {}
    NPT_Result SetupResponse(NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                             NPT_HttpResponse& response) override {
        return f_(request, context, response);
    }

private:
    PLT_HttpServer::Handler f_;
};
} // namespace

NPT_Result PLT_HttpServer::AddRequestHandler(const char* path, Handler handler, bool include_children) {
    if (!handler) return NPT_ERROR_INVALID_PARAMETERS;
    return AddRequestHandler(new FunctionHandler(std::move(handler)), path, include_children, true);
}

NPT_Result PLT_HttpServer::RemoveRequestHandler(const char* path) {
    std::lock_guard<std::mutex> lock(routesMutex_);
    auto before = routes_.size();
    routes_.erase(std::remove_if(routes_.begin(), routes_.end(), [&](const Route& r) { return r.path == path; }),
                  routes_.end());
    return routes_.size() == before ? NPT_ERROR_NO_SUCH_ITEM : NPT_SUCCESS;
}

std::shared_ptr<NPT_HttpRequestHandler> PLT_HttpServer::FindHandler(const NPT_String& path) const {
    std::lock_guard<std::mutex> lock(routesMutex_);
    const Route* best = nullptr;
    for (const auto& r : routes_) {
        bool match = path == r.path;
        if (!match && r.includeChildren && path.StartsWith(r.path)) {
            match = r.path.EndsWith("/") || path[r.path.GetLength()] == '/';
        }
        if (match && (!best || r.path.GetLength() > best->path.GetLength())) best = &r;
    }
    return best ? best->handler : nullptr;
}

NPT_HttpStatusCode PLT_HttpServer::StatusForResult(NPT_Result result) {
    if (NPT_SUCCEEDED(result)) return 200;
    if (result == NPT_ERROR_NO_SUCH_ITEM) return 404;
    if (result == NPT_ERROR_PERMISSION_DENIED) return 403;
    return 500;
}
