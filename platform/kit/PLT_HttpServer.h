#pragma once
// The kit's HTTP server: libmicrohttpd on a pool of connection workers, each
// serving one connection at a time on a thread of its own, so a handler may
// block for as long as it needs and holds its worker only. Idle workers take
// new connections themselves; the pool grows to one more than the connection
// limit (that one accepts while every slot is taken, so that the connection
// guard can make room) and its workers are kept for later connections. Handlers are chosen by path:
// the longest registered path that equals the request path or, for a handler
// registered with include_children, is a prefix of it at a "/" boundary.
//
// Threads: AddRequestHandler/RemoveRequestHandler may be called from any
// thread, also while the server runs; handlers run on connection threads.
// Start and Stop belong to one owner thread; Stop cuts open connections and
// waits for the workers to end (a handler under way first returns).
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/NPT_File.h"
#include "platform/kit/NPT_Http.h"
#include "platform/kit/NPT_Network.h"

class PLT_HttpServer {
public:
    using Handler =
        std::function<NPT_Result(NPT_HttpRequest&, const NPT_HttpRequestContext&, NPT_HttpResponse&)>;

    // `port` 0 lets the system pick one. With `allow_random_port_on_bind_failure`,
    // a given port that cannot be bound is replaced by the first of up to 100
    // random ports 1024 + rand % 1024 that binds. `max_clients` connections
    // are served at once (one worker each), shared among client addresses by
    // the connection guard: with every one taken, a new address still gets
    // one, for which the oldest idle connection of the address holding the
    // most is cut (PLT_HttpConnectionGuard).
    explicit PLT_HttpServer(NPT_IpAddress address = NPT_IpAddress::Any, NPT_UInt16 port = 0,
                            bool allow_random_port_on_bind_failure = false, NPT_Cardinal max_clients = 64);
    ~PLT_HttpServer();
    PLT_HttpServer(const PLT_HttpServer&) = delete;
    PLT_HttpServer& operator=(const PLT_HttpServer&) = delete;

    // NPT_ERROR_BIND_FAILED when no port could be bound; NPT_ERROR_INVALID_STATE when running.
    NPT_Result Start();
    NPT_Result Stop();
    bool IsRunning() const;
    // The port really bound (after Start), else the configured one.
    NPT_UInt16 GetPort() const { return port_; }

    // `handler` is not owned unless `transfer_ownership`.
    NPT_Result AddRequestHandler(NPT_HttpRequestHandler* handler, const char* path, bool include_children = false,
                                 bool transfer_ownership = false);
    NPT_Result AddRequestHandler(const char* path, Handler handler, bool include_children = false);
    NPT_Result RemoveRequestHandler(const char* path);

    // Largest request body accepted (413 beyond). Default 1 MiB.
    void SetMaxRequestBodySize(NPT_LargeSize size) { maxBody_ = size; }
    NPT_LargeSize GetMaxRequestBodySize() const { return maxBody_; }

    // Connections one client address may hold at once; 0 (the default) is a
    // quarter of max_clients. Read at Start.
    void SetMaxClientsPerAddress(NPT_Cardinal count) { maxPerAddress_ = count; }
    // Time a connection has for a whole request header, from its opening or
    // the end of its previous response (idle keep-alive included). Default
    // 15 s. Read at Start.
    void SetHeaderDeadline(NPT_Timeout milliseconds) { headerDeadline_ = milliseconds; }

    // The one place where kit results become HTTP status codes.
    static NPT_HttpStatusCode StatusForResult(NPT_Result result);

    // Answers `request` with the file at `file_path` (PLT_HttpServerServeFile.cpp).
    // `dlna_profile`, when given, is the DLNA profile the caller found in the
    // file; it replaces any the type's table names.
    static NPT_Result ServeFile(const NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                NPT_HttpResponse& response, NPT_String file_path,
                                std::string_view dlna_profile = {});
    // The same for a file the caller opened already: `stream` and `info`
    // from NPT_File::OpenRegularFile or AdoptRegularFile of `file_path`.
    static NPT_Result ServeOpenedFile(const NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                      NPT_HttpResponse& response, const NPT_String& file_path,
                                      NPT_InputStreamReference stream, const NPT_FileInfo& info,
                                      std::string_view dlna_profile = {});

    // The DLNA headers of a media body of type `mime`: ContentFeatures when
    // asked for (naming `dlna_profile` when given), TransferMode, and 406
    // without a body for a time-seek request.
    static void SetupDlnaHeaders(const NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                 NPT_HttpResponse& response, const std::string& mime,
                                 std::string_view dlna_profile = {});

    struct Impl;  // libmicrohttpd glue, in the source file

private:
    struct Route {
        NPT_String path;
        bool includeChildren;
        std::shared_ptr<NPT_HttpRequestHandler> handler;
    };
    std::shared_ptr<NPT_HttpRequestHandler> FindHandler(const NPT_String& path) const;
    friend struct Impl;

    NPT_IpAddress address_;
    NPT_UInt16 configuredPort_;
    NPT_UInt16 port_;
    bool rebind_;
    NPT_Cardinal maxClients_;
    NPT_LargeSize maxBody_ = 1024 * 1024;
    NPT_Cardinal maxPerAddress_ = 0;
    NPT_Timeout headerDeadline_ = 15000;
    mutable std::mutex routesMutex_;
    std::vector<Route> routes_;
    std::unique_ptr<Impl> impl_;
};
