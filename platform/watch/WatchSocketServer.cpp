/*
 * Listens on a Unix socket and serves one companion at a time from a thread of its own. start()
 * prepares the folder and the socket, then loop() waits in poll for a stop signal, a new
 * connection or bytes from the companion. Received bytes gather in inbox_ until whole frames can
 * be decoded and passed to onFrame_. send() may run on other threads, so clientMutex_ guards the
 * client's descriptor and id, while inbox_ belongs to the loop thread alone. The handlers run on
 * that thread with clientMutex_ released, so they may call send().
 */
#include "platform/watch/WatchSocketServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/watch/WatchFrame.h"

namespace lv::watch {

namespace {
constexpr char kTag[] = "watch";
constexpr int kSendTimeoutMs = 5000;

std::string errnoText() { return std::strerror(errno); }

// The folder of the socket: made with mode 0700, or, when it exists, a real
// folder (no link) of ours, brought to 0700.
bool ensurePrivateFolder(const std::string& dir, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = dir + ": " + why;
        return false;
    };
    std::size_t slash = dir.rfind('/');
    // mkdir makes one level only, so the parent has to exist first.
    if (slash != std::string::npos && slash > 0) Sandbox::ensureDirectory(dir.substr(0, slash));
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errnoText());
    struct stat st {};
    // lstat looks at the entry itself: a link to a folder fails the next test instead of being
    // followed.
    if (lstat(dir.c_str(), &st) != 0) return fail(errnoText());
    if (!S_ISDIR(st.st_mode)) return fail("not a folder");
    if (st.st_uid != geteuid()) return fail("the folder belongs to another user");
    if ((st.st_mode & 0777) != 0700 && chmod(dir.c_str(), 0700) != 0) return fail(errnoText());
    return true;
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // An equal length is refused too, because the path needs a closing zero, which the memset has
    // put there. With Linux's 108 bytes the longest path is 107.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}
} // namespace

WatchSocketServer::WatchSocketServer(std::string socketPath, FrameHandler onFrame, ConnectionHandler onConnection)
    : path_(std::move(socketPath)), onFrame_(std::move(onFrame)), onConnection_(std::move(onConnection)) {}

WatchSocketServer::~WatchSocketServer() { stop(); }

std::string WatchSocketServer::defaultSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative runtime directory falls back to the temporary folder.
    std::string base = runtime && *runtime == '/' ? std::string(runtime) : Sandbox::temporaryPath();
    return base + "/lumivo/watch.sock";
}

bool WatchSocketServer::start(std::string* error) {
    if (running_) return true;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        Log::error(kTag, "watch socket %s: %s", path_.c_str(), why.c_str());
        if (listenFd_ >= 0) close(listenFd_);
        listenFd_ = -1;
        return false;
    };
    std::size_t slash = path_.rfind('/');
    if (slash == std::string::npos) return fail("no folder in the socket path");
    std::string why;
    if (!ensurePrivateFolder(path_.substr(0, slash), &why)) return fail(why);
    sockaddr_un addr;
    if (!fillAddress(path_, addr)) return fail("the path is too long for a socket");

    // A socket left by an earlier run is replaced; one that answers belongs
    // to a program that still runs.
    struct stat st {};
    if (lstat(path_.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return fail("something else lies at the socket's path");
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A socket file outlives its program, so its presence proves nothing. A connection that is
        // accepted shows a living listener; a refused one marks a leftover, which must be unlinked
        // or bind would fail.
        bool answered = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0) close(probe);
        if (answered) return fail("another program listens on it");
        unlink(path_.c_str());
    }
    // Non-blocking, so that accept4 cannot hang the loop when a peer leaves between poll and
    // accept.
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) return fail(errnoText());
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail(errnoText());
    chmod(path_.c_str(), 0600);
    if (listen(listenFd_, 4) != 0) return fail(errnoText());
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return fail(errnoText());
    running_ = true;
    thread_ = std::thread([this] { loop(); });
    Log::info(kTag, "watch session listens on %s", path_.c_str());
    return true;
}

void WatchSocketServer::stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (!thread_.joinable()) return;
    // The count makes wakeFd_ readable, which ends a poll that has no timeout. The thread is
    // joined before the descriptors are closed, because it polls them until then. A handler must
    // not call stop(): it runs on the very thread being joined.
    std::uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
    thread_.join();
    running_ = false;
    close(wakeFd_);
    wakeFd_ = -1;
    close(listenFd_);
    listenFd_ = -1;
    unlink(path_.c_str());
}

bool WatchSocketServer::isConnected() const {
    std::lock_guard<std::mutex> lock(clientMutex_);
    return clientFd_ >= 0;
}

WatchSocketServer::ConnectionId WatchSocketServer::currentConnection() const {
    std::lock_guard<std::mutex> lock(clientMutex_);
    return clientFd_ >= 0 ? clientId_ : 0;
}

void WatchSocketServer::loop() {
    for (;;) {
        int client;
        {
            std::lock_guard<std::mutex> lock(clientMutex_);
            client = clientFd_;
        }
        pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {client, POLLIN, 0}};
        // Without a client the third entry is left out. A client accepted in this pass is first
        // polled in the next one.
        int n = poll(fds, client >= 0 ? 3 : 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            Log::error(kTag, "watch socket: poll failed: %s", errnoText().c_str());
            break;
        }
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) acceptOne();
        // A hang-up or an error sets revents without being asked for; readSome() then finds the
        // end of the stream and the client is closed.
        if (client >= 0 && fds[2].revents && !readSome()) closeClient(nullptr);
    }
    closeClient(nullptr);
}

void WatchSocketServer::acceptOne() {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred cred {};
    socklen_t len = sizeof cred;
    // The kernel supplies the peer's user id, so only programs of the same user are let in.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
        Log::warning(kTag, "watch socket: refused a peer of user %d (pid %d)", static_cast<int>(cred.uid),
                     static_cast<int>(cred.pid));
        close(fd);
        return;
    }
    ConnectionId id;
    {
        std::lock_guard<std::mutex> lock(clientMutex_);
        // The companion already connected keeps its place; the newcomer is turned away.
        if (clientFd_ >= 0) {
            Log::warning(kTag, "watch socket: a companion is already connected; refused pid %d",
                         static_cast<int>(cred.pid));
            close(fd);
            return;
        }
        clientFd_ = fd;
        // Descriptor numbers are reused, ids are not: a late reply meant for an earlier connection
        // carries the old id, and send() refuses it.
        clientId_ = id = nextId_++;
    }
    inbox_.clear();
    Log::info(kTag, "watch socket: companion connected (pid %d)", static_cast<int>(cred.pid));
    if (onConnection_) onConnection_(id, true);
}

bool WatchSocketServer::readSome() {
    int fd;
    ConnectionId id;
    {
        std::lock_guard<std::mutex> lock(clientMutex_);
        fd = clientFd_;
        id = clientId_;
    }
    if (fd < 0) return false;
    char buf[64 * 1024];
    ssize_t got = recv(fd, buf, sizeof buf, 0);
    if (got == 0) return false;
    // Nothing to read yet or an interrupted call is no reason to close; other errors are.
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    inbox_.append(buf, static_cast<std::size_t>(got));
    std::size_t used = 0;
    while (inbox_.size() - used >= kHeaderLength) {
        std::uint32_t length = frameLength(reinterpret_cast<const std::uint8_t*>(inbox_.data() + used));
        // The kind is still unknown, so the larger limit applies. Checking before the body is
        // complete keeps a huge announced length from filling inbox_.
        if (length > kMaxFileFrameLength) {
            Log::warning(kTag, "watch socket: a frame of %u bytes; closing the connection", length);
            return false;
        }
        // The rest of the frame has yet to come. With 704 bytes and frames of 300, two frames use
        // 304 each, and the remaining 96 bytes wait for the next read.
        if (inbox_.size() - used - kHeaderLength < length) break;
        std::string why;
        std::optional<Dictionary> frame =
            decodeFrame(std::string_view(inbox_).substr(used + kHeaderLength, length), &why);
        used += kHeaderLength + length;
        if (!frame) {
            Log::warning(kTag, "watch socket: a bad frame (%s); closing the connection", why.c_str());
            return false;
        }
        if (onFrame_) onFrame_(id, std::move(*frame));
    }
    // Removed once after all whole frames, not after each, so the remainder is moved only one
    // time.
    inbox_.erase(0, used);
    return true;
}

void WatchSocketServer::closeClient(const char* why) {
    ConnectionId id;
    {
        std::lock_guard<std::mutex> lock(clientMutex_);
        if (clientFd_ < 0) return;
        // Closed under the lock, so send() cannot write to a number that has already been given to
        // another file.
        close(clientFd_);
        clientFd_ = -1;
        id = clientId_;
    }
    inbox_.clear();
    // A file frame may have grown the buffer to many megabytes; clear() alone would keep that
    // memory.
    inbox_.shrink_to_fit();
    Log::info(kTag, "watch socket: companion disconnected%s%s", why ? ": " : "", why ? why : "");
    if (onConnection_) onConnection_(id, false);
}

bool WatchSocketServer::send(const Dictionary& frame, ConnectionId id) {
    std::optional<std::string> bytes = encodeFrame(frame);
    if (!bytes) {
        Log::warning(kTag, "watch socket: a %s frame could not be written", frame.stringForKey("kind").c_str());
        return false;
    }
    // Held for the whole frame so that frames from two threads do not mix. While a companion is
    // slow, others who need this lock wait as well, the loop included.
    std::lock_guard<std::mutex> lock(clientMutex_);
    // Id 0 means whichever companion is connected.
    if (clientFd_ < 0 || (id != 0 && id != clientId_)) return false;
    // One deadline covers the whole frame; waiting again after a partial write does not restart
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
    std::size_t sent = 0;
    while (sent < bytes->size()) {
        ssize_t n = ::send(clientFd_, bytes->data() + sent, bytes->size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (n < 0 && errno == EAGAIN && left.count() > 0) {
            pollfd p{clientFd_, POLLOUT, 0};
            // The result is not needed: the next send shows whether there is room, and the
            // deadline ends the retries.
            poll(&p, 1, static_cast<int>(left.count()));
            continue;
        }
        // Gone, or it takes nothing: the reading thread closes it.
        Log::warning(kTag, "watch socket: the companion takes no frames; closing the connection");
        // Part of the frame may be out already, so the stream cannot be used further. shutdown
        // wakes the loop, whose recv then sees the end, closes the descriptor and reports the
        // disconnection. Closing it here would take it from under that thread.
        shutdown(clientFd_, SHUT_RDWR);
        return false;
    }
    return true;
}

} // namespace lv::watch
