#pragma once
// libmicrohttpd glue shared by the kit's HTTP server and the embeddable web
// server: the daemon handle, binding the listening socket, the request's
// addresses and headers, and queueing a kit response (in-memory or streamed
// body) on a connection. Every function is called on the connection thread
// libmicrohttpd runs the request on.
#include <microhttpd.h>
#include <sys/socket.h>

#include <string>

#include "platform/kit/NPT_Http.h"
#include "platform/kit/NPT_Network.h"

// A libmicrohttpd daemon, stopped (its connection threads joined) when the wrapper goes.
class NPT_MhdDaemon {
public:
    NPT_MhdDaemon() = default;
    explicit NPT_MhdDaemon(MHD_Daemon* d) : d_(d) {}
    NPT_MhdDaemon(NPT_MhdDaemon&& o) noexcept : d_(o.d_) { o.d_ = nullptr; }
    NPT_MhdDaemon& operator=(NPT_MhdDaemon&& o) noexcept {
        if (this != &o) {
            reset();
            d_ = o.d_;
            o.d_ = nullptr;
        }
        return *this;
    }
    NPT_MhdDaemon(const NPT_MhdDaemon&) = delete;
    NPT_MhdDaemon& operator=(const NPT_MhdDaemon&) = delete;
    ~NPT_MhdDaemon() { reset(); }
    void reset() {
        if (d_) MHD_stop_daemon(d_);
        d_ = nullptr;
    }
    MHD_Daemon* get() const { return d_; }

private:
    MHD_Daemon* d_ = nullptr;
};

// A TCP socket bound to `address`:`port` (0: any port) and listening, with
// the port really bound in `bound`; -1 when the port cannot be bound.
int NPT_MhdBindListen(const NPT_IpAddress& address, NPT_UInt16 port, NPT_UInt16& bound);

// An IPv4 socket address (anything else: the empty address).
NPT_SocketAddress NPT_MhdToSocketAddress(const sockaddr* sa);

// The numeric text of an IPv4 or IPv6 address ("" for anything else), and
// of a connection's client: what per-address limits count by.
std::string NPT_MhdAddressText(const sockaddr* sa);
std::string NPT_MhdClientAddress(MHD_Connection* c);

// The connection's local and remote addresses.
NPT_HttpRequestContext NPT_MhdRequestContext(MHD_Connection* c);
// The same with the connection's local address already known (it is the
// same for all of a connection's requests).
NPT_HttpRequestContext NPT_MhdRequestContext(MHD_Connection* c, const NPT_SocketAddress& local);
// The local address of `c`'s socket.
NPT_SocketAddress NPT_MhdLocalAddress(MHD_Connection* c);

// The request's header fields (at most 200) added to `headers`.
void NPT_MhdCollectHeaders(MHD_Connection* c, NPT_HttpHeaders& headers);

// The request libmicrohttpd parsed, as a kit request: method, protocol,
// headers, and the URL of `raw_target` on the local address (the absolute
// form "http://host:port/path" names its path). False for a target that is
// neither.
bool NPT_MhdBuildRequest(MHD_Connection* c, const char* method, const char* version, std::string raw_target,
                         const NPT_HttpRequestContext& context, NPT_HttpRequest& request);

// An empty response with `status` (and the kit's Server header).
MHD_Result NPT_MhdQueueStatus(MHD_Connection* c, unsigned int status);

// Queues `response`: its status, its headers (Content-Length and
// Transfer-Encoding are the library's), its in-memory body or its stream
// (owned until libmicrohttpd is done with it; a stream of unknown length
// goes out chunked, one ending early cuts the connection).
MHD_Result NPT_MhdQueueResponse(MHD_Connection* c, NPT_HttpResponse& response);

// The daemon's error log, into ours at debug level.
void NPT_MhdLog(void* cls, const char* fmt, va_list ap);
