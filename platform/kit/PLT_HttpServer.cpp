#include "platform/kit/PLT_HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/kit/NPT_MhdGlue.h"
#include "platform/kit/NPT_Time.h"
#include "platform/kit/PLT_Constants.h"
#include "platform/kit/PLT_HttpConnectionGuard.h"
#include "platform/kit/PLT_HttpHostCheck.h"

namespace {

constexpr const char* kTag = "kit.http";

// Per-request state, made when the request line arrives.
struct RequestState {
    std::string rawUri;
    std::string body;
    bool started = false;
    bool rejected = false;
};

} // namespace

struct PLT_HttpServer::Impl {
    PLT_HttpServer* server;
    std::unique_ptr<PLT_HttpConnectionGuard> guard;
    NPT_MhdDaemon daemon;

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
            if (refusal != 0) return NPT_MhdQueueStatus(c, refusal);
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
        if (state->rejected) return NPT_MhdQueueStatus(c, MHD_HTTP_CONTENT_TOO_LARGE);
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
        NPT_HttpRequestContext context = NPT_MhdRequestContext(c);

        NPT_HttpRequest request;
        if (!NPT_MhdBuildRequest(c, method, version, state.rawUri, context, request)) {
            lv::Log::warning(kTag, "request target \"%.80s\" refused", state.rawUri.c_str());
            return NPT_MhdQueueStatus(c, MHD_HTTP_BAD_REQUEST);
        }
        NPT_HttpUrl url = request.GetUrl();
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
            return NPT_MhdQueueStatus(c, StatusForResult(result));
        }

        return NPT_MhdQueueResponse(c, response);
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
    int fd = NPT_MhdBindListen(address_, configuredPort_, bound);
    if (fd < 0 && configuredPort_ != 0 && rebind_) {
        for (int i = 0; i < 100 && fd < 0; ++i) {
            NPT_UInt16 candidate = static_cast<NPT_UInt16>(1024 + NPT_System::GetRandomInteger() % 1024);
            fd = NPT_MhdBindListen(address_, candidate, bound);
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
    unsigned int perAddress = maxPerAddress_ ? maxPerAddress_ : PLT_HttpConnectionGuard::PerAddressLimit(maxClients_);
    unsigned int flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG |
                         MHD_USE_ITC;
    MHD_Daemon* d = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Impl::access, impl.get(), MHD_OPTION_LISTEN_SOCKET, fd,
        MHD_OPTION_URI_LOG_CALLBACK, &Impl::uriLog, impl.get(), MHD_OPTION_NOTIFY_COMPLETED, &Impl::completed,
        impl.get(), MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned int>(120), MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned int>(maxClients_), MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(64 * 1024),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, perAddress, MHD_OPTION_NOTIFY_CONNECTION, &Impl::connectionEvent,
        impl.get(), MHD_OPTION_EXTERNAL_LOGGER, &NPT_MhdLog, nullptr, MHD_OPTION_END);
    if (!d) {
        close(fd);
        lv::Log::error(kTag, "cannot start the HTTP server on port %u", bound);
        return NPT_ERROR_BIND_FAILED;
    }
    impl->daemon = NPT_MhdDaemon(d);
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
