// The kit's server side under load and attack, in the test LAN: one host
// holding every connection it may, requests for a foreign Host, cross-site
// control requests.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/kit/PLT_MediaConnect.h"
#include "platform/kit/PLT_MediaRenderer.h"
#include "tests/lan/HoldingClients.h"
#include "tests/platform/kit/DevicesTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* kAvt = "urn:schemas-upnp-org:service:AVTransport:1";

using lantest::closedByPeer;
using lantest::connectFrom;

std::string envelope(const char* type, const char* action, const std::string& args) {
    return std::string("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:") +
           action + " xmlns:u=\"" + type + "\">" + args + "</u:" + action + "></s:Body></s:Envelope>";
}

// curl's status code for a request; `options` are extra curl arguments.
std::string status(const std::string& options, const std::string& url) {
    return kittest::run("curl -s -o /dev/null --max-time 8 -w '%{http_code}' " + options + " '" + url + "'");
}

class HardeningLan : public ::testing::Test {
protected:
    void SetUp() override {
        const char* addr = std::getenv("LUMIVO_LAN_ADDR");
        const char* peer = std::getenv("LUMIVO_LAN_PEER_ADDR");
        ASSERT_TRUE(addr && peer) << "runs inside the test LAN";
        addr_ = addr;
        peer_ = peer;
        renderer_ = new PLT_MediaRenderer("Kit Hardening Renderer");
        device_ = PLT_DeviceHostReference(renderer_);
        recorder_ = std::make_unique<devicestest::RecordingRenderer>(*renderer_);
        renderer_->SetDelegate(recorder_.get());
        ASSERT_EQ(renderer_->Start(), NPT_SUCCESS);
        PLT_Service* avt = nullptr;
        ASSERT_EQ(renderer_->FindServiceByType(kAvt, avt), NPT_SUCCESS);
        base_ = "http://" + addr_ + ":" + std::to_string(renderer_->GetPort());
        control_ = base_ + avt->GetControlURL().GetChars();
    }
    void TearDown() override {
        if (renderer_) renderer_->Stop();
    }
    // curl options for a control request with the given headers and body.
    static std::string post(const std::string& headers, const std::string& body) {
        return "-X POST " + headers + " --data-binary '" + body + "'";
    }
    static std::string soapHeaders(const char* type, const char* action) {
        return std::string("-H 'Content-Type: text/xml; charset=\"utf-8\"' -H 'SOAPACTION: \"") + type + "#" + action +
               "\"'";
    }

    std::string addr_, peer_, base_, control_;
    PLT_MediaRenderer* renderer_ = nullptr;
    PLT_DeviceHostReference device_;
    std::unique_ptr<devicestest::RecordingRenderer> recorder_;
};

TEST_F(HardeningLan, ForeignHostNamesAreRefusedOnEveryHandler) {
    const std::string description = base_ + "/DeviceDescription.xml";
    devicestest::TreeDelegate tree;
    auto* server = new PLT_MediaConnect("Kit Hardening Server");
    PLT_DeviceHostReference serverDevice(server);
    server->SetDelegate(&tree);
    ASSERT_EQ(server->Start(), NPT_SUCCESS);
    const std::string media = "http://" + addr_ + ":" + std::to_string(server->GetPort()) + "/res/song.mp3";
    const std::string transportInfo =
        post(soapHeaders(kAvt, "GetTransportInfo"), envelope(kAvt, "GetTransportInfo", "<InstanceID>0</InstanceID>"));
    std::string machine = kittest::run("hostname | tr -d '\\n'");
    struct Case {
        std::string host;
        const char* expected;
    } cases[] = {
        {"evil.example", "403"},
        {"evil.example:" + std::to_string(renderer_->GetPort()), "403"},
        {"192.0.2.10.evil.example", "403"},
        {machine + ".evil.example", "403"},
        {addr_, "200"},
        {addr_ + ":" + std::to_string(renderer_->GetPort()), "200"},
        {"[::1]:80", "200"},
        {machine, "200"},
        {machine + ".local", "200"},
        {machine + ".LOCAL.", "200"},
    };
    for (const Case& c : cases) {
        std::string header = "-H 'Host: " + c.host + "' ";
        EXPECT_EQ(status(header, description), c.expected) << c.host;
        EXPECT_EQ(status(header, media), c.expected) << c.host;
        EXPECT_EQ(status(header + transportInfo, control_), c.expected) << c.host;
    }
    // HTTP/1.1 must name a host; HTTP/1.0 may leave it out.
    EXPECT_EQ(status("--http1.1 -H 'Host:'", description), "400");
    EXPECT_EQ(status("--http1.0 -H 'Host:'", description), "200");
    server->Stop();
}

TEST_F(HardeningLan, ControlNeedsSoapActionAndXml) {
    const std::string setUri = envelope(
        kAvt, "SetAVTransportURI",
        "<InstanceID>0</InstanceID><CurrentURI>http://192.0.2.99/evil.mp3</CurrentURI><CurrentURIMetaData/>");
    const std::string play = envelope(kAvt, "Play", "<InstanceID>0</InstanceID><Speed>1</Speed>");
    // What a web page can send across sites without a preflight.
    const std::string crossSite = "-H 'Content-Type: text/plain' -H 'Origin: http://evil.example' ";
    EXPECT_EQ(status(post(crossSite, setUri), control_), "400");
    EXPECT_EQ(status(post(crossSite, play), control_), "400");
    EXPECT_EQ(status(post("-H 'Content-Type: application/x-www-form-urlencoded'", play), control_), "400");
    // A SOAPACTION alone does not make a text/plain body a control request.
    EXPECT_EQ(status(post(crossSite + "-H 'SOAPACTION: \"" + kAvt + "#Play\"'", play), control_), "400");
    // XML without SOAPACTION, or with one naming another action or service.
    EXPECT_EQ(status(post("-H 'Content-Type: text/xml'", play), control_), "400");
    std::string out = kittest::run("curl -s --max-time 8 " + post(soapHeaders(kAvt, "Stop"), play) + " " + control_);
    EXPECT_NE(out.find("<errorCode>401</errorCode>"), std::string::npos) << out;
    out = kittest::run("curl -s --max-time 8 " +
                       post(soapHeaders("urn:schemas-upnp-org:service:ContentDirectory:1", "Play"), play) + " " +
                       control_);
    EXPECT_NE(out.find("<errorCode>401</errorCode>"), std::string::npos) << out;
    EXPECT_TRUE(recorder_->calls().empty()) << recorder_->calls().front();

    // What a controller sends is carried out (application/xml too).
    EXPECT_EQ(status(post(soapHeaders(kAvt, "SetAVTransportURI"), setUri), control_), "200");
    EXPECT_EQ(status(post(std::string("-H 'Content-Type: application/xml' -H 'SOAPACTION: ") + kAvt + "#Play'", play),
                     control_),
              "200");
    std::vector<std::string> expected = {"SetAVTransportURI http://192.0.2.99/evil.mp3 -", "Play 1"};
    EXPECT_EQ(recorder_->calls(), expected);
}

// Connections from the peer address that trickle one header byte at a time,
// each on its own socket, until stopped.
class Trickler {
public:
    Trickler(const std::string& source, const std::string& host, NPT_UInt16 port, int count) {
        for (int i = 0; i < count; ++i) {
            int fd = connectFrom(source.c_str(), host.c_str(), port);
            if (fd >= 0) {
                send(fd, "GET / HTTP/1.1\r\nX", 17, MSG_NOSIGNAL);
                fds_.push_back(fd);
            }
        }
        thread_ = std::thread([this] {
            while (!stop_) {
                for (int fd : fds_) send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~Trickler() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_) close(fd);
    }
    int connected() const { return static_cast<int>(fds_.size()); }
    int open() const {
        int n = 0;
        for (int fd : fds_) n += closedByPeer(fd) ? 0 : 1;
        return n;
    }

private:
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(HardeningLan, OneHostFloodingLeavesRoomForAnother) {
    // 70 header tricklers from the peer address against 64 slots.
    Trickler flood(peer_, addr_, renderer_->GetPort(), 70);
    ASSERT_EQ(flood.connected(), 70);
    // The server keeps only one address's share of them. It closes the rest
    // as it accepts them, which a loaded machine stretches out: a bounded
    // wait, far inside the 15 s header deadline that would end the others.
    auto shed = Clock::now();
    while (flood.open() > 16 && Clock::now() - shed < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(flood.open(), 16);
    EXPECT_GE(flood.open(), 1);

    const std::string from = "--interface " + addr_ + " ";
    for (int round = 0; round < 2; ++round) {
        auto started = Clock::now();
        EXPECT_EQ(status(from, base_ + "/DeviceDescription.xml"), "200");
        EXPECT_EQ(status(from + post(soapHeaders(kAvt, "GetTransportInfo"),
                                     envelope(kAvt, "GetTransportInfo", "<InstanceID>0</InstanceID>")),
                         control_),
                  "200");
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

// Eight addresses (a misbehaving box, a few phones) that hold every slot
// they can with idle connections and open them again as fast as they are
// cut: another host is still answered every time, and so is a ninth
// address's SUBSCRIBE while those eight hold four subscriptions each.
TEST_F(HardeningLan, AFewAddressesCannotKeepAnotherHostOut) {
    std::vector<std::string> attackers = lantest::addPeerAddresses(21, 8);
    ASSERT_EQ(attackers.size(), 8u);
    PLT_Service* avt = nullptr;
    ASSERT_EQ(renderer_->FindServiceByType(kAvt, avt), NPT_SUCCESS);
    const std::string events = base_ + avt->GetEventSubURL().GetChars();
    auto subscribe = [&](const std::string& from) {
        return status("--interface " + from + " -X SUBSCRIBE -H 'NT: upnp:event' -H 'TIMEOUT: Second-300' "
                      "-H 'CALLBACK: <http://" + from + ":9/evt>'",
                      events);
    };
    for (const std::string& a : attackers)
        for (int i = 0; i < 4; ++i) ASSERT_EQ(subscribe(a), "200") << a;

    lantest::IdleConnectionHolder holder(attackers, addr_, renderer_->GetPort(), 16);
    // The slots are full once the server has begun to turn the attackers away.
    auto full = Clock::now();
    while (holder.reopened() < 16 && Clock::now() - full < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(holder.reopened(), 16) << "the attackers fill every slot";

    const std::string from = "--interface " + addr_ + " ";
    int answered = 0;
    for (int i = 0; i < 10; ++i) answered += status(from, base_ + "/DeviceDescription.xml") == "200" ? 1 : 0;
    EXPECT_EQ(answered, 10);
    EXPECT_EQ(subscribe(addr_), "200") << "another control point's subscription";
}

// A callback that completes the TCP handshake (the kernel does, from the
// backlog) and never answers a NOTIFY.
class StalledListener {
public:
    explicit StalledListener(const std::string& address) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(fd_, 64);
        socklen_t len = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
    }
    ~StalledListener() { close(fd_); }
    NPT_UInt16 port() const { return port_; }

private:
    int fd_ = -1;
    NPT_UInt16 port_ = 0;
};

TEST_F(HardeningLan, StalledSubscribersDelayOnlyThemselves) {
    PLT_Service* avt = nullptr;
    PLT_Service* rcs = nullptr;
    ASSERT_EQ(renderer_->FindServiceByType(kAvt, avt), NPT_SUCCESS);
    ASSERT_EQ(renderer_->FindServiceByType("urn:schemas-upnp-org:service:RenderingControl:1", rcs), NPT_SUCCESS);
    auto subscribe = [&](const std::string& from, NPT_UInt16 port, PLT_Service* service) {
        std::string out = kittest::run("curl -s -i --max-time 5 --interface " + from + " -X SUBSCRIBE -H 'NT: upnp:event'"
                                       " -H 'TIMEOUT: Second-300' -H 'CALLBACK: <http://" + from + ":" +
                                       std::to_string(port) + "/evt>' '" + base_ +
                                       service->GetEventSubURL().GetChars() + "'");
        return out.rfind("HTTP/1.1 200", 0) == 0;
    };
    // Eight callbacks on the peer address that never answer, subscribed to two services.
    std::vector<std::unique_ptr<StalledListener>> stalled;
    for (int i = 0; i < 8; ++i) {
        stalled.push_back(std::make_unique<StalledListener>(peer_));
        ASSERT_TRUE(subscribe(peer_, stalled.back()->port(), avt)) << i;
        ASSERT_TRUE(subscribe(peer_, stalled.back()->port(), rcs)) << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(avt->SetStateVariable("TransportState", "TRANSITIONING"), NPT_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // A healthy subscriber on another host.
    std::mutex mutex;
    std::vector<std::pair<std::string, Clock::time_point>> events;  // SEQ and arrival
    PLT_HttpServer callback(NPT_IpAddress::Any, 0);
    callback.AddRequestHandler("/evt", [&](NPT_HttpRequest& req, const NPT_HttpRequestContext&, NPT_HttpResponse&) {
        const NPT_String* seq = req.GetHeaders().GetHeaderValue("SEQ");
        std::lock_guard<std::mutex> lock(mutex);
        events.emplace_back(seq ? seq->std() : "?", Clock::now());
        return NPT_SUCCESS;
    });
    ASSERT_EQ(callback.Start(), NPT_SUCCESS);
    auto waitForEvents = [&](std::size_t n) {
        for (int i = 0; i < 50; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (events.size() >= n) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    auto subscribed = Clock::now();
    ASSERT_TRUE(subscribe(addr_, callback.GetPort(), avt));
    waitForEvents(1);
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(events.size(), 1u) << "the initial event within a second";
        EXPECT_EQ(events[0].first, "0");
        EXPECT_LT(events[0].second - subscribed, std::chrono::seconds(1));
    }
    auto changed = Clock::now();
    ASSERT_EQ(avt->SetStateVariable("TransportState", "PLAYING"), NPT_SUCCESS);
    waitForEvents(2);
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(events.size(), 2u) << "the change within a second";
        EXPECT_EQ(events[1].first, "1");
        EXPECT_LT(events[1].second - changed, std::chrono::seconds(1));
    }
    callback.Stop();
}

TEST(HardeningHttpLan, HeaderDeadlineCutsTricklersAndIdleConnections) {
    const char* addr = std::getenv("LUMIVO_LAN_ADDR");
    const char* peer = std::getenv("LUMIVO_LAN_PEER_ADDR");
    ASSERT_TRUE(addr && peer);
    PLT_HttpServer server;
    server.SetHeaderDeadline(1500);
    server.AddRequestHandler("/hello", [](NPT_HttpRequest&, const NPT_HttpRequestContext&, NPT_HttpResponse& res) {
        res.GetEntity()->SetInputStream(NPT_String("hello"));
        return NPT_SUCCESS;
    });
    ASSERT_EQ(server.Start(), NPT_SUCCESS);

    auto started = Clock::now();
    Trickler slow(peer, addr, server.GetPort(), 4);
    // A keep-alive connection that asks once and then stays idle.
    int idle = connectFrom(addr, addr, server.GetPort());
    ASSERT_GE(idle, 0);
    std::string ask = std::string("GET /hello HTTP/1.1\r\nHost: ") + addr + "\r\n\r\n";
    send(idle, ask.data(), ask.size(), MSG_NOSIGNAL);
    char buf[512];
    timeval tv{3, 0};
    setsockopt(idle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ASSERT_GT(recv(idle, buf, sizeof buf, 0), 0);

    // 800 ms after the tricklers connected, whatever the setup took: still
    // 700 ms inside their 1.5 s deadline.
    std::this_thread::sleep_until(started + std::chrono::milliseconds(800));
    EXPECT_EQ(slow.open(), 4) << "still inside the deadline";
    EXPECT_FALSE(closedByPeer(idle));
    while (Clock::now() - started < std::chrono::seconds(5) && (slow.open() > 0 || !closedByPeer(idle)))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(slow.open(), 0);
    EXPECT_TRUE(closedByPeer(idle));
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(4));
    close(idle);
    // The server goes on answering.
    EXPECT_EQ(status("", std::string("http://") + addr + ":" + std::to_string(server.GetPort()) + "/hello"), "200");
    server.Stop();
}

} // namespace
