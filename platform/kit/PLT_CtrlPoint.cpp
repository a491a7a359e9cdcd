/*
 * Finds UPnP devices on the network and keeps the list of those alive. Search answers come in
 * through ReceiveLoop and announcements through OnSsdpPacket; both are posted to loop_, where a
 * message refreshes a known device, removes it, or queues Fetch on a fetcher thread. Fetch
 * downloads the descriptions and posts the result back to loop_, where Fetched lists the device.
 * mutex_ guards the device, fetch, socket and ignore tables and is released before listeners are
 * notified. Listeners are called on their own loop through Hub, which has a separate mutex.
 * Searches need Start first.
 */
#include "platform/kit/PLT_CtrlPoint.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/kit/PLT_Constants.h"
#include "platform/kit/PLT_UdpSocket.h"

namespace {

constexpr const char* kTag = "kit.ctrlpoint";
// Descriptions waiting or being fetched: in all, and from one host.
constexpr std::size_t kMaxFetching = 256;
constexpr std::size_t kMaxFetchingPerHost = 16;
constexpr unsigned kFetchThreads = 4;
// One device's description and service descriptions together.
constexpr std::chrono::milliseconds kDeviceFetchTime(10000);
constexpr NPT_Timeout kConnectTimeout = 3000;
// Upper bound for one request; service descriptions get less once the device's total time runs
// short.
constexpr NPT_Timeout kDescriptionTimeout = 5000;
constexpr std::size_t kMaxDevices = 256;
constexpr std::size_t kMaxSockets = 64;
constexpr std::size_t kMaxIgnored = 1024;

// Parents come before their embedded devices, depth first. NotifyAdded and NotifyRemoved rely on
// this order.
void collect(const PLT_DeviceDataReference& d, PLT_DeviceDataReferenceList& out) {
    out.Add(d);
    for (const auto& e : d->GetEmbeddedDevices()) collect(e, out);
}

bool treeHas(const PLT_DeviceDataReference& root, const NPT_String& uuid) {
    if (root->GetUUID() == uuid) return true;
    PLT_DeviceDataReference found;
    return NPT_SUCCEEDED(root->FindEmbeddedDevice(uuid, found));
}

} // namespace

// Listener registry shared with the tasks posted to the listener loop, so a
// late task finds it even after the control point is gone.
struct PLT_CtrlPoint::Hub : std::enable_shared_from_this<Hub> {
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<PLT_CtrlPointListener*> listeners;
    // The listener being called right now, null between calls. Remove waits on idle until it is no
    // longer the one being removed.
    PLT_CtrlPointListener* inFlight = nullptr;
    std::thread::id inFlightThread;
    lv::RunLoop* loop = nullptr;

    void Post(bool added, PLT_DeviceDataReference device) {
        lv::RunLoop* target;
        {
            // The loop is picked when the event is posted, so SetListenerLoop affects later events
            // only. The lock is released before posting.
            std::lock_guard<std::mutex> lock(mutex);
            target = loop ? loop : &lv::RunLoop::main();
        }
        auto self = shared_from_this();
        target->post([self, added, device]() mutable {
            self->DeliverEach(nullptr, [&](PLT_CtrlPointListener* l) {
                if (added) l->OnDeviceAdded(device);
                else l->OnDeviceRemoved(device);
            });
        });
    }

    // Calls each listener in turn; RemoveListener waits for the one in flight.
    void DeliverEach(const std::function<void()>& prologue, const std::function<void(PLT_CtrlPointListener*)>& call) {
        // Runs once on the listener loop, ahead of the listeners and even when there are none.
        if (prologue) prologue();
        std::unique_lock<std::mutex> lock(mutex);
        // The copy keeps the iteration valid while listeners come and go during the unlocked
        // calls. The lookup in the live list then skips one removed since, and a listener added
        // meanwhile is first called for the next event.
        std::vector<PLT_CtrlPointListener*> snapshot = listeners;
        for (PLT_CtrlPointListener* l : snapshot) {
            if (std::find(listeners.begin(), listeners.end(), l) == listeners.end()) continue;
            inFlight = l;
            inFlightThread = std::this_thread::get_id();
            lock.unlock();
            // An exception must not leave this function: inFlight would stay set, a waiting Remove
            // would never wake, and the remaining listeners would miss the event.
            try {
                call(l);
            } catch (...) {
                lv::Log::error(kTag, "a listener threw");
            }
            lock.lock();
            inFlight = nullptr;
            idle.notify_all();
        }
    }

    // The erase keeps later rounds and the rest of a running round from calling the listener, and
    // the wait covers a call already begun. A caller on another thread may therefore destroy the
    // listener once this returns.
    void Remove(PLT_CtrlPointListener* l) {
        std::unique_lock<std::mutex> lock(mutex);
        listeners.erase(std::remove(listeners.begin(), listeners.end(), l), listeners.end());
        // A listener removing itself from inside its own call must not wait for itself.
        if (inFlightThread != std::this_thread::get_id()) idle.wait(lock, [&] { return inFlight != l; });
    }
};

PLT_CtrlPoint::PLT_CtrlPoint(const char* search_criteria)
    : searchCriteria_(search_criteria && *search_criteria ? search_criteria : "upnp:rootdevice"),
      hub_(std::make_shared<Hub>()),
      loop_("kit-ctrlpoint"),
      fetcher_(kFetchThreads, kMaxFetchingPerHost) {}

PLT_CtrlPoint::~PLT_CtrlPoint() { Stop(); }

bool PLT_CtrlPoint::IsRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

void PLT_CtrlPoint::SetListenerLoop(lv::RunLoop* loop) {
    std::lock_guard<std::mutex> lock(hub_->mutex);
    hub_->loop = loop;
}

// Adding a listener twice succeeds but registers it once, so each event reaches it once. It is not
// told about devices found earlier; GetDevices lists those.
NPT_Result PLT_CtrlPoint::AddListener(PLT_CtrlPointListener* listener) {
    if (!listener) return NPT_ERROR_INVALID_PARAMETERS;
    {
        std::lock_guard<std::mutex> lock(hub_->mutex);
        if (std::find(hub_->listeners.begin(), hub_->listeners.end(), listener) != hub_->listeners.end())
            return NPT_SUCCESS;
        hub_->listeners.push_back(listener);
    }
    return NPT_SUCCESS;
}

void PLT_CtrlPoint::PostToListeners(std::function<void()> prologue,
                                    std::function<void(PLT_CtrlPointListener*)> call) {
    lv::RunLoop* target;
    {
        std::lock_guard<std::mutex> lock(hub_->mutex);
        target = hub_->loop ? hub_->loop : &lv::RunLoop::main();
    }
    auto hub = hub_;
    target->post([hub, prologue = std::move(prologue), call = std::move(call)] { hub->DeliverEach(prologue, call); });
}

NPT_Result PLT_CtrlPoint::RemoveListener(PLT_CtrlPointListener* listener) {
    hub_->Remove(listener);
    return NPT_SUCCESS;
}

NPT_Result PLT_CtrlPoint::Start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_) return NPT_ERROR_INVALID_STATE;
        // Created before the receiver thread starts, because ReceiveLoop polls it from its first
        // turn. Non-blocking, so neither a read nor a write on it can hang a thread.
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) return NPT_ERROR_SOCKET_FAILED;
        running_ = true;
    }
    // The loop and the fetcher run before the receiver, which hands them work as soon as an answer
    // arrives.
    loop_.Start();
    fetcher_.Start();
    receiver_ = std::thread([this] { ReceiveLoop(); });
    // Leases are checked once a second, so a device is dropped about a second after its lease ends
    // at the latest, unless the loop is held up.
    loop_.Schedule(NPT_TimeStamp(1.0), [this] { Expire(); }, NPT_TimeStamp(1.0));
    StartControl();
    return Search(NPT_HttpUrl("239.255.255.250", 1900, "*"), searchCriteria_, 5, NPT_TimeStamp(50.0));
}

NPT_Result PLT_CtrlPoint::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return NPT_SUCCESS;
        // Cleared first: ReceiveLoop ends on it, new searches are refused, and messages or fetch
        // results still queued on the loop no longer add devices.
        running_ = false;
    }
    // Breaks the receiver out of poll, which could otherwise sleep for up to 5 seconds.
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
    // Joined before wake_ is closed below, since the receiver polls that descriptor.
    if (receiver_.joinable()) receiver_.join();
    StopControl();
    fetcher_.Stop();  // aborts the fetches under way
    loop_.Stop();
    NPT_Map<NPT_String, Known> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sockets_.clear();
        close(wake_);
        wake_ = -1;
        // The devices are moved out so that the removals are announced without mutex_ held. The
        // ignored uuids and the listeners are kept for a later Start.
        gone = std::move(devices_);
        devices_.Clear();
        fetching_.clear();
        byeDuringFetch_.clear();
    }
    for (auto& e : gone) NotifyRemoved(e.GetValue().root);
    return NPT_SUCCESS;
}

NPT_Result PLT_CtrlPoint::IgnoreUUID(const char* uuid) {
    if (!uuid || !*uuid) return NPT_ERROR_INVALID_PARAMETERS;
    bool known;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ignored_.size() >= kMaxIgnored) return NPT_ERROR_OUT_OF_RANGE;
        ignored_.insert(uuid);
        // Only noted here; Remove takes mutex_ itself, and the mutex is not recursive.
        known = devices_.HasKey(uuid);
    }
    // Found before it was ignored: it goes now, so it is never listed afterwards.
    if (known) Remove(uuid);
    return NPT_SUCCESS;
}

bool PLT_CtrlPoint::IsIgnored(const char* uuid) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ignored_.count(uuid) > 0;
}

// Matches roots and embedded devices alike. With return_root set, the uuid of an embedded device
// yields the root of its tree instead of the device itself.
NPT_Result PLT_CtrlPoint::FindDevice(const char* uuid, PLT_DeviceDataReference& device, bool return_root) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : devices_) {
        const PLT_DeviceDataReference& root = e.GetValue().root;
        if (root->GetUUID() == uuid) {
            device = root;
            return NPT_SUCCESS;
        }
        PLT_DeviceDataReference found;
        if (NPT_SUCCEEDED(root->FindEmbeddedDevice(uuid, found))) {
            device = return_root ? root : found;
            return NPT_SUCCESS;
        }
    }
    return NPT_ERROR_NO_SUCH_ITEM;
}

NPT_Result PLT_CtrlPoint::GetDevices(PLT_DeviceDataReferenceList& devices) const {
    std::lock_guard<std::mutex> lock(mutex_);
    devices.Clear();
    // Roots only; embedded devices are reached through them.
    for (const auto& e : devices_) devices.Add(e.GetValue().root);
    return NPT_SUCCESS;
}

// ---- searches ----

NPT_Result PLT_CtrlPoint::Search(const NPT_HttpUrl& url, const char* target, NPT_Cardinal mx,
                                 NPT_TimeStamp frequency, NPT_TimeStamp initial_delay) {
    return StartSearch(false, url, target, mx, frequency, initial_delay);
}

NPT_Result PLT_CtrlPoint::Discover(const NPT_HttpUrl& url, const char* target, NPT_Cardinal mx,
                                   NPT_TimeStamp frequency, NPT_TimeStamp initial_delay) {
    return StartSearch(true, url, target, mx, frequency, initial_delay);
}

void PLT_CtrlPoint::AddSocket(std::shared_ptr<PLT_UdpSocket> socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.push_back(std::move(socket));
    // Wakes ReceiveLoop so that it polls the new socket at once instead of after its current wait.
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
}

void PLT_CtrlPoint::RemoveSocket(const std::shared_ptr<PLT_UdpSocket>& socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), socket), sockets_.end());
    // After Stop the descriptor is closed and wake_ is -1, so there is no receiver to wake.
    if (wake_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
    }
}

NPT_Result PLT_CtrlPoint::StartSearch(bool discover, const NPT_HttpUrl& url, const char* target, NPT_Cardinal mx,
                                      NPT_TimeStamp frequency, NPT_TimeStamp initial_delay) {
    if (!target || !*target || !url.IsValid()) return NPT_ERROR_INVALID_PARAMETERS;
    NPT_IpAddress dest;
    if (NPT_FAILED(dest.Parse(url.GetHost()))) return NPT_ERROR_INVALID_PARAMETERS;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return NPT_ERROR_INVALID_STATE;
        if (sockets_.size() >= kMaxSockets) return NPT_ERROR_OUT_OF_RANGE;
    }
    NPT_SocketAddress to(dest, url.GetPort() ? url.GetPort() : PLT_SSDP_PORT);
    NPT_UInt32 ttl = PLT_Constants::GetInstance().GetSearchMulticastTimeToLive();

    // The sockets live as long as the search; a one-time search keeps them
    // a little beyond MX for the late answers.
    std::vector<std::shared_ptr<PLT_UdpSocket>> sockets;
    // Discover sends from one socket and leaves the route to the system. Search opens one socket
    // per address of each multicast or broadcast interface, so the request goes out on every such
    // network. Port 0 lets the system choose a free port, to which the answers come back.
    if (discover) {
        auto s = std::make_shared<PLT_UdpSocket>();
        if (NPT_FAILED(s->Bind(NPT_SocketAddress(NPT_IpAddress::Any, 0)))) return NPT_ERROR_SOCKET_FAILED;
        s->SetBroadcast(true);
        NPT_IpAddress none;
        s->SetMulticastInterface(none, ttl);
        sockets.push_back(s);
    } else {
        NPT_List<NPT_NetworkInterface> itfs;
        NPT_NetworkInterface::GetNetworkInterfaces(itfs, false);
        for (const auto& itf : itfs) {
            if (!(itf.GetFlags() & (NPT_NetworkInterface::FLAG_MULTICAST | NPT_NetworkInterface::FLAG_BROADCAST)))
                continue;
            for (const auto& a : itf.GetAddresses()) {
                auto s = std::make_shared<PLT_UdpSocket>();
                if (NPT_FAILED(s->Bind(NPT_SocketAddress(a.GetPrimaryAddress(), 0)))) continue;
                s->SetMulticastInterface(a.GetPrimaryAddress(), ttl);
                s->SetBroadcast(true);
                sockets.push_back(s);
            }
        }
        // Not an error: the call still succeeds, but there is nothing to send from.
        if (sockets.empty()) lv::Log::warning(kTag, "no interface to search on for %s", target);
    }
    for (auto& s : sockets) AddSocket(s);

    NPT_String message = PLT_SsdpMessage::FormatSearch(target, mx);
    NPT_String what = target;
    // The task holds shared pointers to the sockets, so they stay open for as long as it may still
    // send.
    auto send = [sockets, message, to, what] {
        for (const auto& s : sockets)
            if (NPT_FAILED(s->Send(message, to)))
                lv::Log::debug(kTag, "M-SEARCH %s to %s not sent", what.GetChars(), to.ToString().GetChars());
    };
    if (frequency.ToNanos() > 0) {
        loop_.Schedule(initial_delay, send, frequency);
    } else {
        loop_.Schedule(initial_delay, send);
        // Devices may delay their answer by up to MX seconds. With mx 5 and no initial delay, the
        // sockets are dropped from the receiver after 8 seconds.
        NPT_TimeStamp linger = initial_delay + NPT_TimeStamp::FromSeconds(static_cast<NPT_Int64>(mx) + 3);
        loop_.Schedule(linger, [this, sockets] {
            for (const auto& s : sockets) RemoveSocket(s);
        });
    }
    return NPT_SUCCESS;
}

void PLT_CtrlPoint::ReceiveLoop() {
    // The spare byte exposes oversized datagrams: one longer than MAX_SIZE fills MAX_SIZE + 1
    // bytes and is dropped below, rather than being cut short and parsed as if complete.
    std::vector<char> buffer(PLT_SsdpMessage::MAX_SIZE + 1);
    for (;;) {
        std::vector<std::shared_ptr<PLT_UdpSocket>> sockets;
        int wake;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!running_) return;
            // Copied on each turn so that poll runs without the lock. The copies also keep a
            // descriptor open while it is polled, even if RemoveSocket drops the socket meanwhile.
            sockets = sockets_;
            wake = wake_;
        }
        std::vector<pollfd> fds;
        fds.push_back({wake, POLLIN, 0});
        for (const auto& s : sockets) fds.push_back({s->GetFd(), POLLIN, 0});
        // An interrupted poll simply starts over, which also checks running_ again.
        if (poll(fds.data(), fds.size(), 5000) < 0) continue;
        if (fds[0].revents) {
            // Reading resets the eventfd counter. Otherwise the descriptor would stay readable and
            // the loop would spin.
            std::uint64_t v;
            [[maybe_unused]] ssize_t n = read(wake, &v, sizeof v);
        }
        // Entry 0 is the wake descriptor, so entry i belongs to sockets[i - 1].
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            std::size_t got = 0;
            NPT_SocketAddress from;
            if (NPT_FAILED(sockets[i - 1]->Receive(buffer.data(), buffer.size(), got, from, 0))) continue;
            PLT_SsdpMessage message;
            if (got > PLT_SsdpMessage::MAX_SIZE || NPT_FAILED(PLT_SsdpMessage::Parse(buffer.data(), got, message))) {
                lv::Log::warning(kTag, "dropped a malformed search answer from %s", from.ToString().GetChars());
                continue;
            }
            if (message.GetKind() != PLT_SsdpMessage::RESPONSE) continue;
            // Handled on the loop, in order with announcements, expiry and fetch results, not on
            // this thread.
            loop_.Post([this, message, from] { HandleMessage(message, from); });
        }
    }
}

// ---- SSDP input ----

void PLT_CtrlPoint::OnSsdpPacket(const PLT_SsdpMessage& message, const NPT_SocketAddress& from) {
    // Search answers are left to ReceiveLoop, and search requests from other control points are of
    // no interest here.
    if (message.GetKind() != PLT_SsdpMessage::NOTIFY) return;
    loop_.Post([this, message, from] { HandleMessage(message, from); });
}

void PLT_CtrlPoint::HandleMessage(const PLT_SsdpMessage& message, const NPT_SocketAddress& from) {
    NPT_String uuid = message.GetUUID();
    if (uuid.IsEmpty()) {
        lv::Log::debug(kTag, "SSDP message from %s without a uuid USN ignored", from.ToString().GetChars());
        return;
    }
    NPT_TimeStamp lease = PLT_Constants::GetInstance().GetDefaultDeviceLease();
    if (message.GetKind() == PLT_SsdpMessage::NOTIFY) {
        NPT_String nts = message.Get("NTS");
        if (nts == "ssdp:byebye") {
            HandleByeBye(uuid);
            return;
        }
        // Other notifications, such as ssdp:update, neither renew a lease nor start a fetch.
        if (nts != "ssdp:alive") return;
    } else if (message.GetStatusCode() != 200) {
        return;
    }
    // Without a usable max-age, the default lease of 1800 seconds applies.
    if (NPT_FAILED(message.GetMaxAge(lease))) lease = PLT_Constants::GetInstance().GetDefaultDeviceLease();
    HandleAlive(uuid, message.Get("LOCATION"), lease, from);
}

void PLT_CtrlPoint::HandleAlive(const NPT_String& uuid, const NPT_String& location, NPT_TimeStamp lease,
                                const NPT_SocketAddress& from) {
    // Expiry runs on the steady clock, so setting the system time neither drops devices nor keeps
    // them longer. The wall clock time stored on the device below plays no part in it.
    auto expires = std::chrono::steady_clock::now() + std::chrono::milliseconds(lease.ToMillis());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_ || ignored_.count(uuid.std())) return;
        // Back after a bye-bye: a description still being fetched counts again.
        byeDuringFetch_.erase(uuid.std());
        for (auto& e : devices_) {
            Known& k = e.GetValue();
            // A message for an embedded device keeps its whole tree alive.
            if (treeHas(k.root, uuid)) {
                // The expiry only moves forward. If 1700 seconds are left and a message says
                // max-age 60, the 1700 seconds stand.
                if (expires > k.expires) k.expires = expires;
                NPT_TimeStamp now;
                NPT_System::GetCurrentTimeStamp(now);
                k.root->SetLeaseTimeLastUpdate(now);
                // Only the root's own message changes the lease stored on the device.
                if (k.root->GetUUID() == uuid) k.root->SetLeaseTime(lease);
                return;
            }
        }
        NPT_HttpUrl url(location);
        // A description is fetched only over http and only from the address that sent the message.
        // The comparison is textual, so a LOCATION with a host name is refused even if the name
        // resolves to the sender.
        if (!url.IsValid() || url.GetScheme() != "http" || url.GetHost() != from.GetIpAddress().ToString()) {
            lv::Log::warning(kTag, "device %s at \"%.100s\" not fetched: not at the sender %s", uuid.GetChars(),
                             location.GetChars(), from.GetIpAddress().ToString().GetChars());
            return;
        }
        // A device announces itself with several messages that name the same location, and the
        // first one starts the only fetch. Beyond the limits the message is dropped, and a later
        // one can try again.
        if (fetching_.count(location.std()) || fetching_.size() >= kMaxFetching || devices_.GetEntryCount() >= kMaxDevices)
            return;
        // Each host has its own lane: one whose descriptions hang fills only its own.
        if (!fetcher_.Add(from.GetIpAddress().ToString().std(), [this, location, uuid, lease](NPT_HttpClient& client) {
                Fetch(client, location, uuid, lease);
            })) {
            lv::Log::debug(kTag, "device %s not fetched: too many descriptions of %s waiting", uuid.GetChars(),
                           from.GetIpAddress().ToString().GetChars());
            return;
        }
        // Entered while mutex_ is still held, so Fetched, which erases the entry under the same
        // lock, cannot come first.
        fetching_.emplace(location.std(), uuid.std());
    }
}

void PLT_CtrlPoint::HandleByeBye(const NPT_String& uuid) {
    bool known;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The keys are root uuids, so the bye-bye of an embedded device does not remove its tree.
        known = devices_.HasKey(uuid);
        // A description fetch begun before the bye-bye must not bring the device back.
        for (const auto& f : fetching_)
            if (f.second == uuid.std()) byeDuringFetch_.insert(f.second);
    }
    if (known) Remove(uuid);
}

void PLT_CtrlPoint::Fetch(NPT_HttpClient& client, const NPT_String& location, const NPT_String& uuid,
                         NPT_TimeStamp lease) {
    // The whole device gets kDeviceFetchTime; each request what is left of it.
    const auto deadline = std::chrono::steady_clock::now() + kDeviceFetchTime;
    // With 8 of the 10 seconds used, a cap of 5000 gives 2000 ms. Past the deadline the result is
    // 0, never negative.
    auto timeLeft = [&](NPT_Timeout cap) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<NPT_Timeout>(std::max<long long>(0, std::min<long long>(cap, left.count())));
    };
    NPT_HttpUrl url(location);
    NPT_String xml;
    PLT_DeviceDataReference root;
    client.SetTimeouts(kConnectTimeout, kDescriptionTimeout);
    NPT_Result r = client.Get(url, xml);
    if (NPT_FAILED(r)) {
        lv::Log::warning(kTag, "description %s of %s: %s", location.GetChars(), uuid.GetChars(), NPT_ResultText(r));
    } else if (NPT_FAILED(r = PLT_DeviceData::SetDescription(root, lease, url, xml.GetChars(), xml.GetLength()))) {
        lv::Log::warning(kTag, "description %s of %s cannot be read", location.GetChars(), uuid.GetChars());
        // Fetched takes a null root as a failed fetch.
        root.Clear();
    } else {
        if (root->GetURLBase().GetHost() != url.GetHost()) {
            lv::Log::warning(kTag, "URL base of %s names another host; the description URL is used",
                             uuid.GetChars());
            // The new base goes to embedded devices as well, so that their relative URLs resolve
            // to the host the description came from.
            root->SetURLBase(url);
            PLT_DeviceDataReferenceList all;
            collect(root, all);
            for (auto& d : all) d->SetURLBase(url);
        }
        PLT_DeviceDataReferenceList all;
        collect(root, all);
        for (auto& d : all) {
            for (const auto& s : d->GetServices()) {
                NPT_HttpUrl scpd = d->NormalizeURL(s->GetSCPDURL());
                if (!scpd.IsValid() || scpd.GetHost() != url.GetHost()) {
                    lv::Log::warning(kTag, "service description of %s at \"%.100s\" skipped", uuid.GetChars(),
                                     s->GetSCPDURL().GetChars());
                    continue;
                }
                NPT_Timeout left = timeLeft(kDescriptionTimeout);
                // Too little time for a useful request. The remaining services are skipped in
                // turn, but the device is still reported.
                if (left < 100) {
                    lv::Log::warning(kTag, "service description %s of %s skipped: the device took too long",
                                     scpd.ToString().GetChars(), uuid.GetChars());
                    continue;
                }
                // The connection may not outlast the whole request: with 2000 ms left, both limits
                // are 2000.
                client.SetTimeouts(std::min(kConnectTimeout, left), left);
                NPT_String text;
                NPT_Result sr = client.Get(scpd, text);
                if (NPT_SUCCEEDED(sr)) sr = s->SetSCPDXML(text);
                // A service without a readable description does not cost the device its place; it
                // is only logged.
                if (NPT_FAILED(sr))
                    lv::Log::warning(kTag, "service description %s of %s: %s", scpd.ToString().GetChars(),
                                     uuid.GetChars(), NPT_ResultText(sr));
            }
        }
        NPT_TimeStamp now;
        NPT_System::GetCurrentTimeStamp(now);
        root->SetLeaseTimeLastUpdate(now);
    }
    // Posted after a failure too, because Fetched clears the location from fetching_. Without
    // that, the location would never be fetched again.
    loop_.Post([this, location, uuid, root, lease] { Fetched(location, uuid, root, lease); });
}

void PLT_CtrlPoint::Fetched(const NPT_String& location, const NPT_String& uuid, PLT_DeviceDataReference root,
                            NPT_TimeStamp lease) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fetching_.erase(location.std());
        bool gone = byeDuringFetch_.count(uuid.std()) > 0;
        // The mark stays while the same uuid is still being fetched from another location, so that
        // this fetch is discarded as well.
        if (gone && std::none_of(fetching_.begin(), fetching_.end(),
                                 [&](const auto& f) { return f.second == uuid.std(); }))
            byeDuringFetch_.erase(uuid.std());
        if (gone) {
            lv::Log::debug(kTag, "%s said bye-bye while its description was fetched", uuid.GetChars());
            return;
        }
        if (root.IsNull() || !running_) return;
        // The description must contain the uuid that was announced, as the root or as an embedded
        // device.
        if (!treeHas(root, uuid)) {
            lv::Log::warning(kTag, "description at %s does not describe %s", location.GetChars(), uuid.GetChars());
            return;
        }
        // One ignored uuid anywhere in the tree keeps the whole device out.
        for (const auto& u : root->GetAllUUIDs())
            if (ignored_.count(u.std())) return;
        // A device reachable at two locations can be fetched twice; the first result is kept and
        // announced, the second dropped.
        if (devices_.HasKey(root->GetUUID())) return;
        devices_.Put(root->GetUUID(),
                     Known{root, std::chrono::steady_clock::now() + std::chrono::milliseconds(lease.ToMillis())});
    }
    lv::Log::info(kTag, "found %s \"%s\" (%s)", root->GetUUID().GetChars(), root->GetFriendlyName().GetChars(),
                  root->GetType().GetChars());
    NotifyAdded(root);
}

void PLT_CtrlPoint::Expire() {
    auto now = std::chrono::steady_clock::now();
    // Collected first and removed after unlocking, since Remove locks mutex_ and erases from the
    // map being walked here.
    std::vector<NPT_String> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& e : devices_)
            if (e.GetValue().expires < now) gone.push_back(e.GetKey());
    }
    for (const auto& uuid : gone) {
        lv::Log::info(kTag, "lease of %s ran out", uuid.GetChars());
        Remove(uuid);
    }
}

void PLT_CtrlPoint::Remove(const NPT_String& root_uuid) {
    PLT_DeviceDataReference root;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Known* k = devices_.GetValue(root_uuid);
        // Already gone, for instance after a bye-bye just before the lease ran out. Whoever erases
        // the entry sends the notices, so listeners hear of a removal once.
        if (!k) return;
        // Copied before the erase, which invalidates k.
        root = k->root;
        devices_.Erase(root_uuid);
    }
    ForgetSubscriptions(root);
    NotifyRemoved(root);
}

// Listeners hear of each device separately, parents first: a root R with embedded A, which holds
// B, and C is announced as R, A, B, C.
void PLT_CtrlPoint::NotifyAdded(const PLT_DeviceDataReference& root) {
    PLT_DeviceDataReferenceList all;
    collect(root, all);
    for (const auto& d : all) hub_->Post(true, d);
}

void PLT_CtrlPoint::NotifyRemoved(const PLT_DeviceDataReference& root) {
    PLT_DeviceDataReferenceList all;
    collect(root, all);
    // The opposite order of NotifyAdded, so embedded devices go before the parent that holds them:
    // C, B, A, R.
    std::vector<PLT_DeviceDataReference> reversed(all.begin(), all.end());
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) hub_->Post(false, *it);
}
