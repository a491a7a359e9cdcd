#pragma once
// The watch session's transport: a Unix stream socket that one companion
// program at a time connects to. The socket lives in a folder of mode 0700
// (by default "lumivo/watch.sock" in $XDG_RUNTIME_DIR, else in the
// sandbox's tmp folder), and a peer whose user (SO_PEERCRED) is not ours
// is refused. Frames are read and checked here (WatchFrame.h); a frame
// that is too long or does not parse closes the connection with a log line.
//
// Threads: one thread of its own accepts and reads; `onFrame` and
// `onConnection` are called on it, in order. send, isConnected and stop
// may be called from any thread. stop (and the destructor) return after the
// thread has ended; no callback runs afterwards.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/foundation/Value.h"

namespace lv::watch {

class WatchSocketServer {
public:
    // A connection's number: each accepted companion gets the next one.
    using ConnectionId = std::uint64_t;
    using FrameHandler = std::function<void(ConnectionId, Dictionary frame)>;
    using ConnectionHandler = std::function<void(ConnectionId, bool connected)>;

    WatchSocketServer(std::string socketPath, FrameHandler onFrame, ConnectionHandler onConnection);
    ~WatchSocketServer();
    WatchSocketServer(const WatchSocketServer&) = delete;
    WatchSocketServer& operator=(const WatchSocketServer&) = delete;

    // "<XDG_RUNTIME_DIR>/lumivo/watch.sock", else "<sandbox tmp>/lumivo/watch.sock".
    static std::string defaultSocketPath();

    // Makes the folder (0700, ours), replaces a stale socket and listens.
    // False with `error` set when the folder is not ours, another program
    // listens there, or the socket cannot be made.
    bool start(std::string* error = nullptr);
    void stop();
    bool isRunning() const { return running_; }
    const std::string& socketPath() const { return path_; }

    // Writes a frame to connection `id` (0: whichever is connected). False
    // when that one is gone, the frame cannot be written, or the peer takes
    // nothing for 5 s (the connection is then closed).
    bool send(const Dictionary& frame, ConnectionId id = 0);
    bool isConnected() const;
    ConnectionId currentConnection() const;

private:
    void loop();
    void acceptOne();
    // Reads what is there; false when the connection is to be closed.
    bool readSome();
    void closeClient(const char* why);

    std::string path_;
    FrameHandler onFrame_;
    ConnectionHandler onConnection_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
    std::atomic<bool> running_{false};

    // The client's descriptor and number; the reading thread closes it under
    // the lock, writers write under it, so no write reaches a reused descriptor.
    mutable std::mutex clientMutex_;
    int clientFd_ = -1;
    ConnectionId clientId_ = 0;
    ConnectionId nextId_ = 1;

    // Reading thread only: the frame being received.
    std::string inbox_;
};

} // namespace lv::watch
