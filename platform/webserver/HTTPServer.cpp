/*
 * Runs HTTPConnection objects on libmicrohttpd with one thread per connection. notifyConnection
 * makes the object and deletes it on close; each request gets a RequestState from uriLog, which
 * completed frees. In between, access is called repeatedly: first begin checks host, method,
 * origin and password, then body pieces go to the connection, and finally respond sends the
 * answer. Connections share the guard, which admits and tracks them, and the AttemptLedger, which
 * spaces out password attempts. stop must wake waiting attempts before it takes the daemon down.
 */
#include "platform/webserver/HTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

#include "platform/foundation/Log.h"
#include "platform/kit/NPT_MhdGlue.h"
#include "platform/kit/PLT_HttpHostCheck.h"
#include "platform/kit/PLT_HttpServer.h"
#include "platform/webserver/HTTPBonjour.h"

namespace {

constexpr const char* kTag = "HTTPServer";
constexpr unsigned int kConnectionSlots = 64;
// Added to kConnectionSlots for the library's own limit: 64 + 16 = 80.
constexpr unsigned int kClosingSlots = 16;

// Per-request state, made when the request line arrives.
struct RequestState {
    // Holds the target as received until begin replaces it with the parsed URL's request string.
    std::string rawUri;
    // Tells the first access call, which brings only the headers, from the later ones.
    bool started = false;
    // Once this is set, completed calls bodyDidAbort unless bodyEnded is set too.
    bool bodyBegun = false;
    bool bodyEnded = false;
    // Not owned: the object belongs to the socket context and serves all requests of its
    // connection in turn. Null until begin has found it.
    HTTPConnection* connection = nullptr;
};

// The request's header value, or null.
const char* headerValue(const NPT_HttpRequest& request, const char* name) {
    // The returned pointer refers to the request's own header, so it must not be kept beyond the
    // request.
    const NPT_String* v = request.GetHeaders().GetHeaderValue(name);
    return v ? v->GetChars() : nullptr;
}

// Password attempts by client address. One address tries one at a time,
// however many connections it opens, and after a failure its next try waits:
// a quarter second, doubling with each failure in a row up to four seconds.
// A right password ends the wait for the next time.
class AttemptLedger {
public:
    // Neither leaves the failure count as it is; it is used when the nonce was not valid, which
    // says nothing about the password.
    enum class Outcome { Failed, Succeeded, Neither };
    using Clock = std::chrono::steady_clock;

    static Clock::duration delayAfter(unsigned int failures) {
        if (failures == 0) return Clock::duration::zero();
        // The shift is capped at 4: failures 1 to 5 give 250, 500, 1000, 2000 and 4000 ms, and
        // later ones stay at 4000. Zero failures returned above, so the subtraction cannot wrap.
        return std::chrono::milliseconds(250 << std::min(failures - 1, 4u));
    }

    // Waits for the address's turn; false when the server stops or the
    // client leaves meanwhile (a try it gave up must not hold up the next).
    bool begin(const std::string& address, const std::function<bool()>& clientGone) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The reference stays valid while the waits below release the lock: an unordered_map does
        // not move its elements when it grows, and a nonzero waiting count keeps end and
        // forgetIdle from erasing the record.
        Record& r = records_[address];
        ++r.waiting;
        bool ok = !stopping_;
        while (ok && r.busy) {
            // Nothing signals the condition variable when a client leaves, so the wait ends at
            // least every kPoll to ask clientGone.
            cv_.wait_for(lock, kPoll);
            ok = !stopping_ && !clientGone();
        }
        if (ok) {
            // The turn is taken before the delay is served, so other connections from the address
            // queue behind this one and cannot wait out the same delay in parallel. failures and
            // lastFailure stay fixed meanwhile, because only the holder of the turn calls end.
            r.busy = true;
            const Clock::time_point due = r.lastFailure + delayAfter(r.failures);
            while (ok && Clock::now() < due) {
                cv_.wait_until(lock, std::min(due, Clock::now() + kPoll));
                ok = !stopping_ && !clientGone();
            }
            if (!ok) {
                // Giving up hands the turn on without counting a failure. The caller gets false
                // and must not call end.
                r.busy = false;
                cv_.notify_all();
            }
        }
        --r.waiting;
        return ok;
    }
    // Ends the turn that begin gave.
    void end(const std::string& address, Outcome outcome) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = records_.find(address);
        if (it == records_.end()) return;
        Record& r = it->second;
        r.busy = false;
        if (outcome == Outcome::Failed) {
            ++r.failures;
            r.lastFailure = Clock::now();
        } else if (outcome == Outcome::Succeeded) {
            r.failures = 0;
        }
        // A record with a clean count and no waiters holds nothing worth keeping. r is dangling
        // after the erase and must not be used below.
        if (r.failures == 0 && r.waiting == 0) records_.erase(it);
        // The walk over all records is spared until there are more than kMaxRecords.
        if (records_.size() > kMaxRecords) forgetIdle();
        cv_.notify_all();
    }
    // Waiting threads see stopping_ on waking and return false from begin; later calls fail at
    // once.
    void stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        cv_.notify_all();
    }

private:
    static constexpr std::size_t kMaxRecords = 4096;
    static constexpr std::chrono::milliseconds kPoll{100};
    struct Record {
        unsigned int failures = 0;
        // Counts the threads inside begin, which hold a reference to this record.
        unsigned int waiting = 0;
        // Set from the moment a thread gets its turn until end, or until it gives up.
        bool busy = false;
        Clock::time_point lastFailure;
    };
    // Under the lock: drops the addresses nobody waits for whose last
    // failure is long past.
    void forgetIdle() {
        Clock::time_point now = Clock::now();
        for (auto it = records_.begin(); it != records_.end();) {
            const Record& r = it->second;
            // Ten minutes is far beyond the longest delay of four seconds, so no delay still
            // running is lost. A forgotten address starts again from zero failures.
            bool idle = !r.busy && r.waiting == 0 && now - r.lastFailure > std::chrono::minutes(10);
            it = idle ? records_.erase(it) : std::next(it);
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::unordered_map<std::string, Record> records_;
};

// Whether the client of `c` has closed its end (given up waiting).
bool clientHasLeft(MHD_Connection* c) {
    const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!ci) return true;
    pollfd p{ci->connect_fd, POLLRDHUP, 0};
    // The timeout is zero because the ledger calls this with its mutex held, where blocking would
    // hold up every other address. POLLRDHUP also reports a client that has only shut down its
    // sending side.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

} // namespace

struct HTTPServer::Impl {
    // Points back to the owner, which keeps this Impl in impl_.
    HTTPServer* server = nullptr;
    std::unique_ptr<PLT_HttpConnectionGuard> guard;
    AttemptLedger attempts;
    NPT_MhdDaemon daemon;
    std::uint16_t port = 0;
    // Server secrets of digest authentication: the nonce key and the opaque value.
    std::array<unsigned char, 32> nonceKey{};
    std::string opaque;

    // The library passes the returned pointer to access and completed as *con_cls. completed
    // deletes it.
    static void* uriLog(void*, const char* uri, MHD_Connection*) {
        auto* state = new RequestState;
        state->rawUri = uri ? uri : "";
        return state;
    }

    static void notifyConnection(void* cls, MHD_Connection* c, void** socket_context,
                                 MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<Impl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD))
                self->guard->Opened(c, ci->connect_fd, NPT_MhdClientAddress(c));
            // The raw pointer is owned by the socket context until the closed notification. An
            // exception must not pass through the C library, so a failing factory leaves null,
            // which begin answers with 500.
            HTTPConnection* conn = nullptr;
            try {
                conn = self->server->factory_ ? self->server->factory_(*self->server).release()
                                              : new HTTPConnection(*self->server);
            } catch (...) {
                conn = nullptr;
            }
            *socket_context = conn;
        } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            self->guard->Closed(c);
            delete static_cast<HTTPConnection*>(*socket_context);
            *socket_context = nullptr;
        }
    }

    // Called on the listening thread before a new connection is set up.
    static MHD_Result admit(void* cls, const sockaddr* addr, socklen_t) {
        // MHD_NO drops the connection before any HTTPConnection is made for it.
        return static_cast<Impl*>(cls)->guard->Admit(NPT_MhdAddressText(addr)) ? MHD_YES : MHD_NO;
    }

    static void completed(void* cls, MHD_Connection* c, void** con_cls, MHD_RequestTerminationCode code) {
        static_cast<Impl*>(cls)->guard->RequestDone(c);
        auto* state = static_cast<RequestState*>(*con_cls);
        // This is the case of a body that was announced to the connection but never reached its
        // end, for example because the client dropped.
        if (state && state->connection && state->bodyBegun && !state->bodyEnded) {
            lv::Log::info(kTag, "request body of %.200s cut off (%d)", state->rawUri.c_str(), static_cast<int>(code));
            try {
                state->connection->bodyDidAbort();
            } catch (...) {
            }
        }
        delete state;
        *con_cls = nullptr;
    }

    static MHD_Result access(void* cls, MHD_Connection* c, const char*, const char* method, const char* version,
                             const char* upload_data, size_t* upload_size, void** con_cls) {
        auto* self = static_cast<Impl*>(cls);
        auto* state = static_cast<RequestState*>(*con_cls);
        if (!state) return MHD_NO;
        try {
            // The first call carries no body data. Returning MHD_YES without a queued response
            // lets the library read on; if begin queued a refusal, no further call comes for this
            // request. The code below can therefore rely on state->connection being set.
            if (!state->started) {
                state->started = true;
                self->guard->HeaderDone(c);
                return self->begin(c, method, version, *state);
            }
            if (*upload_size != 0) {
                // A block of 300 KiB is handed over as pieces of 256 and 44 KiB. Setting
                // *upload_size to zero afterwards tells the library that everything was consumed;
                // otherwise it would offer the rest again.
                for (std::size_t done = 0; done < *upload_size;) {
                    std::size_t n = std::min(*upload_size - done, HTTPConnection::kMaxBodyPiece);
                    state->connection->processBodyData(std::string_view(upload_data + done, n));
                    done += n;
                }
                *upload_size = 0;
                return MHD_YES;
            }
            // A later call with no data means that the body is complete. bodyEnded is set before
            // finishBody, so an exception from there does not lead to bodyDidAbort as well.
            if (state->bodyBegun) {
                state->bodyEnded = true;
                state->connection->finishBody();
            }
            return self->respond(c, method, *state);
        } catch (const std::exception& e) {
            lv::Log::error(kTag, "%s %.200s failed: %s", method, state->rawUri.c_str(), e.what());
        } catch (...) {
            lv::Log::error(kTag, "%s %.200s failed", method, state->rawUri.c_str());
        }
        // Keeps completed from calling bodyDidAbort on a connection whose own code has just
        // thrown.
        state->bodyEnded = true;
        return NPT_MhdQueueStatus(c, MHD_HTTP_INTERNAL_SERVER_ERROR);
    }

    MHD_Result refuse(MHD_Connection* c, unsigned int status, const char* why, const RequestState& state) {
        lv::Log::warning(kTag, "%.200s refused (%u): %s", state.rawUri.c_str(), status, why);
        return NPT_MhdQueueStatus(c, status);
    }

    // With stale set, the browser may repeat the request with the new nonce and the password it
    // already has, without asking the user again.
    MHD_Result challenge(MHD_Connection* c, HTTPConnection& conn, bool stale) {
        MHD_Response* r = MHD_create_response_from_buffer(0, const_cast<char*>(""), MHD_RESPMEM_PERSISTENT);
        std::string realm = conn.realm();
        MHD_Result ret = MHD_queue_auth_fail_response2(c, realm.c_str(), opaque.c_str(), r, stale ? MHD_YES : MHD_NO,
                                                       MHD_DIGEST_ALG_MD5);
        // Only drops this function's reference; the queued response keeps its own until it is
        // sent.
        MHD_destroy_response(r);
        return ret;
    }

    MHD_Result begin(MHD_Connection* c, const char* method, const char* version, RequestState& state) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        auto* conn = info ? static_cast<HTTPConnection*>(info->socket_context) : nullptr;
        if (!conn) return NPT_MhdQueueStatus(c, MHD_HTTP_INTERNAL_SERVER_ERROR);
        state.connection = conn;
        NPT_HttpRequestContext context = NPT_MhdRequestContext(c);
        NPT_HttpRequest parsed;
        if (!NPT_MhdBuildRequest(c, method, version, state.rawUri, context, parsed))
            return refuse(c, MHD_HTTP_BAD_REQUEST, "not a request target", state);
        conn->beginRequest(std::move(parsed), context);
        // From here on the target comes from the parsed URL, so the path checked below and the one
        // respond serves have the same source.
        state.rawUri = conn->request().GetUrl().ToRequestString().std();
        const NPT_HttpRequest& request = conn->request();
        std::string path = request.GetUrl().GetPath().std();

        const char* host = headerValue(request, NPT_HTTP_HEADER_HOST);
        // A request without a Host header passes this check.
        if (host && !PLT_HttpHostIsOurs(host)) return refuse(c, MHD_HTTP_FORBIDDEN, "foreign Host", state);
        if (!conn->supportsMethod(method, path)) return refuse(c, MHD_HTTP_METHOD_NOT_ALLOWED, "method", state);
        if (std::strcmp(method, "POST") == 0) {
            const char* origin = headerValue(request, "Origin");
            // Referer stands in when Origin is absent. A POST with neither is let through, as
            // programs other than browsers often send none.
            if (!origin) origin = headerValue(request, "Referer");
            if (origin && !PLT_HttpOriginMatchesHost(origin, host ? host : ""))
                return refuse(c, MHD_HTTP_FORBIDDEN, "cross-site POST", state);
        }
        if (conn->isPasswordProtected(path)) {
            char* user = MHD_digest_auth_get_username(c);
            // A request without digest credentials is only asked for them. It does not enter the
            // ledger, so a first visit does not count as a failure.
            if (!user) return challenge(c, *conn, false);
            std::string name = user;
            MHD_free(user);
            // Guessing is slowed down per address, not per connection.
            std::string address = NPT_MhdClientAddress(c);
            // MHD_NO closes the connection without an answer, as the client has gone or the server
            // is stopping. No turn was given, so end is not called.
            if (!attempts.begin(address, [c] { return clientHasLeft(c); })) return MHD_NO;
            // An unknown user keeps this value and so costs the same delay as a wrong password.
            AttemptLedger::Outcome outcome = AttemptLedger::Outcome::Failed;
            std::optional<std::string> password = conn->passwordForUser(name);
            if (password) {
                std::string realm = conn->realm();
                // 300 is the nonce's lifetime in seconds. The realm is part of the digest, so it
                // must be the same text that challenge sent.
                int ok = MHD_digest_auth_check2(c, realm.c_str(), name.c_str(), password->c_str(), 300,
                                                MHD_DIGEST_ALG_MD5);
                if (ok == MHD_INVALID_NONCE) outcome = AttemptLedger::Outcome::Neither;
                else if (ok == MHD_YES) outcome = AttemptLedger::Outcome::Succeeded;
            }
            attempts.end(address, outcome);
            if (outcome != AttemptLedger::Outcome::Succeeded)
                return challenge(c, *conn, outcome == AttemptLedger::Outcome::Neither);
        }

        const char* length = headerValue(request, NPT_HTTP_HEADER_CONTENT_LENGTH);
        const char* chunked = headerValue(request, NPT_HTTP_HEADER_TRANSFER_ENCODING);
        // A missing or non-numeric length counts as 0. With "Content-Length: 0" and no
        // Transfer-Encoding no body is begun, so neither prepareForBodyWithSize nor finishBody is
        // called.
        std::uint64_t announced = length ? std::strtoull(length, nullptr, 10) : 0;
        if (announced > 0 || chunked) {
            state.bodyBegun = true;
            conn->prepareForBodyWithSize(announced);
        }
        return MHD_YES;
    }

    // Reached after the body has ended, so the connection can build its answer from what it
    // received.
    MHD_Result respond(MHD_Connection* c, const char* method, RequestState& state) {
        HTTPConnection& conn = *state.connection;
        std::unique_ptr<HTTPResponse> answer = conn.httpResponseForMethod(method, state.rawUri);
        if (!answer) return NPT_MhdQueueStatus(c, MHD_HTTP_NOT_FOUND);
        // Starts as 200, which a response changes when it needs another status.
        NPT_HttpResponse response(200, "OK");
        response.SetProtocol(conn.request().GetProtocol());
        NPT_Result result = answer->setupResponse(conn.request(), response);
        // On failure the half-filled response is discarded and only the bare status goes out, so
        // headers already set are not sent.
        if (NPT_FAILED(result)) return NPT_MhdQueueStatus(c, PLT_HttpServer::StatusForResult(result));
        return NPT_MhdQueueResponse(c, response);
    }
};

HTTPServer::HTTPServer() = default;

HTTPServer::~HTTPServer() { stop(); }

// impl_ is assigned only after the daemon has started, so a failed start leaves this false.
bool HTTPServer::isRunning() const { return impl_ && impl_->daemon.get(); }

std::uint16_t HTTPServer::listeningPort() const { return isRunning() ? impl_->port : 0; }

bool HTTPServer::start(std::string* error) {
    if (isRunning()) {
        if (error) *error = "already running";
        return false;
    }
    NPT_UInt16 bound = 0;
    int fd = NPT_MhdBindListen(NPT_IpAddress::Any, port_, bound);
    if (fd < 0) {
        if (error) *error = "port " + std::to_string(port_) + ": " + std::strerror(errno);
        return false;
    }
    // Kept local until the daemon runs, so the failure path below frees it. Callbacks may arrive
    // before impl_ is assigned, but they hold the object's address, which the move does not
    // change.
    auto impl = std::make_unique<Impl>();
    impl->server = this;
    impl->guard = std::make_unique<PLT_HttpConnectionGuard>(headerDeadline_, kConnectionSlots);
    std::random_device rd;
    // The key and the opaque value must be ready before the daemon starts, since the first request
    // may already need a challenge.
    for (auto& b : impl->nonceKey) b = static_cast<unsigned char>(rd());
    static const char* hex = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) impl->opaque += hex[rd() & 15];
    // Each connection having its own thread is what lets a password attempt sleep in the ledger
    // without stalling the others.
    unsigned int flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG |
                         MHD_USE_ITC;
    // The guard shares the slots among addresses; the library's own limit
    // leaves room for the connections it cut that are still closing.
    MHD_Daemon* d = MHD_start_daemon(
        flags, 0, &Impl::admit, impl.get(), &Impl::access, impl.get(), MHD_OPTION_LISTEN_SOCKET, fd,
        MHD_OPTION_URI_LOG_CALLBACK, &Impl::uriLog, impl.get(), MHD_OPTION_NOTIFY_COMPLETED, &Impl::completed,
        impl.get(), MHD_OPTION_NOTIFY_CONNECTION, &Impl::notifyConnection, impl.get(),
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned int>(120), MHD_OPTION_CONNECTION_LIMIT,
        kConnectionSlots + kClosingSlots,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(320 * 1024),
        MHD_OPTION_DIGEST_AUTH_RANDOM, impl->nonceKey.size(), impl->nonceKey.data(), MHD_OPTION_NONCE_NC_SIZE,
        static_cast<unsigned int>(1024), MHD_OPTION_EXTERNAL_LOGGER, &NPT_MhdLog, nullptr, MHD_OPTION_END);
    if (!d) {
        close(fd);
        if (error) *error = "the server library did not start";
        return false;
    }
    impl->daemon = NPT_MhdDaemon(d);
    impl->port = bound;
    impl_ = std::move(impl);
    // Publishing needs the bound port, so it comes last. If it fails the server still runs, only
    // unannounced; an empty type skips it.
    if (!type_.empty()) {
        bonjour_ = std::make_unique<HTTPBonjour>();
        if (!bonjour_->publish(type_, name_, bound)) bonjour_.reset();
    }
    return true;
}

void HTTPServer::stop() {
    // The announcement is withdrawn first, so that clients are not sent to a server that is going
    // down.
    bonjour_.reset();
    // Makes a second call do nothing, such as the destructor's after an explicit stop.
    if (!impl_) return;
    impl_->attempts.stop();  // password attempts waiting for their turn give up
    // Connection threads still use the guard and the ledger until the daemon is down, so both are
    // destroyed only with impl_ at the end.
    impl_->daemon.reset();
    impl_->guard->Stop();
    impl_.reset();
}
