// A hosted device and our control point in one process, on the test LAN.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "platform/kit/NPT_HttpClient.h"
#include "platform/kit/PLT_UPnP.h"
#include "platform/kit/PLT_UPnPObject.h"
#include "platform/kit/PLT_UPnPMessageHelper.h"
#include "platform/kit/PLT_UdpSocket.h"
#include "tests/platform/kit/KitTestSupport.h"

using kittest::Recorder;
using kittest::waitFor;

namespace {

// The RenderingControl description that TestRenderer serves. Its single action has one input and
// one output argument, which is where the count of 2 in the first test comes from, and both
// arguments refer to variables declared in the state table.
const char* kRenderingScpd = R"(<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0"><specVersion><major>1</major><minor>0</minor></specVersion>
<actionList><action><name>GetVolume</name><argumentList>
<argument><name>InstanceID</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable></argument>
<argument><name>CurrentVolume</name><direction>out</direction><relatedStateVariable>Volume</relatedStateVariable></argument>
</argumentList></action></actionList>
<serviceStateTable><stateVariable sendEvents="no"><name>Volume</name><dataType>ui2</dataType></stateVariable>
<stateVariable sendEvents="no"><name>A_ARG_TYPE_InstanceID</name><dataType>ui4</dataType></stateVariable>
</serviceStateTable></scpd>)";

// A hosted MediaRenderer with one service. The defaults pass port 0 and no rebind to the host
// class; the busy-port test overrides both.
class TestRenderer : public PLT_DeviceHost {
public:
    TestRenderer(const char* name, NPT_UInt16 port = 0, bool rebind = false)
        : PLT_DeviceHost("/DeviceDescription.xml", "", "urn:schemas-upnp-org:device:MediaRenderer:1", name, false,
                         port, rebind) {
        m_ModelName = "Test Renderer";
    }
    // The service is added whether or not its SCPD was accepted, and the parse result is what the
    // caller gets, so a broken description shows up as a failed setup rather than as a missing
    // service.
    NPT_Result SetupServices() override {
        auto* s = new PLT_Service(this, "urn:schemas-upnp-org:service:RenderingControl:1",
                                  "urn:upnp-org:serviceId:RenderingControl", "RenderingControl");
        NPT_Result r = s->SetSCPDXML(kRenderingScpd, strlen(kRenderingScpd));
        AddService(s);
        return r;
    }
};

// A device made of SSDP datagrams the test sends and a description served
// from a record; `hold` runs before each description answer.
class ScriptedDevice {
public:
    // One lease value goes both into the record and into the datagrams sent by Notify, so the two
    // agree. An empty `hold` means that the description is answered at once.
    ScriptedDevice(const char* name, NPT_TimeStamp lease, std::function<void()> hold = {})
        : record_(NPT_HttpUrl(), "", lease, "urn:schemas-upnp-org:device:MediaServer:1", name), lease_(lease),
          hold_(std::move(hold)) {
        lan_ = kittest::env("LUMIVO_LAN_ADDR", "192.0.2.10");
        addr_.Parse(lan_);
        server_ = std::make_unique<PLT_HttpServer>(addr_, 0);
        // The handler captures `this` and reads hold_ and record_ whenever a request comes in, so
        // the object must stay in place while the server runs.
        server_->AddRequestHandler("/d.xml", [this](NPT_HttpRequest&, const NPT_HttpRequestContext&,
                                                    NPT_HttpResponse& r) {
            // Blocking here keeps the HTTP request open, which lets a test stretch the time the
            // control point spends fetching.
            if (hold_) hold_();
            NPT_String xml;
            record_.GetDescription(xml, NPT_HttpUrl());
            r.GetEntity()->SetInputStream(xml);
            return NPT_SUCCESS;
        });
    }
    // Serves the description and opens the socket the datagrams leave from.
    bool Start() {
        // Start must succeed before Notify is used, because the LOCATION needs the port the server
        // really got. The socket is bound to the same address the description is served from; a
        // LOCATION on another host than the sender is refused, as
        // RefusesDescriptionsNotAtTheSender checks.
        return NPT_SUCCEEDED(server_->Start()) && NPT_SUCCEEDED(socket_.Bind(NPT_SocketAddress(addr_, 0))) &&
               NPT_SUCCEEDED(socket_.SetMulticastInterface(addr_, 2));
    }
    // Sends one alive or bye-bye datagram to the SSDP group. Both kinds carry the same USN, so a
    // bye-bye refers to the device announced before. True means the datagram was sent, not that
    // anyone received it.
    bool Notify(bool alive) {
        NPT_IpAddress group;
        group.Parse("239.255.255.250");
        NPT_String location = NPT_HttpUrl(lan_, server_->GetPort(), "/d.xml").ToString();
        NPT_String usn = ("uuid:" + uuid() + "::upnp:rootdevice").c_str();
        return NPT_SUCCEEDED(socket_.Send(PLT_SsdpMessage::FormatNotify("upnp:rootdevice", usn, alive, location, lease_),
                                          NPT_SocketAddress(group, 1900)));
    }
    std::string uuid() const { return record_.GetUUID().GetChars(); }

private:
    PLT_DeviceData record_;
    NPT_TimeStamp lease_;
    std::function<void()> hold_;
    const char* lan_;
    NPT_IpAddress addr_;
    // Declared after record_ and hold_, so it is destroyed before them and the handler's data
    // outlives the server.
    std::unique_ptr<PLT_HttpServer> server_;
    PLT_UdpSocket socket_;
};

// Fixture with a running engine and one control point that looks for root devices. Discoveries
// reach recorder_ through loop_, so a test has to wait with waitFor on loop_ to see devices come
// and go.
class DiscoveryLan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        ctrlPoint_ = PLT_CtrlPointReference(new PLT_CtrlPoint("upnp:rootdevice"));
        // The loop and the listener are set before the engine starts, so that the first device
        // found already has somewhere to be reported.
        ctrlPoint_->SetListenerLoop(&loop_);
        ctrlPoint_->AddListener(&recorder_);
        // Device and control point share one engine here, and by default an engine's control point
        // ignores the engine's own devices. This has to come before AddCtrlPoint, since the
        // ignoring is already in effect when that call returns.
        upnp_.SetIgnoreLocalUUIDs(false);
        ASSERT_EQ(upnp_.AddCtrlPoint(ctrlPoint_), NPT_SUCCESS);
        ASSERT_EQ(upnp_.Start(), NPT_SUCCESS);
    }
    // The engine stops before the listener is taken away. A test may already have called Stop
    // itself, as the one with hanging descriptions does, so Stop has to bear a second call.
    void TearDown() override {
        upnp_.Stop();
        ctrlPoint_->RemoveListener(&recorder_);
    }

    // loop_ and recorder_ are handed out as raw pointers. Being declared before upnp_ and
    // ctrlPoint_, they are destroyed after them.
    lv::RunLoop loop_;
    Recorder recorder_;
    PLT_UPnP upnp_;
    PLT_CtrlPointReference ctrlPoint_;
};

TEST_F(DiscoveryLan, FindsHostedDeviceWithServicesAndLosesItOnByeBye) {
    auto* renderer = new TestRenderer("Lan Renderer");
    renderer->SetIconVariant(1);
    PLT_DeviceHostReference device(renderer);
    // Copied into a string of its own because it is still needed after the device has been
    // removed.
    std::string uuid = device->GetUUID().GetChars();
    // The engine is already running, so this covers a device joining late; the busy-port test
    // covers one added before Start.
    ASSERT_EQ(upnp_.AddDevice(device), NPT_SUCCESS);
    ASSERT_TRUE(waitFor(loop_, [&] { return recorder_.has(uuid); }, 10));

    PLT_DeviceDataReference found;
    ASSERT_EQ(ctrlPoint_->FindDevice(uuid.c_str(), found), NPT_SUCCESS);
    EXPECT_EQ(found->GetFriendlyName(), "Lan Renderer");
    EXPECT_EQ(found->m_ModelName, "Test Renderer");
    EXPECT_EQ(found->m_Manufacturer, "Orvanta");
    EXPECT_EQ(found->GetType(), "urn:schemas-upnp-org:device:MediaRenderer:1");
    // The device did not ask for a fixed port, so the expected value is read back from the host.
    EXPECT_EQ(found->GetURLBase().GetPort(), device->GetPort());
    PLT_Service* rc = nullptr;
    // The `*` in place of the version matches the service's version 1.
    ASSERT_EQ(found->FindServiceByType("urn:schemas-upnp-org:service:RenderingControl:*", rc), NPT_SUCCESS);
    ASSERT_NE(rc->FindActionDesc("GetVolume"), nullptr);
    EXPECT_EQ(rc->FindActionDesc("GetVolume")->GetArgumentDescs().GetItemCount(), 2u);
    ASSERT_EQ(found->GetIcons().GetItemCount(), 1u);
    const PLT_DeviceIcon& icon = *found->GetIcons().GetFirstItem();
    EXPECT_EQ(icon.m_MimeType, "image/png");
    EXPECT_EQ(icon.m_Width, 48);
    EXPECT_EQ(icon.m_Depth, 24);
    NPT_HttpClient client;
    NPT_String png;
    NPT_HttpResponse res;
    // Fetches the icon over HTTP through the URL the control point worked out, which checks the
    // announced path and the device's web server together.
    ASSERT_EQ(client.Get(NPT_HttpUrl(found->GetIconUrl()), png, &res), NPT_SUCCESS);
    EXPECT_EQ(png.GetLength(), 3674u);
    EXPECT_EQ(*res.GetHeaders().GetHeaderValue("Content-Type"), "image/png");
    // The eight-byte PNG signature. It contains no zero byte, so building the string from a
    // literal compares all eight.
    EXPECT_EQ(png.Left(8), NPT_String("\x89PNG\r\n\x1a\n"));

    // Removing the device sends bye-bye: the control point drops it.
    ASSERT_EQ(upnp_.RemoveDevice(device), NPT_SUCCESS);
    // Waiting for the listener's report first makes the lookup below certain to come after the
    // removal was handled.
    ASSERT_TRUE(waitFor(loop_, [&] { return !recorder_.has(uuid); }, 5));
    EXPECT_EQ(ctrlPoint_->FindDevice(uuid.c_str(), found), NPT_ERROR_NO_SUCH_ITEM);
}

TEST_F(DiscoveryLan, DropsDeviceWhoseLeaseRunsOut) {
    // A device that announces itself once with a short lease, then vanishes
    // without bye-bye: its description is served, but no alive follows.
    ScriptedDevice device("Short Lease", NPT_TimeStamp::FromSeconds(2));
    std::string uuid = device.uuid();
    ASSERT_TRUE(device.Start());
    ASSERT_TRUE(device.Notify(true));
    ASSERT_TRUE(waitFor(loop_, [&] { return recorder_.has(uuid); }, 5));
    auto seen = std::chrono::steady_clock::now();
    // The 6 seconds leave room for the 2-second lease plus the delay until the control point
    // notices that it has run out.
    ASSERT_TRUE(waitFor(loop_, [&] { return !recorder_.has(uuid); }, 6));
    // The lease starts before `seen` is taken, since the description is fetched in between, so
    // less than 2 seconds may remain. The lower bound of 900 ms still catches a device that is
    // dropped straight after being found.
    EXPECT_GE(std::chrono::steady_clock::now() - seen, std::chrono::milliseconds(900));
}

TEST_F(DiscoveryLan, ByeByeWhileTheDescriptionIsFetchedIsNotUndone) {
    // The description answers only when the test lets it, so a bye-bye can
    // arrive while the control point still fetches it.
    std::mutex gate;
    // `gate` guards both counters, and `changed` signals a change of either. They are declared
    // before `device`, whose handler refers to them, and so outlive it.
    std::condition_variable changed;
    int asked = 0, released = 0;
    ScriptedDevice device("Leaving", NPT_TimeStamp::FromSeconds(60), [&] {
        std::unique_lock<std::mutex> lock(gate);
        // Each request takes a ticket: the first gets 1 and waits until `released` reaches 1, the
        // second gets 2 and waits for 2. One release therefore lets one request through, in order
        // of arrival.
        int mine = ++asked;
        changed.notify_all();
        // The 8-second limit ends the wait even if the test returns early on a failed assertion
        // and never releases the request.
        changed.wait_for(lock, std::chrono::seconds(8), [&] { return released >= mine; });
    });
    std::string uuid = device.uuid();
    ASSERT_TRUE(device.Start());
    // A failed ASSERT inside a lambda leaves just the lambda; the test records the failure but
    // carries on with its next line.
    auto notify = [&](bool alive) { ASSERT_TRUE(device.Notify(alive)); };
    auto waitAsked = [&](int n) {
        std::unique_lock<std::mutex> lock(gate);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return asked >= n; });
    };
    auto release = [&] {
        std::lock_guard<std::mutex> lock(gate);
        ++released;
        changed.notify_all();
    };

    // Alive, fetch begins, bye-bye, fetch ends: the device stays gone.
    notify(true);
    ASSERT_TRUE(waitAsked(1));
    notify(false);
    // A condition that is never true makes waitFor run the loop for the whole time given. The
    // fetch must still be held during this time, so release comes after it.
    waitFor(loop_, [] { return false; }, 0.5);  // the bye-bye is handled meanwhile
    release();
    // Absence can only be shown by waiting: the 2 seconds give the completed fetch time to be
    // reported, should it wrongly bring the device back.
    EXPECT_FALSE(waitFor(loop_, [&] { return recorder_.has(uuid); }, 2));

    // Alive, fetch begins, bye-bye, alive again: the device is back once fetched.
    notify(true);
    ASSERT_TRUE(waitAsked(2));
    notify(false);
    // Sent while request 2 is still held, so the control point sees both bye-bye and alive before
    // the description arrives.
    notify(true);
    waitFor(loop_, [] { return false; }, 0.5);
    release();
    // `released` is now 2, which frees request 2. A further request would hold ticket 3 for up to
    // 8 seconds, longer than the 5 allowed here, so the device has to come back from the fetch
    // that was already under way.
    EXPECT_TRUE(waitFor(loop_, [&] { return recorder_.has(uuid); }, 5));
    // Frees a possible request with ticket 3, so that it does not sit out its time limit while the
    // device is torn down.
    release();
}

TEST_F(DiscoveryLan, RefusesDescriptionsNotAtTheSender) {
    // LOCATION points at another host than the one the datagram came from.
    const char* lan = kittest::env("LUMIVO_LAN_ADDR", "192.0.2.10");
    const char* other = kittest::env("LUMIVO_LAN_PEER_ADDR", "192.0.2.11");
    NPT_IpAddress addr;
    addr.Parse(lan);
    int fetched = 0;
    // Listening on every address makes the server reachable at `other` too. A fetch would thus get
    // through and be counted, and a count of zero means that none was tried.
    PLT_HttpServer server(NPT_IpAddress::Any, 0);
    server.AddRequestHandler("/d.xml", [&](NPT_HttpRequest&, const NPT_HttpRequestContext&, NPT_HttpResponse&) {
        ++fetched;
        return NPT_ERROR_NO_SUCH_ITEM;
    });
    ASSERT_EQ(server.Start(), NPT_SUCCESS);
    PLT_UdpSocket socket;
    // The datagrams leave from `lan` while LOCATION names `other`; this mismatch is what the test
    // is about.
    ASSERT_EQ(socket.Bind(NPT_SocketAddress(addr, 0)), NPT_SUCCESS);
    socket.SetMulticastInterface(addr, 2);
    NPT_IpAddress group;
    group.Parse("239.255.255.250");
    NPT_String location = NPT_HttpUrl(other, server.GetPort(), "/d.xml").ToString();
    socket.Send(PLT_SsdpMessage::FormatNotify("upnp:rootdevice", "uuid:spoof::upnp:rootdevice", true, location,
                                              NPT_TimeStamp::FromSeconds(60)),
                NPT_SocketAddress(group, 1900));
    // A malformed datagram on the way must not stop anything.
    socket.Send("NOTIFY * HTTP/1.1\r\n\x01garbage\r\n\r\n", NPT_SocketAddress(group, 1900));
    waitFor(loop_, [] { return false; }, 1.0);
    EXPECT_EQ(fetched, 0);
    // The recorder is asked for the bare identifier, without the `uuid:` prefix and the
    // `::upnp:rootdevice` tail of the USN.
    EXPECT_FALSE(recorder_.has("spoof"));
}

TEST(DiscoveryLanPort, BusyPortFallsBackAndIsAnnounced) {
    ASSERT_STREQ(getenv("LUMIVO_LAN"), "1");
    // Takes the port before the device asks for it, and keeps it for the whole test so that the
    // device has to move elsewhere.
    PLT_HttpServer holder(NPT_IpAddress::Any, 1314);
    ASSERT_EQ(holder.Start(), NPT_SUCCESS);

    lv::RunLoop loop;
    Recorder recorder;
    PLT_UPnP upnp;
    upnp.SetIgnoreLocalUUIDs(false);
    PLT_CtrlPointReference cp(new PLT_CtrlPoint());
    cp->SetListenerLoop(&loop);
    cp->AddListener(&recorder);
    // The control point has not been started yet, so both kinds of search must be turned down
    // rather than queued.
    EXPECT_EQ(cp->Search(), NPT_ERROR_INVALID_STATE);
    EXPECT_EQ(cp->Discover(), NPT_ERROR_INVALID_STATE);
    upnp.AddCtrlPoint(cp);
    PLT_DeviceHostReference device(new TestRenderer("Busy Port", 1314, true));
    device->SetIconVariant(1);
    // Added before the engine starts, so the port is chosen during Start and may be read only
    // after it.
    upnp.AddDevice(device);
    ASSERT_EQ(upnp.Start(), NPT_SUCCESS);
    NPT_UInt16 port = device->GetPort();
    EXPECT_NE(port, 1314);
    EXPECT_GE(port, 1024);
    EXPECT_LE(port, 2047);
    std::string uuid = device->GetUUID().GetChars();
    ASSERT_TRUE(waitFor(loop, [&] { return recorder.has(uuid); }, 10));
    PLT_DeviceDataReference found;
    ASSERT_EQ(cp->FindDevice(uuid.c_str(), found), NPT_SUCCESS);
    EXPECT_EQ(found->GetDescriptionUrl().GetPort(), port);  // the LOCATION it was fetched from
    NPT_HttpClient client;
    NPT_String png;
    // Asks for the icon at the port the device moved to, which shows that its web server really
    // listens there and not just that the number was announced.
    ASSERT_EQ(client.Get(NPT_HttpUrl(kittest::env("LUMIVO_LAN_ADDR", "192.0.2.10"), port, "/images/lumivo.png"), png),
              NPT_SUCCESS);
    EXPECT_EQ(png.GetLength(), 3674u);
    // Ignoring a device already found removes it and keeps it out.
    ASSERT_EQ(cp->IgnoreUUID(uuid.c_str()), NPT_SUCCESS);
    ASSERT_TRUE(waitFor(loop, [&] { return !recorder.has(uuid); }, 5));
    // With an MX of 1 the device may take up to a second to answer, so the 1.5 seconds below
    // outlast any answer to this search.
    cp->Search(NPT_HttpUrl("239.255.255.250", 1900, "*"), "upnp:rootdevice", 1, NPT_TimeStamp());
    waitFor(loop, [] { return false; }, 1.5);
    EXPECT_FALSE(recorder.has(uuid));
    upnp.Stop();
    cp->RemoveListener(&recorder);
}

// Drives the engine through its wrapper objects, which take the address of a reference and hand
// back the same underlying control point.
TEST(DiscoveryLanEngine, IgnoresLocalDevicesByDefaultAndKeepsOwnIcons) {
    ASSERT_STREQ(getenv("LUMIVO_LAN"), "1");
    PLT_UPnPObject upnp;
    PLT_CtrlPointObject cpObject;
    PLT_CtrlPointReference cp(new PLT_CtrlPoint());
    cpObject.setCtrlPoint(&cp);
    EXPECT_EQ(cpObject.getCtrlPoint()->AsPointer(), cp.AsPointer());
    auto* renderer = new TestRenderer("Own Icon");
    // The length is passed separately, so these two bytes are the whole image.
    renderer->AddIcon(PLT_DeviceIcon("image/jpeg", 120, 120, 24, "/own.jpg"), "\xff\xd8", 2);
    // Choosing a built-in variant after adding an own icon must not add a second entry; the checks
    // below expect the own icon alone and a 404 for the built-in path.
    renderer->SetIconVariant(1);
    PLT_DeviceHostReference device(renderer);
    PLT_DeviceHostObject hostObject;
    hostObject.setDevice(&device);
    EXPECT_EQ(upnp.addDevice(&hostObject), NPT_SUCCESS);
    EXPECT_EQ(upnp.AddCtrlPoint(&cpObject), NPT_SUCCESS);  // default: ignore the engine's own devices
    // Checked before start: adding the control point is enough to make it ignore a device that the
    // engine already holds.
    EXPECT_TRUE(cp->IsIgnored(device->GetUUID()));
    ASSERT_EQ(upnp.start(), NPT_SUCCESS);
    EXPECT_TRUE(upnp.isRunning());
    ASSERT_EQ(device->GetIcons().GetItemCount(), 1u);  // a device with an icon keeps only its own
    EXPECT_EQ(device->GetIcons().GetFirstItem()->m_UrlPath, "/own.jpg");
    NPT_HttpClient client;
    NPT_String body;
    NPT_HttpResponse res;
    // A status of 404 counts as an error for the client, yet the response is filled in, so the
    // code can still be read from it.
    EXPECT_EQ(client.Get(NPT_HttpUrl("127.0.0.1", device->GetPort(), "/images/lumivo.png"), body, &res),
              NPT_ERROR_HTTP_STATUS);
    EXPECT_EQ(res.GetStatusCode(), 404u);
    EXPECT_EQ(upnp.removeCtrlPoint(&cpObject), NPT_SUCCESS);
    EXPECT_EQ(upnp.removeDevice(&hostObject), NPT_SUCCESS);
    EXPECT_EQ(upnp.stop(), NPT_SUCCESS);
    EXPECT_FALSE(upnp.isRunning());
    cpObject.setCtrlPoint(nullptr);
    EXPECT_EQ(cpObject.getCtrlPoint(), nullptr);
}

// What the searches put on the wire, caught by a socket on the SSDP port.
TEST(DiscoveryLanSearch, SearchLeavesEveryInterfaceAndDiscoverKeepsTheGroupHost) {
    ASSERT_STREQ(getenv("LUMIVO_LAN"), "1");
    PLT_UdpSocket catcher;
    ASSERT_EQ(catcher.Bind(NPT_SocketAddress(NPT_IpAddress::Any, 1900), true), NPT_SUCCESS);
    NPT_IpAddress group;
    group.Parse("239.255.255.250");
    NPT_List<NPT_NetworkInterface> itfs;
    NPT_NetworkInterface::GetNetworkInterfaces(itfs);
    std::set<std::string> expectedSources;
    for (const auto& itf : itfs)
        for (const auto& a : itf.GetAddresses()) {
            // Joins the group once per local address, so searches are caught on whichever
            // interface they leave. The same address is noted as a source that must turn up later.
            catcher.JoinGroup(group, a.GetPrimaryAddress());
            expectedSources.insert(a.GetPrimaryAddress().ToString().GetChars());
        }
    // Without this, two empty sets would compare equal below and the test would pass having seen
    // nothing.
    ASSERT_GE(expectedSources.size(), 1u);

    // Nothing else in the test uses this target, so ST alone tells the periodic search from the
    // two explicit ones. The catcher is already listening, because the first periodic search
    // leaves during Start.
    PLT_CtrlPoint cp("urn:test:device:Nothing:1");
    ASSERT_EQ(cp.Start(), NPT_SUCCESS);  // its own periodic search goes out at once
    // The datagram goes to the broadcast address, but its HOST header must still name the
    // multicast group, as the loop below checks for every search it catches.
    ASSERT_EQ(cp.Discover(NPT_HttpUrl("255.255.255.255", 1900, "*"), "upnp:rootdevice", 1, NPT_TimeStamp()),
              NPT_SUCCESS);
    ASSERT_EQ(cp.Search(NPT_HttpUrl("239.255.255.250", 1900, "*"), "urn:schemas-upnp-org:device:MediaServer:1", 2,
                        NPT_TimeStamp(), NPT_TimeStamp(0.2)),
              NPT_SUCCESS);

    std::set<std::string> ownTargetFrom, serverFrom;
    bool sawBroadcastDiscover = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    char buffer[9000];
    while (std::chrono::steady_clock::now() < end) {
        std::size_t got = 0;
        NPT_SocketAddress from;
        // The 200 ms limit brings the loop back to its deadline check even when nothing arrives.
        if (NPT_FAILED(catcher.Receive(buffer, sizeof buffer, got, from, 200))) continue;
        PLT_SsdpMessage m;
        if (NPT_FAILED(PLT_SsdpMessage::Parse(buffer, got, m)) || m.GetKind() != PLT_SsdpMessage::SEARCH) continue;
        EXPECT_EQ(m.Get("HOST"), "239.255.255.250:1900");
        EXPECT_EQ(m.Get("MAN"), "\"ssdp:discover\"");
        EXPECT_EQ(m.Get("USER-AGENT"), "UPnP/1.0 DLNADOC/1.50 Lumivo/1.0.5.13");
        NPT_String st = m.Get("ST");
        if (st == "urn:test:device:Nothing:1") {
            EXPECT_EQ(m.Get("MX"), "5");
            ownTargetFrom.insert(from.GetIpAddress().ToString().GetChars());
        } else if (st == "urn:schemas-upnp-org:device:MediaServer:1") {
            EXPECT_EQ(m.Get("MX"), "2");
            serverFrom.insert(from.GetIpAddress().ToString().GetChars());
        } else if (st == "upnp:rootdevice") {
            EXPECT_EQ(m.Get("MX"), "1");
            sawBroadcastDiscover = true;
        }
    }
    // Equality works both ways: an interface that sent nothing fails the test, and so does a
    // source that is not a local address. Repeated searches collapse in the set.
    EXPECT_EQ(ownTargetFrom, expectedSources);
    EXPECT_EQ(serverFrom, expectedSources);
    EXPECT_TRUE(sawBroadcastDiscover);
    cp.Stop();
}

// A listener removed while its call runs on the listener thread: removal
// returns only after that call has finished.
class SlowListener : public PLT_CtrlPointListener {
public:
    // The two flags bracket a 300 ms pause, the window in which the test removes the listener.
    NPT_Result OnDeviceAdded(PLT_DeviceDataReference&) override {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        finished = true;
        return NPT_SUCCESS;
    }
    NPT_Result OnDeviceRemoved(PLT_DeviceDataReference&) override { return NPT_SUCCESS; }
    // Atomic because the listener thread writes them while the test thread reads them.
    std::atomic<bool> entered{false}, finished{false};
};

TEST(DiscoveryLanListener, RemovalWaitsForCallInFlight) {
    ASSERT_STREQ(getenv("LUMIVO_LAN"), "1");
    lv::RunLoop listenerLoop;
    // The loop needs its own thread, since the test thread must be free to call RemoveListener
    // while the callback is still running.
    std::thread listenerThread([&] { listenerLoop.run(); });
    SlowListener slow;
    PLT_UPnP upnp;
    upnp.SetIgnoreLocalUUIDs(false);
    PLT_CtrlPointReference cp(new PLT_CtrlPoint());
    cp->SetListenerLoop(&listenerLoop);
    cp->AddListener(&slow);
    upnp.AddCtrlPoint(cp);
    PLT_DeviceHostReference device(new TestRenderer("Slow"));
    upnp.AddDevice(device);
    ASSERT_EQ(upnp.Start(), NPT_SUCCESS);
    // Polls for up to 10 seconds, 1000 rounds of 10 ms, for the callback to begin.
    for (int i = 0; i < 1000 && !slow.entered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(slow.entered);
    cp->RemoveListener(&slow);
    // Checked with no wait in between: had RemoveListener returned during the pause, the flag
    // would still be false.
    EXPECT_TRUE(slow.finished);
    upnp.Stop();
    // Posting the stop makes it run on the loop's own thread; the join then waits for run() to
    // return.
    listenerLoop.post([&] { listenerLoop.stop(); });
    listenerThread.join();
}

} // namespace

namespace {

TEST_F(DiscoveryLan, HangingDescriptionsDoNotKeepAnotherDeviceUnfound) {
    // A host announcing 40 devices whose descriptions never answer: the
    // kernel accepts the connections, nobody reads them.
    const char* peer = kittest::env("LUMIVO_LAN_PEER_ADDR", "192.0.2.11");
    NPT_IpAddress peerAddr;
    ASSERT_EQ(peerAddr.Parse(peer), NPT_SUCCESS);
    int hang = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, peer, &sa.sin_addr);
    ASSERT_EQ(bind(hang, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // The backlog of 128 leaves room for all 40 connections, although none is ever accepted.
    ASSERT_EQ(listen(hang, 128), 0);
    socklen_t len = sizeof sa;
    // Port 0 was bound, so the kernel chose one; this writes it into `sa`, from where the
    // LOCATIONs take it.
    getsockname(hang, reinterpret_cast<sockaddr*>(&sa), &len);
    PLT_UdpSocket announcer;
    // Sender and LOCATION share the peer address; otherwise the announcements would be refused and
    // no fetch would hang.
    ASSERT_EQ(announcer.Bind(NPT_SocketAddress(peerAddr, 0)), NPT_SUCCESS);
    ASSERT_EQ(announcer.SetMulticastInterface(peerAddr, 2), NPT_SUCCESS);
    NPT_IpAddress group;
    group.Parse("239.255.255.250");
    for (int i = 0; i < 40; ++i) {
        NPT_String location = NPT_HttpUrl(peer, ntohs(sa.sin_port), NPT_String::Format("/hang%d.xml", i)).ToString();
        // The padded number makes every device distinct: 7 becomes 000000000007 at the end of the
        // UUID.
        NPT_String usn = NPT_String::Format("uuid:0badf00d-0000-4000-8000-%012d::upnp:rootdevice", i);
        ASSERT_EQ(announcer.Send(PLT_SsdpMessage::FormatNotify("upnp:rootdevice", usn, true, location,
                                                               NPT_TimeStamp::FromSeconds(1800)),
                                 NPT_SocketAddress(group, 1900)),
                  NPT_SUCCESS);
    }
    waitFor(loop_, [] { return false; }, 1);

    // A real device announced afterwards is found within a few seconds.
    ScriptedDevice device("Arrives Later", NPT_TimeStamp::FromSeconds(1800));
    ASSERT_TRUE(device.Start());
    auto announced = std::chrono::steady_clock::now();
    ASSERT_TRUE(device.Notify(true));
    EXPECT_TRUE(waitFor(loop_, [&] { return recorder_.has(device.uuid()); }, 3));
    EXPECT_LT(std::chrono::steady_clock::now() - announced, std::chrono::seconds(3));
    // Stopping does not wait for the hanging fetches.
    auto stopping = std::chrono::steady_clock::now();
    upnp_.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(2));
    // Closed after Stop has been timed, because closing it earlier would end the hanging
    // connections and leave nothing to test.
    close(hang);
}

} // namespace

namespace {

TEST_F(DiscoveryLan, MulticastSearchWithMxZeroIsAnsweredWithinASecond) {
    PLT_DeviceHostReference device(new TestRenderer("Mx Renderer"));
    ASSERT_EQ(upnp_.AddDevice(device), NPT_SUCCESS);
    const char* peer = kittest::env("LUMIVO_LAN_PEER_ADDR", "192.0.2.11");
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, peer, &sa.sin_addr);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // Sends the multicast out through the interface that owns the peer address instead of the one
    // the routing table would pick.
    in_addr iface = sa.sin_addr;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
    std::string search = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 0\r\n"
                         "ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n";
    auto sent = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i)
        sendto(fd, search.data(), search.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
    std::vector<std::chrono::milliseconds> arrivals;
    timeval tv{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[2048];
    while (std::chrono::steady_clock::now() - sent < std::chrono::milliseconds(1600)) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) continue;
        std::string answer(buf, static_cast<size_t>(n));
        // Other devices on the LAN may answer too; only answers naming our device are counted.
        if (answer.find(device->GetUUID().GetChars()) == std::string::npos) continue;
        arrivals.push_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent));
    }
    close(fd);
    // Also guarantees that the two iterators below point at real elements.
    ASSERT_EQ(arrivals.size(), 10u) << "one answer per search";
    auto [first, last] = std::minmax_element(arrivals.begin(), arrivals.end());
    // Spread over the second MX 1 gives, not all at once.
    EXPECT_GT((*last - *first).count(), 200) << first->count() << " .. " << last->count();
    // One second of permitted delay plus 300 ms for a slow machine.
    EXPECT_LT(last->count(), 1300);
}

// A UDP socket bound to `address` that sends to the SSDP group from it.
int SearchSocket(const char* address) {
    // Returns the descriptor, which the caller must close, or -1 if the address cannot be bound.
    // The port is left at 0, so the kernel picks one and the answers come back to it.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, address, &sa.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    in_addr iface = sa.sin_addr;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface);
    // A short receive timeout, so that Answers can look at its deadline between datagrams.
    timeval tv{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

void SendSearch(int fd, const std::string& search) {
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
    sendto(fd, search.data(), search.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
}

// The answers naming `uuid` that reach `fd` within `window` (MX 1 makes
// every answer due within a second).
std::vector<std::string> Answers(int fd, const std::string& uuid, std::chrono::milliseconds window) {
    std::vector<std::string> out;
    char buf[2048];
    // Runs for the whole window even after answers have come, so late or surplus ones are caught
    // too. It can overrun by one receive timeout.
    for (auto end = std::chrono::steady_clock::now() + window; std::chrono::steady_clock::now() < end;) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) continue;
        std::string answer(buf, static_cast<size_t>(n));
        if (answer.find(uuid) != std::string::npos) out.push_back(answer);
    }
    return out;
}

// 1,000 searches for everything from one address (forged ones make us answer
// a victim): the answers stay within a small budget of that address, far
// below the bytes that came in, while another control point's search is
// answered in full, each target once.
TEST_F(DiscoveryLan, ASearchFloodIsAnsweredOnlyWithinItsSourcesBudget) {
    PLT_DeviceHostReference device(new TestRenderer("Flooded Renderer"));
    ASSERT_EQ(upnp_.AddDevice(device), NPT_SUCCESS);
    const std::string uuid = device->GetUUID().GetChars();
    // Gives the test interface a second address, which must exist before SearchSocket can bind to
    // it. The budget goes by source address, so the second searcher needs one of its own.
    ASSERT_EQ(std::system("ip addr add 192.0.2.41/24 dev veth1"), 0);
    int flood = SearchSocket(kittest::env("LUMIVO_LAN_PEER_ADDR", "192.0.2.11"));
    int other = SearchSocket("192.0.2.41");
    ASSERT_GE(flood, 0);
    ASSERT_GE(other, 0);
    const std::string all = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 0\r\n"
                            "ST: ssdp:all\r\n\r\n";
    std::size_t in = 0, out = 0, answers = 0;
    std::atomic<bool> sending{true};
    // Reads while the flood is being sent, so that the answers do not overflow the socket's
    // receive buffer and go uncounted. `out` and `answers` belong to this thread until the join.
    std::thread reader([&] {
        while (sending)
            for (const std::string& a : Answers(flood, uuid, std::chrono::milliseconds(100))) out += a.size(), ++answers;
        // Answers are due within the MX of 1 the searches count as.
        for (const std::string& a : Answers(flood, uuid, std::chrono::milliseconds(2500))) out += a.size(), ++answers;
    });
    // Spread over a few seconds, as a flood that outlasts the answer delay.
    for (int i = 0; i < 1000; ++i) {
        SendSearch(flood, all);
        in += all.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    sending = false;
    reader.join();
    EXPECT_GT(answers, 0u);
    // A search is 94 bytes, so 1,000 of them make 94,000 bytes in and allow 282,000 out. Answering
    // each one in full would mean 4,000 answers, which would stay within that only at 70 bytes or
    // less apiece.
    EXPECT_LE(out, 3 * in) << answers << " answers";

    SendSearch(other, all);
    std::vector<std::string> answered = Answers(other, uuid, std::chrono::milliseconds(2500));
    std::set<std::string> targets;
    // The key runs from the ST header to the end of the answer, so two answers are the same target
    // when that whole tail matches. Each answer must contain the header in this spelling, or
    // substr throws.
    for (const std::string& a : answered) targets.insert(a.substr(a.find("\r\nST: ")));
    EXPECT_EQ(answered.size(), 4u) << "root device, UDN, device type, one service";
    EXPECT_EQ(targets.size(), answered.size()) << "each target once";
    close(flood);
    close(other);
}

// The expected values assume a machine with an interface in the subnet of the first two rows.
TEST(DiscoveryLanSubnet, SearchesAreAnsweredOnlyOnOurSubnets) {
    struct Case {
        const char* address;
        // Loopback and link-local addresses count as local. A neighbouring subnet that differs
        // only in the third octet does not, nor do multicast, broadcast and the unspecified
        // address.
        bool local;
    } cases[] = {
        {"192.0.2.10", true},   {"192.0.2.77", true},      {"127.0.0.1", true},
        {"169.254.3.4", true},  {"198.51.100.7", false},   {"10.1.2.3", false},
        {"192.0.3.1", false},   {"239.255.255.250", false}, {"255.255.255.255", false},
        {"0.0.0.0", false},
    };
    for (const Case& c : cases) {
        NPT_IpAddress a;
        ASSERT_EQ(a.Parse(c.address), NPT_SUCCESS);
        EXPECT_EQ(PLT_UPnPMessageHelper::IsOnLocalSubnet(a), c.local) << c.address;
    }
}

} // namespace
