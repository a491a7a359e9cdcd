#pragma once
// The embeddable web server: a document root, a port, a connection class
// (one object of it per TCP connection, asked what to answer), optionally
// published on Bonjour. It refuses, before any connection code runs, a
// request whose Host header does not name this machine (403: DNS
// rebinding), a POST whose Origin or Referer is another site (403), a
// method the connection does not support (405) and, where the connection
// asks for a password, a request without valid digest credentials (401
// with a challenge). One client cannot lock out the others: the kit's
// connection guard shares the connection slots among addresses (a new
// address gets one even when all are taken) and cuts a connection that does
// not finish its header in time. Password attempts from one address are
// taken one at a time, whatever the number of its connections, and each
// failure makes its next attempt wait longer (a quarter second, doubling up
// to four seconds).
//
// Threads: start, stop and the setters belong to one owner thread; stop
// waits for the connection threads to end.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/kit/PLT_HttpConnectionGuard.h"
#include "platform/webserver/HTTPConnection.h"

class HTTPBonjour;

class HTTPServer {
public:
    using ConnectionFactory = std::function<std::unique_ptr<HTTPConnection>(HTTPServer&)>;

    HTTPServer();
    ~HTTPServer();
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    void setConnectionClass(ConnectionFactory factory) { factory_ = std::move(factory); }
    // A Bonjour type ("_http._tcp.") publishes the server while it runs;
    // an empty name lets the machine's host name stand for it.
    void setType(std::string type) { type_ = std::move(type); }
    void setName(std::string name) { name_ = std::move(name); }
    // 0 lets the system choose.
    void setPort(std::uint16_t port) { port_ = port; }
    void setDocumentRoot(std::string root) { documentRoot_ = std::move(root); }
    // The time a connection has for a whole request header (from its
    // opening or the end of its previous response) before it is cut.
    void setHeaderDeadline(std::chrono::milliseconds deadline) { headerDeadline_ = deadline; }
    const std::string& documentRoot() const { return documentRoot_; }

    // False with `error` set when the port cannot be bound or the server
    // cannot start. Bonjour failing (no daemon) is logged only.
    bool start(std::string* error = nullptr);
    void stop();
    bool isRunning() const;
    // The port bound while running, else 0.
    std::uint16_t listeningPort() const;

    struct Impl;  // libmicrohttpd glue, in the source file

private:
    ConnectionFactory factory_;
    std::string type_;
    std::string name_;
    std::uint16_t port_ = 0;
    std::string documentRoot_;
    std::chrono::milliseconds headerDeadline_ = PLT_HttpConnectionGuard::kHeaderDeadline;
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<HTTPBonjour> bonjour_;
};
