#include "platform/kit/PLT_HttpServer.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>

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
    bool largeAnswer = false;  // an answer made whole in memory (a Browse page of hundreds of objects)
};

// From this size on, the memory an answer made in memory gives back is
// returned to the system once it is sent: the pieces it was built from lie
// in the worker's own heap between longer-lived data, where they would stay
// resident.
constexpr NPT_LargeSize kLargeAnswer = 256 * 1024;

constexpr size_t kConnectionMemory = 32 * 1024;

// A thread of the pool. While idle it waits in accept() on the listening
// socket with the other idle workers (the kernel hands a new connection to
// one of them); it then serves that one connection, from the first byte of
// its first request to its close, through a libmicrohttpd daemon of its own
// that holds that one connection, and goes back to accepting. A handler or a
// body that blocks (a relay waiting for its source, a slow client) holds
// this worker only; before serving, a worker that was the last one accepting
// starts another, so new connections are always accepted, and one more for
// each connection already waiting, so that a burst of connections (a TV
// opening several streams at once) does not wait for one thread start after
// another.
struct PoolWorker {
    std::thread thread;
    // The socket of the connection being served, -1 between connections.
    // Recursive: the daemon reports a close (which clears it) from inside
    // calls the worker makes while holding it.
    std::recursive_mutex socketMutex;
    int socket = -1;
    bool closed = true;
    // The served connection's local address, looked up at its first request.
    NPT_SocketAddress local;
    bool localKnown = false;
    // The client address of the connection being added, as the guard counts it.
    const std::string* from = nullptr;
};

thread_local PoolWorker* tWorker = nullptr;

} // namespace

struct PLT_HttpServer::Impl {
    PLT_HttpServer* server;
    std::unique_ptr<PLT_HttpConnectionGuard> guard;
    int listenFd = -1;
    unsigned int maxConnections = 64;

    // The pool: its workers and how many of them wait in accept(). Which
    // connections may be served (in all and per address) the guard decides.
    std::mutex mutex;
    std::condition_variable stopped;
    std::vector<std::unique_ptr<PoolWorker>> workers;
    unsigned int accepting = 0;
    bool stopping = false;

    ~Impl() {
        if (listenFd >= 0) close(listenFd);
    }

    static void connectionEvent(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<Impl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD))
                self->guard->Opened(c, ci->connect_fd,
                                    tWorker && tWorker->from ? *tWorker->from : NPT_MhdClientAddress(c));
        } else {
            self->guard->Closed(c);
            // Called before the socket is closed: Stop no longer sees it.
            if (PoolWorker* w = tWorker) {
                std::lock_guard<std::recursive_mutex> lock(w->socketMutex);
                w->socket = -1;
                w->closed = true;
            }
        }
    }

    // Under `mutex`.
    void StartWorker() {
        auto worker = std::make_unique<PoolWorker>();
        PoolWorker* w = worker.get();
        workers.push_back(std::move(worker));
        ++accepting;  // counted from now, so that no second one is started for it
        w->thread = std::thread([this, w] { Serve(w); });
    }

    // How many connections wait in the listening socket's queue (for a
    // listening socket the kernel reports its queue as the unacked count).
    unsigned int WaitingConnections() const {
        tcp_info info{};
        socklen_t length = sizeof info;
        if (getsockopt(listenFd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
        return info.tcpi_unacked;
    }

    MHD_Daemon* StartWorkerDaemon() {
        unsigned int flags = MHD_USE_NO_LISTEN_SOCKET | MHD_USE_EPOLL | MHD_USE_ERROR_LOG | MHD_USE_ITC;
        // A connection's memory (its request line, headers and the answer's
        // headers) at the size libmicrohttpd still takes from the heap: a
        // larger pool is mapped and unmapped for every connection.
        return MHD_start_daemon(
            flags, 0, nullptr, nullptr, &Impl::access, this, MHD_OPTION_URI_LOG_CALLBACK, &Impl::uriLog, this,
            MHD_OPTION_NOTIFY_COMPLETED, &Impl::completed, this, MHD_OPTION_CONNECTION_TIMEOUT,
            static_cast<unsigned int>(120), MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
            MHD_OPTION_NOTIFY_CONNECTION, &Impl::connectionEvent, this, MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1,
            MHD_OPTION_EXTERNAL_LOGGER, &NPT_MhdLog, nullptr, MHD_OPTION_END);
    }

    void Serve(PoolWorker* w) {
        // A write to a closed socket fails with EPIPE here, never ends the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        tWorker = w;
        NPT_MhdDaemon daemon(StartWorkerDaemon());
        if (!daemon.get()) lv::Log::error(kTag, "cannot start a connection worker");
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping && daemon.get()) {
            lock.unlock();
            sockaddr_in address{};
            socklen_t length = sizeof address;
            int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
            int error = errno;
            lock.lock();
            if (stopping) {
                if (fd >= 0) close(fd);
                break;
            }
            if (fd < 0) {
                if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                    // Out of descriptors: waiting connections stay in the
                    // backlog a moment instead of spinning here.
                    lv::Log::warning(kTag, "cannot accept a connection: %s", strerror(error));
                    stopped.wait_for(lock, std::chrono::milliseconds(100), [&] { return stopping; });
                }
                continue;
            }
            const std::string from = NPT_MhdAddressText(reinterpret_cast<const sockaddr*>(&address));
            if (!guard->Admit(from)) {
                close(fd);
                continue;
            }
            --accepting;
            // One worker more than there are slots: with every slot taken,
            // it accepts the connection for which the guard makes room.
            if (accepting == 0) {
                for (unsigned int start = 1 + WaitingConnections();
                     start > 0 && workers.size() < maxConnections + 1; --start)
                    StartWorker();
            }
            bool added = false;
            {
                std::lock_guard<std::recursive_mutex> socket(w->socketMutex);
                lock.unlock();
                w->socket = fd;
                w->closed = false;
                w->localKnown = false;
                w->from = &from;
                added = MHD_add_connection(daemon.get(), fd, reinterpret_cast<const sockaddr*>(&address),
                                           sizeof address) == MHD_YES;
                w->from = nullptr;
                if (!added) {
                    w->socket = -1;
                    w->closed = true;
                    guard->Abandon(from);
                }
            }
            while (added) {
                if (MHD_run_wait(daemon.get(), -1) != MHD_YES) {
                    // The daemon's own waiting failed: it goes with its
                    // connection, and the worker goes on with a new one.
                    lv::Log::error(kTag, "connection worker cannot wait for its connection");
                    daemon = NPT_MhdDaemon(StartWorkerDaemon());
                    added = false;
                    break;
                }
                std::lock_guard<std::recursive_mutex> socket(w->socketMutex);
                if (w->closed) break;
            }
            // The closed connection's last resources go now, not with the next one.
            if (added) MHD_run(daemon.get());
            lock.lock();
            ++accepting;
        }
        --accepting;
        lock.unlock();
        daemon.reset();
    }

    void Halt() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        stopped.notify_all();
        // Wakes every worker waiting in accept().
        shutdown(listenFd, SHUT_RDWR);
        // Open connections are cut; a worker inside a handler ends when the handler returns.
        for (auto& w : workers) {
            std::lock_guard<std::recursive_mutex> lock(w->socketMutex);
            if (w->socket >= 0) shutdown(w->socket, SHUT_RDWR);
        }
        for (auto& w : workers)
            if (w->thread.joinable()) w->thread.join();
        guard->Stop();
    }

    static void* uriLog(void*, const char* uri, MHD_Connection*) {
        auto* state = new RequestState;
        state->rawUri = uri ? uri : "";
        return state;
    }

    static void completed(void* cls, MHD_Connection* c, void** con_cls, MHD_RequestTerminationCode) {
        static_cast<Impl*>(cls)->guard->RequestDone(c);
        auto* state = static_cast<RequestState*>(*con_cls);
        bool trim = state && state->largeAnswer;
        delete state;
        *con_cls = nullptr;
        if (trim) malloc_trim(0);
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
        NPT_HttpRequestContext context;
        if (PoolWorker* w = tWorker) {
            if (!w->localKnown) {
                w->local = NPT_MhdLocalAddress(c);
                w->localKnown = true;
            }
            context = NPT_MhdRequestContext(c, w->local);
        } else {
            context = NPT_MhdRequestContext(c);
        }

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

        NPT_HttpEntity* entity = response.GetEntity();
        state.largeAnswer = entity->HasBody() && !entity->HasStream() && entity->GetContentLength() >= kLargeAnswer;
        return NPT_MhdQueueResponse(c, response);
    }
};

PLT_HttpServer::PLT_HttpServer(NPT_IpAddress address, NPT_UInt16 port, bool allow_random_port_on_bind_failure,
                               NPT_Cardinal max_clients)
    : address_(address), configuredPort_(port), port_(port), rebind_(allow_random_port_on_bind_failure),
      maxClients_(max_clients) {}

PLT_HttpServer::~PLT_HttpServer() { Stop(); }

bool PLT_HttpServer::IsRunning() const { return impl_ != nullptr; }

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
    impl->listenFd = fd;
    impl->maxConnections = std::max<unsigned int>(1, maxClients_);
    impl->guard = std::make_unique<PLT_HttpConnectionGuard>(std::chrono::milliseconds(headerDeadline_),
                                                            impl->maxConnections, maxPerAddress_);
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->StartWorker();
    }
    impl_ = std::move(impl);
    port_ = bound;
    lv::Log::debug(kTag, "listening on port %u", port_);
    return NPT_SUCCESS;
}

NPT_Result PLT_HttpServer::Stop() {
    if (!impl_) return NPT_SUCCESS;
    impl_->Halt();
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
