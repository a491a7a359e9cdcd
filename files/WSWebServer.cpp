/*
 * Runs one HTTP server, which httpServer_ holds only once its start has succeeded. A start settles
 * the password first, then configures a local server object and starts it. The outcome goes to the
 * log and to lastError_, which a successful start clears.
 */
#include "files/WSWebServer.h"

#include "files/WSHttpConnection.h"
#include "files/WSPasswordStore.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace {
constexpr const char* kTag = "WiFiTransfer";
}

WSWebServer::~WSWebServer() { stopServer(); }

void WSWebServer::startServer() {
    // Comes first so that a password changed in the keyring since the last start is read again.
    WSPasswordStore::forget();
    WSPasswordStore::takePasswordFromDefaults(lv::UserDefaults::standard());
    auto server = std::make_unique<HTTPServer>();
    server->setConnectionClass(
        [](HTTPServer& s) -> std::unique_ptr<HTTPConnection> { return std::make_unique<WSHttpConnection>(s); });
    server->setType("_http._tcp.");
    server->setPort(kPort);
    std::string root = lv::Bundle::mainBundle().resourcePath() + "/Web";
    lv::Log::info(kTag, "Setting document root: %s", root.c_str());
    server->setDocumentRoot(root);
    std::string error;
    if (!server->start(&error)) {
        lv::Log::error(kTag, "Error starting HTTP Server: %s", error.c_str());
        lastError_ = error;
        return;
    }
    lastError_.clear();
    lv::Log::info(kTag, "Started HTTP Server on port %hu", server->listeningPort());
    httpServer_ = std::move(server);
}

void WSWebServer::stopServer() {
    // Makes a repeated stop harmless, such as the destructor's after an explicit one.
    if (!httpServer_) return;
    httpServer_->stop();
    httpServer_.reset();
}

bool WSWebServer::isRunning() const { return httpServer_ && httpServer_->isRunning(); }
