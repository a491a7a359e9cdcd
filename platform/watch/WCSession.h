#pragma once
// The watch session (WatchConnectivity's WCSession). There is no watch on
// this system: the companion is any program of the same user that speaks
// the protocol of WatchProtocol.md over the session's Unix socket
// (WatchSocketServer). The first companion that says hello pairs it for
// good: isPaired and isWatchAppInstalled stay YES from then on (kept in the
// sandbox's Library folder).
//
// Threads: every method may be called from any thread. The delegate's
// callbacks, reply handlers and error handlers run on the session's own
// serial queue, one at a time, in the order the frames arrived. The
// delegate is held weakly.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Value.h"
#include "platform/net/Error.h"
#include "platform/watch/WatchSocketServer.h"

namespace lv {

class WCSession;

// A file a companion sent: valid only while sessionDidReceiveFile runs; the
// session removes it afterwards.
struct WCSessionFile {
    std::string fileURL;  // an absolute path; its last component is the sender's name, made safe
    Dictionary metadata;
};

enum class WCSessionActivationState { NotActivated = 0, Inactive = 1, Activated = 2 };

inline constexpr char WCErrorDomain[] = "WCErrorDomain";
enum WCErrorCode : long {
    WCErrorCodeGenericError = 7001,
    WCErrorCodeSessionNotActivated = 7004,
    WCErrorCodeNotReachable = 7007,
    WCErrorCodeMessageReplyFailed = 7011,
    WCErrorCodePayloadUnsupportedTypes = 7010,
};

class WCSessionDelegate {
public:
    virtual ~WCSessionDelegate() = default;
    // A message sent without a reply handler.
    virtual void sessionDidReceiveMessage(WCSession&, const Dictionary&) {}
    virtual void sessionDidReceiveMessageReplyHandler(WCSession&, const Dictionary&,
                                                      std::function<void(const Dictionary&)>) {}
    virtual void sessionDidReceiveMessageDataReplyHandler(WCSession&, const Data&,
                                                          std::function<void(const Data&)>) {}
    virtual void sessionDidReceiveFile(WCSession&, const WCSessionFile&) {}
    // isPaired or isWatchAppInstalled changed.
    virtual void sessionWatchStateDidChange(WCSession&) {}
    virtual void sessionReachabilityDidChange(WCSession&) {}
};

class WCSession {
public:
    using ReplyHandler = std::function<void(const Dictionary&)>;
    using ErrorHandler = std::function<void(const Error&)>;

    static bool isSupported() { return true; }
    static WCSession& defaultSession();

    // A session listening on `socketPath` (tests; the default session uses
    // WatchSocketServer::defaultSocketPath()).
    explicit WCSession(std::string socketPath);
    ~WCSession();
    WCSession(const WCSession&) = delete;
    WCSession& operator=(const WCSession&) = delete;

    std::shared_ptr<WCSessionDelegate> delegate() const;
    void setDelegate(std::weak_ptr<WCSessionDelegate> delegate);

    // Starts listening; again after a failure or an invalidate, a no-op while it listens.
    void activateSession();
    WCSessionActivationState activationState() const;
    // Stops listening and drops the companion (tests, the end of the process).
    void invalidate();
    const std::string& socketPath() const { return socketPath_; }

    bool isPaired() const;
    bool isWatchAppInstalled() const { return isPaired(); }
    // A companion is connected and said hello.
    bool isReachable() const;

    // To the companion: with a reply handler as a "message" whose "reply"
    // reaches the handler; without one as an "event". The error handler
    // hears of a companion that is not reachable or left before replying.
    void sendMessage(const Dictionary& message, ReplyHandler replyHandler, ErrorHandler errorHandler);

    // Kept, and sent to the companion now and to each one that says hello later.
    bool updateApplicationContext(const Dictionary& context, std::optional<Error>* error = nullptr);
    Dictionary applicationContext() const;

    // Waits until every callback queued so far has run (tests).
    void waitIdle() { queue_.waitIdle(); }

private:
    using ConnectionId = watch::WatchSocketServer::ConnectionId;
    void onFrame(ConnectionId id, Dictionary frame);
    void onConnection(ConnectionId id, bool connected);
    void receiveFile(ConnectionId id, const Dictionary& frame);
    void rememberPaired();
    static std::string pairedFilePath();
    void reply(ConnectionId id, const Value& requestId, Value body);
    void deliver(std::function<void(WCSessionDelegate&)> call);

    std::string socketPath_;
    DispatchQueue queue_{"WCSession"};
    mutable std::mutex serverMutex_;  // taken before mutex_, never inside a callback of the server
    std::unique_ptr<watch::WatchSocketServer> server_;

    mutable std::mutex mutex_;
    std::weak_ptr<WCSessionDelegate> delegate_;
    bool activating_ = false;
    ConnectionId helloConnection_ = 0;  // the connected companion that said hello
    Dictionary context_;
    bool hasContext_ = false;
    std::int64_t nextMessageId_ = 1;
    struct Pending {
        ConnectionId connection;
        ReplyHandler reply;
        ErrorHandler error;
    };
    std::map<std::int64_t, Pending> pending_;
};

} // namespace lv
