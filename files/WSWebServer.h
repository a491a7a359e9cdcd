#pragma once
// The WiFi transfer server's owner: while the WiFi transfer screen is open
// it runs the embeddable web server on port 8080 (published on Bonjour as
// "_http._tcp."), whose connections are WSHttpConnection objects serving
// the bundle's "Web" pages over the documents folder.
//
// Threads: the main thread starts and stops it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/webserver/HTTPServer.h"

class WSWebServer {
public:
    static constexpr std::uint16_t kPort = 8080;

    WSWebServer() = default;
    ~WSWebServer();

    // Moves a "Password" default into the credential file, then starts the
    // server; the outcome is logged only ("Started HTTP Server on port %hu"
    // or "Error starting HTTP Server: %@").
    void startServer();
    void stopServer();
    bool isRunning() const;
    // Why the last start failed ("" after a start that worked).
    const std::string& lastError() const { return lastError_; }

    // For tests: the server while it exists.
    HTTPServer* httpServer() const { return httpServer_.get(); }

private:
    std::unique_ptr<HTTPServer> httpServer_;
    std::string lastError_;
};
