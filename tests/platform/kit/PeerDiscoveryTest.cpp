// Our kit against real UPnP programs from Debian, on the test LAN.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/kit/PLT_UPnP.h"
#include "tests/platform/kit/KitTestSupport.h"

using kittest::env;
using kittest::Peer;
using kittest::Recorder;
using kittest::run;
using kittest::TempDir;
using kittest::waitFor;

namespace {

// A device with a single ContentDirectory service and no action handling of its own, which is
// enough to be found by discovery tools.
class SimpleDevice : public PLT_DeviceHost {
public:
    SimpleDevice()
        : PLT_DeviceHost("/DeviceDescription.xml", "", "urn:schemas-upnp-org:device:MediaServer:1", "Peer Visible") {}
    NPT_Result SetupServices() override {
        // The service type here is the search target given to gssdp-discover in
        // SsdpToolsSeeOurDevice; the two strings must stay the same, or that tool finds nothing.
        AddService(new PLT_Service(this, "urn:schemas-upnp-org:service:ContentDirectory:1",
                                   "urn:upnp-org:serviceId:ContentDirectory", "ContentDirectory"));
        return NPT_SUCCESS;
    }
};

// Base fixture that ties a test to the test LAN. A fatal failure in SetUp keeps the test body from
// running, although TearDown still runs.
class PeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT_STREQ accepts a null pointer, so an unset variable fails the test with the
        // message instead of crashing it.
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        iface_ = env("LUMIVO_LAN_IFACE", "veth0");
        addr_ = env("LUMIVO_LAN_ADDR", "192.0.2.10");
    }
    // The interface goes into the command lines and configuration of the peer programs; the
    // address is the host expected in the URLs that are announced or discovered.
    std::string iface_, addr_;
};

// Looks for one device by two routes: a ready-made tool asking for the service type, then a
// hand-written M-SEARCH asking for the root device. The second keeps the raw answer, so its
// headers can be checked word for word.
TEST_F(PeerTest, SsdpToolsSeeOurDevice) {
    PLT_UPnP upnp;
    PLT_DeviceHostReference device(new SimpleDevice());
    device->SetIconVariant(1);
    upnp.AddDevice(device);
    ASSERT_EQ(upnp.Start(), NPT_SUCCESS);
    std::string uuid = device->GetUUID().GetChars();
    // The port is read from the running device, so the expected URL follows whatever port it was
    // given.
    std::string location = "http://" + addr_ + ":" + std::to_string(device->GetPort()) + "/DeviceDescription.xml";

    // The tool ends its own search after 6 s and the outer timeout kills it if it hangs. Error
    // output is merged in so that a failed expectation prints it too.
    std::string out = run("timeout 15 gssdp-discover -i " + iface_ +
                          " -t urn:schemas-upnp-org:service:ContentDirectory:1 -n 6 2>&1");
    // The USN joins the uuid and the search target with two colons. Looking for the whole string
    // ties the hit to our device and to this service at once.
    EXPECT_NE(out.find("uuid:" + uuid + "::urn:schemas-upnp-org:service:ContentDirectory:1"), std::string::npos)
        << out;
    EXPECT_NE(out.find(location), std::string::npos) << out;

    // A raw search, the way any control point on the network sends it: sent
    // again every 2 s (a datagram, and a loaded machine may answer late)
    // until our answer came, for 12 s at most.
    std::string script =
        "import socket,sys,time\n"
        "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
        "s.bind(('" + addr_ + "',0))\n"
        "s.setsockopt(socket.IPPROTO_IP,socket.IP_MULTICAST_IF,socket.inet_aton('" + addr_ + "'))\n"
        "s.settimeout(0.5)\n"
        "end=time.time()+12\n"
        "again=0\n"
        "while time.time()<end:\n"
        "  if time.time()>=again:\n"
        "    s.sendto(b'M-SEARCH * HTTP/1.1\\r\\nHOST: 239.255.255.250:1900\\r\\nMAN: \"ssdp:discover\"\\r\\n"
        "MX: 1\\r\\nST: upnp:rootdevice\\r\\n\\r\\n',('239.255.255.250',1900))\n"
        "    again=time.time()+2\n"
        "  try:\n"
        "    d,a=s.recvfrom(9000)\n"
        "    sys.stdout.write(d.decode('latin-1')+'----\\n')\n"
        "    if b'USN: uuid:" + uuid + "::upnp:rootdevice' in d: break\n"
        "  except socket.timeout:\n"
        "    pass\n";
    // The process id keeps test processes running at the same time from overwriting each other's
    // script.
    std::string scriptPath = "/tmp/lumivo-kit-msearch-" + std::to_string(getpid()) + ".py";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before python opens it.
    std::ofstream(scriptPath) << script;
    std::string answers = run("timeout 30 python3 " + scriptPath + " 2>&1");
    std::remove(scriptPath.c_str());
    // Other root devices on the LAN may answer the same search, so our USN is located first and
    // the answer around it is cut out afterwards.
    std::size_t ours = answers.find("USN: uuid:" + uuid + "::upnp:rootdevice");
    ASSERT_NE(ours, std::string::npos) << answers;
    // Goes back from our USN to the status line before it, then forward to the dashes the script
    // prints after each datagram. Without this cut, a header from another device's answer could
    // satisfy the checks below.
    std::size_t start = answers.rfind("HTTP/1.1 200 OK", ours);
    std::string answer = answers.substr(start, answers.find("----", ours) - start);
    EXPECT_NE(answer.find("SERVER: UPnP/1.0 DLNADOC/1.50 Lumivo/1.0.5.13\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("CACHE-CONTROL: max-age=1800\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("LOCATION: " + location + "\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("ST: upnp:rootdevice\r\n"), std::string::npos) << answer;
    upnp.Stop();
}

// Adds a running control point whose listener is recorder_. The tests start a peer program, wait
// on loop_ and then inspect the device data that was found.
class PeerDiscovery : public PeerTest {
protected:
    void SetUp() override {
        PeerTest::SetUp();
        // The control point is created ahead of the assertion below because TearDown uses cp_ even
        // when SetUp failed. Loop and listener are attached before Start so that no early answer
        // is missed.
        cp_ = PLT_CtrlPointReference(new PLT_CtrlPoint("upnp:rootdevice"));
        cp_->SetListenerLoop(&loop_);
        cp_->AddListener(&recorder_);
        upnp_.AddCtrlPoint(cp_);
        ASSERT_EQ(upnp_.Start(), NPT_SUCCESS);
    }
    void TearDown() override {
        // Stopping comes first, so the listener is taken away from a control point that is no
        // longer running.
        upnp_.Stop();
        cp_->RemoveListener(&recorder_);
    }
    // Waits until recorder_ holds a root device whose type equals the given one, version included.
    // On timeout the reference stays null, so callers must test it before use.
    PLT_DeviceDataReference waitForDevice(const char* type, double seconds) {
        PLT_DeviceDataReference found;
        waitFor(loop_, [&] {
            found = recorder_.find([&](const PLT_DeviceData& d) { return d.GetType() == type && d.IsRoot(); });
            return !found.IsNull();
        }, seconds);
        return found;
    }

    // Members are destroyed in reverse order: cp_ and upnp_ go before the recorder and the loop
    // they were given pointers to. Keep this order of declaration.
    lv::RunLoop loop_;
    Recorder recorder_;
    PLT_UPnP upnp_;
    PLT_CtrlPointReference cp_;
};

TEST_F(PeerDiscovery, FindsGmediarender) {
    // Declared before the peer, so the directory object outlives the process that writes its log
    // there.
    TempDir dir;
    // The same uuid is given to the renderer and to the search, so another renderer on the LAN
    // cannot be taken for this one.
    std::string uuid = "8d5d3e72-6c5b-4c3e-9a0e-1d2c3b4a5f60";
    Peer renderer(kittest::gmediarender("Peer Renderer", uuid, iface_), dir.path() + "/gmediarender.log");
    ASSERT_TRUE(renderer.started());
    ASSERT_TRUE(kittest::searchForRenderer(*cp_, loop_, recorder_, uuid))
        << kittest::slurp(dir.path() + "/gmediarender.log");
    PLT_DeviceDataReference d;
    ASSERT_EQ(cp_->FindDevice(uuid.c_str(), d), NPT_SUCCESS);
    EXPECT_EQ(d->GetFriendlyName(), "Peer Renderer");
    EXPECT_EQ(d->GetType(), "urn:schemas-upnp-org:device:MediaRenderer:1");
    EXPECT_EQ(d->GetURLBase().GetHost(), addr_.c_str());
    for (const char* type : {"urn:schemas-upnp-org:service:AVTransport:*",
                             "urn:schemas-upnp-org:service:RenderingControl:*",
                             "urn:schemas-upnp-org:service:ConnectionManager:*"}) {
        // The star in the type stands for the version, so a renderer offering a later version of
        // the service passes as well.
        PLT_Service* s = nullptr;
        ASSERT_EQ(d->FindServiceByType(type, s), NPT_SUCCESS) << type;
        // Actions are listed in the service's own description, not in the device description, so a
        // filled list shows that the second document was read too.
        EXPECT_FALSE(s->GetActionDescs().empty()) << type;
        EXPECT_TRUE(s->GetControlURL(true).StartsWith(NPT_String("http://") + addr_.c_str())) << type;
    }
    PLT_Service* avt = nullptr;
    // The result code is not needed: avt starts as null and the assertion below catches a failed
    // lookup.
    d->FindServiceByType("urn:schemas-upnp-org:service:AVTransport:1", avt);
    ASSERT_NE(avt, nullptr);
    EXPECT_NE(avt->FindActionDesc("SetAVTransportURI"), nullptr);
    EXPECT_NE(avt->FindStateVariable("LastChange"), nullptr);
    // Icons are optional for this peer, so the URL is checked just when there is one; the minidlna
    // test demands an icon.
    if (!d->GetIcons().IsEmpty()) {
        EXPECT_TRUE(d->GetIconUrl().StartsWith("http://"));
    }
}

TEST_F(PeerDiscovery, FindsMinidlna) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/media");
    std::filesystem::create_directories(dir.path() + "/db");
    // The stream lives until the end of this statement, so the configuration is complete on disk
    // before minidlnad starts.
    std::ofstream(dir.path() + "/minidlna.conf") << "media_dir=" << dir.path() << "/media\n"
                                                 << "db_dir=" << dir.path() << "/db\n"
                                                 << "log_dir=" << dir.path() << "\n"
                                                 << "port=8200\n"
                                                 << "network_interface=" << iface_ << "\n"
                                                 << "friendly_name=Peer Server\n"
                                                 << "notify_interval=30\n";
    // -d keeps the server in the foreground, so the process that Peer started is the server
    // itself; -R makes it build its database afresh.
    Peer server({"minidlnad", "-f", dir.path() + "/minidlna.conf", "-d", "-R", "-P", dir.path() + "/minidlna.pid"},
                dir.path() + "/minidlna.out");
    ASSERT_TRUE(server.started());
    PLT_DeviceDataReference d;
    // A search is a datagram and the server may still be starting, so it is repeated: up to four
    // rounds of at most 4 s each, ending with the first hit.
    for (int i = 0; i < 4 && d.IsNull(); ++i) {
        cp_->Search(NPT_HttpUrl("239.255.255.250", 1900, "*"), "urn:schemas-upnp-org:device:MediaServer:1", 1,
                    NPT_TimeStamp());
        d = waitForDevice("urn:schemas-upnp-org:device:MediaServer:1", 4);
    }
    ASSERT_FALSE(d.IsNull()) << std::ifstream(dir.path() + "/minidlna.out").rdbuf();
    // Zero means the name begins with the configured text; anything the server adds after it is
    // accepted.
    EXPECT_EQ(d->GetFriendlyName().Find("Peer Server"), 0);
    EXPECT_EQ(d->GetURLBase().GetHost(), addr_.c_str());
    EXPECT_EQ(d->GetURLBase().GetPort(), 8200);
    PLT_Service* cds = nullptr;
    ASSERT_EQ(d->FindServiceByType("urn:schemas-upnp-org:service:ContentDirectory:*", cds), NPT_SUCCESS);
    ASSERT_NE(cds->FindActionDesc("Browse"), nullptr);
    // ContentDirectory defines six input and four output arguments for Browse, hence 10.
    EXPECT_EQ(cds->FindActionDesc("Browse")->GetArgumentDescs().GetItemCount(), 10u);
    EXPECT_NE(cds->FindStateVariable("SystemUpdateID"), nullptr);
    EXPECT_FALSE(d->GetIcons().IsEmpty());
    EXPECT_EQ(d->GetIconUrl().Find(NPT_String("http://") + addr_.c_str() + ":8200/"), 0) << d->GetIconUrl().GetChars();
}

} // namespace
