/*
 * Serves one device over HTTP and keeps it visible on the network through SSDP. Start runs the
 * one-time setup of services, icons and URL handlers, opens the server, then queues announcements
 * on the worker loop, which repeats them until Stop. Searches come in through OnSsdpPacket, which
 * filters them, picks the matching targets and schedules Respond on the same loop after a random
 * delay. Announcements and search answers draw on one target list built from the device tree, and
 * both carry a Location made from the server's port, so the server must be listening before either
 * is sent. Stop takes this down in a fixed order, with the loop halted before the bye-bye goes
 * out.
 */
#include "platform/kit/PLT_DeviceHost.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/foundation/Log.h"
#include "platform/kit/PLT_Constants.h"
#include "platform/kit/PLT_LumivoIcon.h"
#include "platform/kit/PLT_UPnPMessageHelper.h"
#include "platform/kit/PLT_UdpSocket.h"

namespace {

constexpr const char* kTag = "kit.host";
// Counts searches waiting for their delay, not datagrams: one waiting search may send an answer
// for each of its targets.
constexpr unsigned kMaxPendingResponses = 100;
constexpr NPT_LargeSize kMaxIconFile = 4 * 1024 * 1024;

// "urn:domain:device:Name:3" -> ("urn:domain:device:Name", 3); version 0 when there is none.
void splitVersion(const NPT_String& type, NPT_String& base, int& version) {
    // Only the text after the last colon is tried as a version. "upnp:rootdevice" ends in a word,
    // so it keeps its whole text as base and gets version 0, as does a type ending in ":0".
    int colon = type.ReverseFind(':');
    version = 0;
    base = type;
    if (colon < 0) return;
    int v = 0;
    if (NPT_SUCCEEDED(type.SubString(static_cast<NPT_Ordinal>(colon) + 1).ToInteger(v, false)) && v > 0) {
        version = v;
        base = type.Left(static_cast<NPT_Size>(colon));
    }
}

// Types without a version match only when identical. Otherwise the bases must be equal and our
// version at least the one asked for: ours ":2" answers ":1" but not ":3".
bool answersType(const NPT_String& ours, const NPT_String& asked) {
    if (ours == asked) return true;
    NPT_String ob, ab;
    int ov, av;
    splitVersion(ours, ob, ov);
    splitVersion(asked, ab, av);
    // A device of version 2 also answers searches for version 1.
    return ov > 0 && av > 0 && ob == ab && ov >= av;
}

// On any other method this fills in the 405 itself; the failure code only tells the handler to add
// nothing more. Handlers then return NPT_SUCCESS, because the response is already complete.
NPT_Result methodAllowed(const NPT_HttpRequest& request, NPT_HttpResponse& response) {
    if (request.GetMethod() == NPT_HTTP_METHOD_GET || request.GetMethod() == NPT_HTTP_METHOD_HEAD) return NPT_SUCCESS;
    response.SetStatus(405);
    response.GetHeaders().SetHeader("Allow", "GET, HEAD");
    return NPT_FAILURE;
}

// Appends the device before its embedded devices, so the root comes first. The pointers are
// borrowed and hold only while the device tree stays as it is.
void collectDevices(PLT_DeviceData* d, std::vector<PLT_DeviceData*>& out) {
    out.push_back(d);
    for (const auto& e : d->GetEmbeddedDevices()) collectDevices(e.AsPointer(), out);
}

} // namespace

PLT_DeviceHost::PLT_DeviceHost(const char* description_path, const char* uuid, const char* device_type,
                               const char* friendly_name, bool show_ip, NPT_UInt16 port, bool port_rebind)
    : PLT_DeviceData(NPT_HttpUrl(), uuid, PLT_Constants::GetInstance().GetDefaultDeviceLease(), device_type,
                     friendly_name),
      descriptionPath_(description_path && *description_path ? description_path : "/DeviceDescription.xml"),
      server_(std::make_unique<PLT_HttpServer>(NPT_IpAddress::Any, port, port_rebind)),
      loop_("kit-host") {
    if (show_ip) {
        // The buffer is zeroed and its last byte is withheld from gethostname, so a name that is
        // cut short still ends in a null.
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0 && host[0]) m_FriendlyName += NPT_String(" (") + host + ")";
    }
}

PLT_DeviceHost::~PLT_DeviceHost() {
    // The loop goes first so that no queued announcement follows the bye-bye. After an earlier
    // Stop, running_ is false and no second bye-bye is sent.
    loop_.Stop();
    // A device let go while it still runs withdraws itself all the same:
    // control points would list it until its lease ran out.
    if (running_) Announce(false);
    server_->Stop();
    StopEventing();
}

// Has an effect only before the first Start, since SetupIcons reads the value during the one-time
// setup.
NPT_Result PLT_DeviceHost::SetIconVariant(NPT_Int32 flag) {
    iconVariant_ = flag;
    return NPT_SUCCESS;
}

NPT_Result PLT_DeviceHost::SetupServices() { return NPT_SUCCESS; }

NPT_Result PLT_DeviceHost::SetupIcons() {
    // Icons added before Start, or by a subclass, take the place of the built-in one. With none
    // present, variant 0 leaves the device without an icon.
    if (!GetIcons().IsEmpty()) return NPT_SUCCESS;
    if (iconVariant_ != 0) {
        AddIcon(PLT_DeviceIcon("image/png", 48, 48, 24, "/images/lumivo.png"), PLT_LumivoIconPng,
                PLT_LUMIVO_ICON_SIZE, false);
    }
    return NPT_SUCCESS;
}

// Services come before icons, and a failure in either makes Start return before the server is
// opened.
NPT_Result PLT_DeviceHost::SetupDevice() {
    NPT_Result r = SetupServices();
    if (NPT_FAILED(r)) return r;
    return SetupIcons();
}

NPT_Result PLT_DeviceHost::AddIcon(const PLT_DeviceIcon& icon, const void* data, NPT_Size size, bool copy) {
    if (!data || icon.m_UrlPath.IsEmpty() || !icon.m_UrlPath.StartsWith("/")) return NPT_ERROR_INVALID_PARAMETERS;
    std::shared_ptr<std::string> owned;
    // The handler captures the shared pointer along with the raw one, so the copied bytes live as
    // long as the handler does. Without a copy, `owned` stays empty and the caller's buffer is
    // read on each request.
    if (copy) owned = std::make_shared<std::string>(static_cast<const char*>(data), size);
    const char* bytes = copy ? owned->data() : static_cast<const char*>(data);
    NPT_String mime = icon.m_MimeType;
    server_->AddRequestHandler(icon.m_UrlPath, [owned, bytes, size, mime](NPT_HttpRequest& request,
                                                                           const NPT_HttpRequestContext&,
                                                                           NPT_HttpResponse& response) {
        if (NPT_FAILED(methodAllowed(request, response))) return NPT_SUCCESS;
        response.GetEntity()->SetInputStream(bytes, size);
        response.GetEntity()->SetContentType(mime);
        return NPT_SUCCESS;
    });
    return PLT_DeviceData::AddIcon(icon);
}

NPT_Result PLT_DeviceHost::AddIcon(const PLT_DeviceIcon& icon, const char* fileroot, const char* urlroot) {
    if (!fileroot || icon.m_UrlPath.IsEmpty()) return NPT_ERROR_INVALID_PARAMETERS;
    // The root is brought to end in a slash so that the prefix test stops at a whole segment. With
    // urlroot "/images" and icon path "a/b.png", the URL path becomes "/images/a/b.png",
    // `relative` is "a/b.png", and the file is fileroot plus "/a/b.png".
    NPT_String root = urlroot ? urlroot : "/";
    if (!root.EndsWith("/")) root += "/";
    NPT_String urlPath = icon.m_UrlPath.StartsWith("/") ? icon.m_UrlPath : root + icon.m_UrlPath;
    if (!urlPath.StartsWith(root)) return NPT_ERROR_INVALID_PARAMETERS;
    NPT_String relative = urlPath.SubString(root.GetLength());
    // The remainder is joined to the file root as it stands, so a ".." segment would name a file
    // outside that root. Empty and "." segments are refused as well.
    for (const auto& seg : relative.Split("/"))
        if (seg.IsEmpty() || seg == "." || seg == "..") return NPT_ERROR_INVALID_PARAMETERS;
    NPT_String file = NPT_String(fileroot) + "/" + relative;
    NPT_String mime = icon.m_MimeType;
    server_->AddRequestHandler(urlPath, [file, mime](NPT_HttpRequest& request, const NPT_HttpRequestContext&,
                                                     NPT_HttpResponse& response) {
        if (NPT_FAILED(methodAllowed(request, response))) return NPT_SUCCESS;
        // The file is opened on each request, so an icon replaced on disk is served without a
        // restart, and a missing file shows up only when it is asked for, not when the icon is
        // added.
        std::ifstream in(file.GetChars(), std::ios::binary);
        if (!in) return NPT_ERROR_NO_SUCH_ITEM;
        std::ostringstream data;
        data << in.rdbuf();
        // An icon of exactly 4194304 bytes is still served; one byte more is refused.
        if (data.str().size() > kMaxIconFile) return NPT_ERROR_OUT_OF_RANGE;
        response.GetEntity()->SetInputStream(NPT_String(data.str()));
        response.GetEntity()->SetContentType(mime);
        return NPT_SUCCESS;
    });
    // The description has to list the path the handler was registered under, which differs from
    // the caller's path when that was relative.
    PLT_DeviceIcon listed = icon;
    listed.m_UrlPath = urlPath;
    return PLT_DeviceData::AddIcon(listed);
}

NPT_Result PLT_DeviceHost::ProcessGetDescription(NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                                 NPT_HttpResponse& response) {
    if (NPT_FAILED(methodAllowed(request, response))) return NPT_SUCCESS;
    // The base is the local address this connection came in on, so on a machine with several
    // addresses each client gets URLs it can reach.
    NPT_HttpUrl base(context.GetLocalAddress().GetIpAddress().ToString(), context.GetLocalAddress().GetPort(), "/");
    NPT_String xml;
    NPT_Result r = GetDescription(xml, base);
    if (NPT_FAILED(r)) return r;
    response.GetEntity()->SetInputStream(xml);
    response.GetEntity()->SetContentType("text/xml; charset=\"utf-8\"");
    return NPT_SUCCESS;
}

// Runs once, after SetupDevice, because it walks the services that exist at that moment; a service
// added later gets no handlers here. Icons are not covered, as AddIcon registers its own.
void PLT_DeviceHost::RegisterHandlers() {
    server_->AddRequestHandler(descriptionPath_, [this](NPT_HttpRequest& request,
                                                        const NPT_HttpRequestContext& context,
                                                        NPT_HttpResponse& response) {
        return ProcessGetDescription(request, context, response);
    });
    std::vector<PLT_DeviceData*> devices;
    collectDevices(this, devices);
    for (PLT_DeviceData* d : devices) {
        for (const auto& s : d->GetServices()) {
            // The handler keeps a bare pointer. The device record owns the service and, being the
            // base class, is destroyed after the server member that holds the handler.
            PLT_Service* service = s.get();
            NPT_String path = service->GetSCPDURL();
            if (!path.StartsWith("/")) continue;
            server_->AddRequestHandler(path, [service](NPT_HttpRequest& request, const NPT_HttpRequestContext&,
                                                       NPT_HttpResponse& response) {
                if (NPT_FAILED(methodAllowed(request, response))) return NPT_SUCCESS;
                NPT_String xml;
                NPT_Result r = service->GetSCPDXML(xml);
                if (NPT_FAILED(r)) return r;
                response.GetEntity()->SetInputStream(xml);
                response.GetEntity()->SetContentType("text/xml; charset=\"utf-8\"");
                return NPT_SUCCESS;
            });
        }
    }
    RegisterControlHandlers();
}

NPT_Result PLT_DeviceHost::Start() {
    if (running_) return NPT_ERROR_INVALID_STATE;
    // A failed setup leaves setUp_ false, so the next Start tries it again. Once it has succeeded,
    // later starts reuse the registered handlers, even if opening the server failed.
    if (!setUp_) {
        NPT_Result r = SetupDevice();
        if (NPT_FAILED(r)) return r;
        RegisterHandlers();
        setUp_ = true;
    }
    // The server opens before anything is announced: with port 0 the real port is known only now,
    // and each Location contains it.
    NPT_Result r = server_->Start();
    if (NPT_FAILED(r)) return r;
    running_ = true;
    loop_.Start();
    StartEventing();
    lv::Log::info(kTag, "hosting %s \"%s\" on port %u", GetUUID().GetChars(), m_FriendlyName.GetChars(), GetPort());
    // Posted ahead of the first alive round so that control points drop what they remember of the
    // device before they hear of it again.
    if (byeByeFirst_) loop_.Post([this] { Announce(false); });
    loop_.Post([this] { Announce(true); });
    // A second round soon after, as datagrams get lost; then well within the lease.
    loop_.Schedule(NPT_TimeStamp(1.0), [this] { Announce(true); });
    // Repeats at half the lease, so one lost round does not let the device expire: a lease of 1800
    // s gives 900000 ms. The floor of 1000 ms keeps a very short lease from flooding the network.
    // The interval is fixed here; a lease changed later alters the announced value but not this
    // rhythm until the next Start.
    NPT_Int64 half = GetLeaseTime().ToMillis() / 2;
    loop_.Schedule(NPT_TimeStamp::FromMillis(half > 1000 ? half : 1000), [this] { Announce(true); },
                   NPT_TimeStamp::FromMillis(half > 1000 ? half : 1000));
    // The callback only hands work to the loop, so announcements keep running on the worker and
    // not on the watcher's own thread.
    networkWatch_ = std::make_unique<PLT_NetworkWatch>([this] {
        loop_.Post([this] { Announce(true); });
        loop_.Schedule(NPT_TimeStamp(1.0), [this] { Announce(true); });
    });
    networkWatch_->Start();
    return NPT_SUCCESS;
}

NPT_Result PLT_DeviceHost::Stop() {
    if (!running_) return NPT_SUCCESS;
    // The order matters. The watcher goes first because it posts to the loop; the loop stops next
    // so that no alive message can follow the bye-bye; the server's port is still needed for the
    // Location in that message. Eventing ends last, while the loop object still exists.
    networkWatch_.reset();
    loop_.Stop();
    Announce(false);
    server_->Stop();
    StopEventing();
    running_ = false;
    {
        std::lock_guard<std::mutex> lock(searchMutex_);
        // A scheduled answer gives its slot back only when it runs, so slots held by answers
        // dropped with the loop would otherwise count against the next Start.
        pendingResponses_ = 0;
    }
    return NPT_SUCCESS;
}

// Builds the list behind both announcements and search answers. A root device with two different
// service types yields five entries: root device, UUID, device type and the two services. An
// embedded device adds its UUID, its type and its service types, but no root entry.
NPT_List<PLT_DeviceHost::Target> PLT_DeviceHost::AllTargets() const {
    NPT_List<Target> out;
    out.Add(Target{"upnp:rootdevice", "uuid:" + GetUUID() + "::upnp:rootdevice"});
    std::vector<PLT_DeviceData*> devices;
    collectDevices(const_cast<PLT_DeviceHost*>(this), devices);
    for (PLT_DeviceData* d : devices) {
        NPT_String udn = "uuid:" + d->GetUUID();
        out.Add(Target{udn, udn});
        out.Add(Target{d->GetType(), udn + "::" + d->GetType()});
        // Starts afresh for each device: two services of one type in the same device share a USN
        // and are listed once, while the same type in another device has a different USN and is
        // listed again.
        NPT_List<NPT_String> seen;
        for (const auto& s : d->GetServices()) {
            if (seen.Contains(s->GetServiceType())) continue;
            seen.Add(s->GetServiceType());
            out.Add(Target{s->GetServiceType(), udn + "::" + s->GetServiceType()});
        }
    }
    return out;
}

NPT_List<PLT_DeviceHost::Target> PLT_DeviceHost::TargetsFor(const NPT_String& st) const {
    NPT_List<Target> all = AllTargets();
    if (st == "ssdp:all") return all;
    NPT_List<Target> out;
    for (const auto& t : all) {
        if (t.type == st) {
            out.Add(t);
        } else if (st.StartsWith("urn:") && answersType(t.type, st)) {
            // The answer repeats the version asked for, not ours. If we are
            // "uuid:U::urn:x:device:Name:2" and ":1" is searched, the USN sent is
            // "uuid:U::urn:x:device:Name:1". Entries that reach this branch have a urn type, and
            // AllTargets always gives those a "::".
            int sep = t.usn.Find("::");
            out.Add(Target{st, t.usn.Left(static_cast<NPT_Size>(sep)) + "::" + st});
        }
    }
    return out;
}

NPT_String PLT_DeviceHost::Location(const NPT_IpAddress& ip) const {
    return NPT_HttpUrl(ip.ToString(), GetPort(), descriptionPath_).ToString();
}

// Sends one NOTIFY per target from each address of each multicast interface. It runs on the loop
// while the host is up, and on the caller's thread for the final bye-bye, once the loop has
// stopped.
void PLT_DeviceHost::Announce(bool alive) {
    NPT_IpAddress group;
    group.Parse(PLT_SSDP_MULTICAST_ADDRESS);
    NPT_SocketAddress to(group, PLT_SSDP_PORT);
    NPT_List<Target> targets = AllTargets();
    NPT_List<NPT_NetworkInterface> itfs;
    NPT_NetworkInterface::GetNetworkInterfaces(itfs, false);
    for (const auto& itf : itfs) {
        if (!(itf.GetFlags() & NPT_NetworkInterface::FLAG_MULTICAST)) continue;
        for (const auto& a : itf.GetAddresses()) {
            PLT_UdpSocket socket;
            // Binding to the address and choosing it for multicast makes the datagrams leave by
            // the interface whose address is in their Location. An address that fails here is
            // skipped and the others are still announced.
            if (NPT_FAILED(socket.Bind(NPT_SocketAddress(a.GetPrimaryAddress(), 0))) ||
                NPT_FAILED(socket.SetMulticastInterface(a.GetPrimaryAddress(),
                                                        PLT_Constants::GetInstance().GetAnnounceMulticastTimeToLive())))
                continue;
            NPT_String location = Location(a.GetPrimaryAddress());
            for (const auto& t : targets)
                socket.Send(PLT_SsdpMessage::FormatNotify(t.type, t.usn, alive, location, GetLeaseTime()), to);
        }
    }
}

namespace {

// A search sent to the group, as its Host header says (a unicast search names the device).
bool IsMulticastSearch(const PLT_SsdpMessage& message) {
    // A missing HOST counts as multicast, so such a search without MX gets the delay. The prefix
    // test accepts the address with or without a port.
    NPT_String host = message.Get("HOST");
    return host.IsEmpty() || host.StartsWith("239.255.255.250");
}

} // namespace

// Runs on the listener thread, so it only filters and schedules; the sending is left to the loop.
void PLT_DeviceHost::OnSsdpPacket(const PLT_SsdpMessage& message, const NPT_SocketAddress& from) {
    if (message.GetKind() != PLT_SsdpMessage::SEARCH || !running_) return;
    if (message.Get("MAN") != "\"ssdp:discover\"") {
        lv::Log::debug(kTag, "search from %s without MAN \"ssdp:discover\" ignored", from.ToString().GetChars());
        return;
    }
    NPT_Cardinal mx = 0;
    NPT_Result r = message.GetMX(mx);
    if (r == NPT_ERROR_INVALID_SYNTAX) {
        lv::Log::warning(kTag, "search from %s with a bad MX dropped", from.ToString().GetChars());
        return;
    }
    // MX below 1 is not valid: answering at once would let one small
    // datagram release a burst; the answers spread over a second. A unicast
    // search without MX is answered at once.
    if (mx < 1 && (r == NPT_SUCCESS || IsMulticastSearch(message))) mx = 1;
    if (!PLT_UPnPMessageHelper::IsOnLocalSubnet(from.GetIpAddress())) {
        lv::Log::debug(kTag, "search from %s, outside our subnets, ignored", from.ToString().GetChars());
        return;
    }
    NPT_String st = message.Get("ST");
    if (st.IsEmpty()) return;
    NPT_List<Target> targets = TargetsFor(st);
    if (targets.IsEmpty()) return;
    // The charge is the number of answers, so it can only be made once the targets are known; a
    // search that matches nothing costs nothing.
    if (!searchBudget_.Take(from.GetIpAddress(), targets.GetItemCount())) {
        lv::Log::debug(kTag, "search from %s over its answer budget ignored", from.ToString().GetChars());
        return;
    }
    {
        // The counter is shared between the listener thread, the loop and Stop. At the limit a
        // search is dropped silently.
        std::lock_guard<std::mutex> lock(searchMutex_);
        if (pendingResponses_ >= kMaxPendingResponses) return;
        ++pendingResponses_;
    }
    // Answer at a random moment within MX seconds, so answers of many devices spread out.
    NPT_Int64 delay = mx > 0 ? NPT_System::GetRandomInteger() % (mx * 1000) : 0;
    // Targets and sender are captured by value because the message is gone by the time this runs.
    // The slot is released before sending, so an early return in Respond cannot leak it; the test
    // for zero covers a counter that Stop has reset.
    loop_.Schedule(NPT_TimeStamp::FromMillis(delay), [this, targets, from] {
        {
            std::lock_guard<std::mutex> lock(searchMutex_);
            if (pendingResponses_ > 0) --pendingResponses_;
        }
        Respond(targets, from);
    });
}

void PLT_DeviceHost::Respond(const NPT_List<Target>& targets, const NPT_SocketAddress& to) {
    NPT_IpAddress local;
    // The Location must carry the address of ours that faces the asker; without a route to it
    // there is nothing useful to answer.
    if (NPT_FAILED(PLT_UdpSocket::GetLocalAddressToward(to.GetIpAddress(), local))) return;
    PLT_UdpSocket socket;
    if (NPT_FAILED(socket.Bind(NPT_SocketAddress(NPT_IpAddress::Any, 0)))) return;
    NPT_String location = Location(local);
    for (const auto& t : targets)
        socket.Send(PLT_SsdpMessage::FormatResponse(t.type, t.usn, location, GetLeaseTime()), to);
}
