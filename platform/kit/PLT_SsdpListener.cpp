/*
 * Receives SSDP datagrams on one thread and hands the parsed messages to registered listeners.
 * Start binds the socket, joins the multicast group, creates the wake descriptor and only then
 * launches Run, which polls both descriptors until Stop signals the second one. The listener list
 * is the state shared with callers and is used under mutex_.
 */
#include "platform/kit/PLT_SsdpListener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/foundation/Log.h"

namespace {
constexpr const char* kTag = "kit.ssdp";
}

PLT_SsdpListener::~PLT_SsdpListener() { Stop(); }

// Called at start and again from the receive loop. A failed join is only logged, so one bad
// address does not keep the others from being joined.
void PLT_SsdpListener::JoinGroups() {
    NPT_IpAddress group;
    group.Parse(PLT_SSDP_MULTICAST_ADDRESS);
    NPT_List<NPT_NetworkInterface> itfs;
    NPT_NetworkInterface::GetNetworkInterfaces(itfs, true);
    for (const auto& itf : itfs) {
        if (!(itf.GetFlags() & NPT_NetworkInterface::FLAG_MULTICAST)) continue;
        for (const auto& a : itf.GetAddresses())
            if (NPT_FAILED(socket_.JoinGroup(group, a.GetPrimaryAddress())))
                lv::Log::debug(kTag, "cannot join the SSDP group on %s", itf.GetName().GetChars());
    }
}

NPT_Result PLT_SsdpListener::Start() {
    if (IsRunning()) return NPT_ERROR_INVALID_STATE;
    NPT_Result r = socket_.Bind(NPT_SocketAddress(NPT_IpAddress::Any, PLT_SSDP_PORT), true);
    if (NPT_FAILED(r)) {
        lv::Log::error(kTag, "cannot bind the SSDP port %u", PLT_SSDP_PORT);
        return r;
    }
    JoinGroups();
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        socket_.Close();
        return NPT_ERROR_SOCKET_FAILED;
    }
    // The thread comes last because IsRunning asks only whether it is joinable: a Start that
    // failed earlier still counts as stopped.
    thread_ = std::thread([this] { Run(); });
    return NPT_SUCCESS;
}

NPT_Result PLT_SsdpListener::Stop() {
    if (!IsRunning()) return NPT_SUCCESS;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
    // The join must come before the closes, since the loop polls both descriptors until it
    // returns.
    thread_.join();
    close(wake_);
    wake_ = -1;
    socket_.Close();
    return NPT_SUCCESS;
}

void PLT_SsdpListener::AddListener(PLT_SsdpPacketListener* listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A listener added twice is stored once, so it gets each packet once and a single removal is
    // enough.
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void PLT_SsdpListener::RemoveListener(PLT_SsdpPacketListener* listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void PLT_SsdpListener::Run() {
    // The extra byte exposes oversized datagrams: one that fills it reports more than MAX_SIZE and
    // is dropped, where an exact buffer would make a cut-off datagram look complete.
    std::vector<char> buffer(PLT_SsdpMessage::MAX_SIZE + 1);
    auto lastJoin = std::chrono::steady_clock::now();
    for (;;) {
        pollfd fds[2] = {{socket_.GetFd(), POLLIN, 0}, {wake_, POLLIN, 0}};
        // The 30 second timeout lets the group refresh below run on a silent network too.
        int r = poll(fds, 2, 30000);
        if (r < 0) continue;
        if (fds[1].revents) return;
        // Interfaces come and go: join the group on new ones now and then.
        if (std::chrono::steady_clock::now() - lastJoin > std::chrono::seconds(30)) {
            JoinGroups();
            lastJoin = std::chrono::steady_clock::now();
        }
        if (!(fds[0].revents & POLLIN)) continue;
        std::size_t got = 0;
        NPT_SocketAddress from;
        if (NPT_FAILED(socket_.Receive(buffer.data(), buffer.size(), got, from, 0))) continue;
        if (got > PLT_SsdpMessage::MAX_SIZE) {
            lv::Log::warning(kTag, "dropped an oversized datagram from %s", from.ToString().GetChars());
            continue;
        }
        PLT_SsdpMessage message;
        if (NPT_FAILED(PLT_SsdpMessage::Parse(buffer.data(), got, message))) {
            lv::Log::warning(kTag, "dropped a malformed datagram from %s", from.ToString().GetChars());
            continue;
        }
        // Held through the calls, so a listener must not add or remove listeners from within
        // OnSsdpPacket: it would wait for the lock its own thread holds.
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto* l : listeners_) l->OnSsdpPacket(message, from);
    }
}
