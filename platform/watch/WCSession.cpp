/*
 * Connects the app to one companion program by way of a WatchSocketServer. The server's thread
 * calls onFrame and onConnection, which update the state under mutex_ and pass the work for the
 * delegate and the handlers to the serial queue_. A connection counts as reachable only after its
 * hello frame, which also brings it the stored context. sendMessage parks its handlers in pending_
 * under a message id until a reply, a failed send or a disconnection takes them out. serverMutex_
 * guards the server pointer, and in this code it is not held together with mutex_.
 */
#include "platform/watch/WCSession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/URLResponse.h"
#include "platform/watch/WatchFrame.h"

namespace lv {

namespace {
constexpr char kTag[] = "watch";

Error sessionError(long code, std::string text) { return Error{WCErrorDomain, code, std::move(text)}; }

// A fresh private folder for one received file.
std::string makeInboxFolder() {
    std::string base = Sandbox::temporaryPath() + "/WatchInbox";
    Sandbox::ensureDirectory(base);
    std::string tmpl = base + "/file-XXXXXX";
    // mkdtemp fills in the X's in place and makes the folder, so two files of the same name do not
    // meet. An empty string tells of failure.
    if (!mkdtemp(tmpl.data())) return {};
    return tmpl;
}
} // namespace

WCSession& WCSession::defaultSession() {
    static WCSession session(watch::WatchSocketServer::defaultSocketPath());
    return session;
}

WCSession::WCSession(std::string socketPath) : socketPath_(std::move(socketPath)) {}

WCSession::~WCSession() {
    // The server stops first so that it can queue no more work; then the queue runs dry, because
    // its tasks capture this.
    invalidate();
    queue_.waitIdle();
}

std::shared_ptr<WCSessionDelegate> WCSession::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

void WCSession::setDelegate(std::weak_ptr<WCSessionDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
}

void WCSession::activateSession() {
    // Held through the start, so two threads activating at once end up with one server.
    std::lock_guard<std::mutex> serverLock(serverMutex_);
    if (server_ && server_->isRunning()) return;
    server_ = std::make_unique<watch::WatchSocketServer>(
        socketPath_, [this](ConnectionId id, Dictionary frame) { onFrame(id, std::move(frame)); },
        [this](ConnectionId id, bool connected) { onConnection(id, connected); });
    // A failed start leaves no server behind: the state reads NotActivated and the next call tries
    // anew.
    if (!server_->start()) server_.reset();
}

WCSessionActivationState WCSession::activationState() const {
    std::lock_guard<std::mutex> serverLock(serverMutex_);
    return server_ && server_->isRunning() ? WCSessionActivationState::Activated
                                           : WCSessionActivationState::NotActivated;
}

void WCSession::invalidate() {
    // Stopping joins the server's thread, and that thread may be waiting for serverMutex_ in
    // onFrame to send the context. So the pointer is taken out under the lock and the server
    // stopped after it is released; stopping inside would deadlock.
    std::unique_ptr<watch::WatchSocketServer> server;
    {
        std::lock_guard<std::mutex> serverLock(serverMutex_);
        server = std::move(server_);
    }
    // Its thread ends here; the disconnection it reports fails what waits for replies.
    if (server) server->stop();
}

std::string WCSession::pairedFilePath() { return Sandbox::libraryPath() + "/WatchConnectivity/Pairing.plist"; }

bool WCSession::isPaired() const {
    std::optional<Value> v = PropertyList::readFile(pairedFilePath());
    // A file that cannot be read counts as not paired, as before the first hello.
    return v && v->asDictionary().boolForKey("paired");
}

void WCSession::rememberPaired() {
    std::string path = pairedFilePath();
    Sandbox::ensureDirectory(path.substr(0, path.rfind('/')));
    if (!PropertyList::writeFile(path, Value(Dictionary{{"paired", Value(true)}}), nullptr, 0600))
        Log::warning(kTag, "could not remember the pairing in %s", path.c_str());
}

bool WCSession::isReachable() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return helloConnection_ != 0;
}

void WCSession::deliver(std::function<void(WCSessionDelegate&)> call) {
    queue_.async([this, call = std::move(call)] {
        // The delegate is looked up when the task runs, not when it is queued. The shared pointer
        // keeps it alive through the call; if it has gone by then, the call is dropped.
        if (std::shared_ptr<WCSessionDelegate> d = delegate()) call(*d);
    });
}

void WCSession::reply(ConnectionId id, const Value& requestId, Value body) {
    watch::WatchSocketServer* server = nullptr;
    // Held during the send, so invalidate() cannot take the server away in the middle of it.
    std::lock_guard<std::mutex> serverLock(serverMutex_);
    server = server_.get();
    if (!server) return;
    server->send(Dictionary{{"kind", Value(watch::kReply)}, {"id", requestId}, {"body", std::move(body)}}, id);
}

void WCSession::onConnection(ConnectionId id, bool connected) {
    if (connected) return;  // reachable once it says hello
    std::map<std::int64_t, Pending> failed;
    bool wasReachable = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A connection that closes without having said hello leaves the reachability as it was,
        // and no change is reported.
        if (helloConnection_ == id) {
            helloConnection_ = 0;
            wasReachable = true;
        }
        for (auto it = pending_.begin(); it != pending_.end();) {
            // Only messages sent over this connection fail. They leave the map under the lock, so
            // whoever removes an entry is the one that calls its handlers.
            if (it->second.connection == id) {
                failed.insert(*it);
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& [messageId, pending] : failed)
        if (pending.error)
            queue_.async([error = pending.error] {
                error(sessionError(WCErrorCodeNotReachable, "The companion left before it replied."));
            });
    if (wasReachable) deliver([this](WCSessionDelegate& d) { d.sessionReachabilityDidChange(*this); });
}

void WCSession::onFrame(ConnectionId id, Dictionary frame) {
    const std::string kind = frame.stringForKey("kind");
    if (kind == watch::kHello) {
        // Read before rememberPaired() writes the file, so that the watch state change is reported
        // for the first pairing and not for every hello.
        bool paired = isPaired();
        std::optional<Dictionary> context;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            helloConnection_ = id;
            // Copied here and sent below, after mutex_ is released, since a send may block for
            // seconds.
            if (hasContext_) context = context_;
        }
        Log::info(kTag, "companion \"%s\" said hello", frame.stringForKey("name").c_str());
        if (!paired) rememberPaired();
        if (context) {
            std::lock_guard<std::mutex> serverLock(serverMutex_);
            if (server_) server_->send(Dictionary{{"kind", Value(watch::kContext)}, {"body", Value(*context)}}, id);
        }
        deliver([this](WCSessionDelegate& d) { d.sessionReachabilityDidChange(*this); });
        if (!paired) deliver([this](WCSessionDelegate& d) { d.sessionWatchStateDidChange(*this); });
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The hello must have come over this same connection; frames from any other are dropped,
        // but the connection stays open.
        if (helloConnection_ != id) {
            Log::warning(kTag, "a %s frame before hello is dropped", kind.c_str());
            return;
        }
    }
    const Value* requestId = frame.find("id");
    const Value& body = frame.get("body");
    if (kind == watch::kMessage) {
        if (!body.isDictionary()) {
            Log::warning(kTag, "a message without a dictionary body is dropped");
            return;
        }
        Dictionary message = body.asDictionary();
        // No id means that the sender waits for no answer.
        if (!requestId) {
            deliver([this, message](WCSessionDelegate& d) { d.sessionDidReceiveMessage(*this, message); });
            return;
        }
        Value rid = *requestId;
        deliver([this, message, rid, id](WCSessionDelegate& d) {
            // The delegate may keep the reply handler, copy it or call it from several threads.
            // The copies share this flag, and the exchange lets only the first answer through, so
            // one request gets at most one reply.
            auto once = std::make_shared<std::atomic<bool>>(false);
            d.sessionDidReceiveMessageReplyHandler(*this, message, [this, rid, id, once](const Dictionary& answer) {
                if (!once->exchange(true)) reply(id, rid, Value(answer));
            });
        });
    } else if (kind == watch::kData) {
        // Unlike a message, data has no callback without a reply, so the id is required.
        if (!body.isData() || !requestId) {
            Log::warning(kTag, "a data frame without data or id is dropped");
            return;
        }
        Data data = body.asData();
        Value rid = *requestId;
        deliver([this, data, rid, id](WCSessionDelegate& d) {
            auto once = std::make_shared<std::atomic<bool>>(false);
            d.sessionDidReceiveMessageDataReplyHandler(*this, data, [this, rid, id, once](const Data& answer) {
                if (!once->exchange(true)) reply(id, rid, Value(answer));
            });
        });
    } else if (kind == watch::kFile) {
        // Writing the file and calling the delegate happen on the queue, so the socket's thread
        // goes on reading, and the file keeps its place among the other callbacks.
        queue_.async([this, id, frame = std::move(frame)] { receiveFile(id, frame); });
    } else if (kind == watch::kReply) {
        Pending pending;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A reply without an id is treated like one with an unknown id.
            auto it = requestId ? pending_.find(requestId->asInteger()) : pending_.end();
            if (it == pending_.end()) {
                Log::warning(kTag, "a reply to no message is dropped");
                return;
            }
            // Taking the entry out under the lock decides between this reply and a disconnection;
            // the later of the two finds nothing.
            pending = std::move(it->second);
            pending_.erase(it);
        }
        if (!body.isDictionary()) {
            if (pending.error)
                queue_.async([error = pending.error] {
                    error(sessionError(WCErrorCodeMessageReplyFailed, "The reply was no dictionary."));
                });
            return;
        }
        Dictionary answer = body.asDictionary();
        if (pending.reply) queue_.async([reply = pending.reply, answer] { reply(answer); });
    } else {
        // Context and event frames end here: they are known kinds, but this side only sends them.
        Log::debug(kTag, "a %s frame from the companion is ignored", kind.c_str());
    }
}

void WCSession::receiveFile(ConnectionId id, const Dictionary& frame) {
    const Value* requestId = frame.find("id");
    const Value& body = frame.get("body");
    // The name comes from the companion, so it is reduced to a usable file name before it becomes
    // part of a path.
    std::string name = URLResponse::safeFileName(frame.stringForKey("name"));
    bool stored = false;
    if (!body.isData() || name.empty()) {
        Log::warning(kTag, "a file without data or a usable name is dropped");
    } else if (std::string folder = makeInboxFolder(); folder.empty()) {
        Log::error(kTag, "no folder for a received file");
    } else {
        std::string path = folder + "/" + name;
        {
            // The inner scope closes the file before the delegate gets its path, so buffered bytes
            // have been written out by then.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            const Data& data = body.asData();
            out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
            stored = static_cast<bool>(out);
        }
        if (stored) {
            WCSessionFile file{path, frame.dictionaryForKey("metadata")};
            // This already runs on queue_, so the delegate is called directly. Going through
            // deliver() would put the call behind the removal of the folder below.
            if (std::shared_ptr<WCSessionDelegate> d = delegate()) d->sessionDidReceiveFile(*this, file);
        } else {
            Log::error(kTag, "could not store a received file in %s", folder.c_str());
        }
        // With an error code, a folder that cannot be removed does not throw out of the queue's
        // task.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // The answer tells whether the file was stored, not whether a delegate took it. Dropped files
    // are answered too, with false.
    if (requestId) reply(id, *requestId, Value(Dictionary{{"received", Value(stored)}}));
}

bool WCSession::updateApplicationContext(const Dictionary& context, std::optional<Error>* error) {
    // A trial encoding, done even with no companion connected, so a context that has unsupported
    // values or is too long is refused now and the earlier one stays in place.
    std::optional<std::string> probe = watch::encodeFrame(Dictionary{{"kind", Value(watch::kContext)}, {"body", Value(context)}});
    if (!probe) {
        if (error) *error = sessionError(WCErrorCodePayloadUnsupportedTypes, "The context cannot be sent.");
        return false;
    }
    ConnectionId to;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        context_ = context;
        hasContext_ = true;
        to = helloConnection_;
    }
    if (to != 0) {
        std::lock_guard<std::mutex> serverLock(serverMutex_);
        if (server_) server_->send(Dictionary{{"kind", Value(watch::kContext)}, {"body", Value(context)}}, to);
    }
    // True means that the context was kept. A companion that is away, or a send that fails, does
    // not change this, since the next hello sends it again.
    return true;
}

Dictionary WCSession::applicationContext() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return context_;
}

void WCSession::sendMessage(const Dictionary& message, ReplyHandler replyHandler, ErrorHandler errorHandler) {
    auto failWith = [&](long code, const char* text) {
        // Failures go through the queue, so the handler never runs inside the call to sendMessage.
        // Only the pointer to the text is captured, so it must be a literal.
        if (errorHandler) queue_.async([errorHandler, code, text] { errorHandler(sessionError(code, text)); });
    };
    ConnectionId to;
    std::int64_t messageId = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        to = helloConnection_;
        if (to != 0 && replyHandler) {
            messageId = nextMessageId_++;
            // Entered before the frame is sent, because the reply can arrive on the server's
            // thread before send() returns.
            pending_[messageId] = Pending{to, replyHandler, errorHandler};
        }
    }
    if (to == 0) return failWith(WCErrorCodeNotReachable, "The companion is not reachable.");
    Dictionary frame{{"body", Value(message)}};
    if (replyHandler) {
        frame.set("kind", Value(watch::kMessage));
        frame.set("id", Value(messageId));
    } else {
        // An event has no id and no pending entry, so nothing can answer it.
        frame.set("kind", Value(watch::kEvent));
    }
    bool sent;
    {
        std::lock_guard<std::mutex> serverLock(serverMutex_);
        sent = server_ && server_->send(frame, to);
    }
    if (sent) return;
    if (replyHandler) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The send failed, but the entry may have been taken meanwhile. Its handler has then been
        // dealt with, and failing here as well would report the message twice.
        if (pending_.erase(messageId) == 0) return;  // already failed by the disconnection
    }
    failWith(WCErrorCodeNotReachable, "The message could not be sent.");
}

} // namespace lv
