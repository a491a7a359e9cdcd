// The built-in renderer hosted on the test LAN, driven by raw SOAP from a
// python3 client: what the client is answered and what reaches the
// delegate on the main loop.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/foundation/UserDefaults.h"
#include "platform/kit/PLT_UPnPObject.h"
#include "server/LVMediaRenderer.h"
#include "tests/lan/HoldingClients.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/RendererTestSupport.h"

using renderertest::RecordingDelegate;

namespace {

// The renderer hosted on the test LAN, its delegate recording on the main loop.
class RendererLan : public ::testing::Test {
protected:
    void SetUp() override {
        addr = std::getenv("LUMIVO_LAN_ADDR");
        ASSERT_TRUE(addr) << "runs inside the test LAN";
        lv::UserDefaults::resetStandard();
        lv::UserDefaults::standard().setObject(lv::Value("Lan"), "DeviceName");
        renderer = std::make_unique<LVMediaRenderer>();
        renderer->setDelegate(delegate);
        ASSERT_EQ(upnp.addDevice(renderer.get()), NPT_SUCCESS);
        ASSERT_EQ(upnp.start(), NPT_SUCCESS);
    }
    void TearDown() override {
        if (renderer) upnp.removeDevice(renderer.get());
        upnp.stop();
    }

    const char* addr = nullptr;
    lv::RunLoop& main = lv::RunLoop::main();
    PLT_UPnPObject upnp;
    std::unique_ptr<LVMediaRenderer> renderer;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>(&main);
};

TEST_F(RendererLan, RawSoapReachesTheDelegateOnTheMainLoop) {

    std::string url = std::string("http://") + addr + ":" + std::to_string((*renderer->getDevice())->GetPort()) +
                      "/DeviceDescription.xml";
    std::atomic<bool> done{false};
    int rc = -1;
    std::string out;
    std::thread client([&] {
        rc = kittest::run("/usr/bin/python3 " LUMIVO_SOURCE_DIR "/tests/server/renderer_soap.py " + url + " 2>&1",
                          out);
        done = true;
    });
    std::vector<std::string> calls;
    const std::size_t expected_count = 25;
    main.runUntil([&] {
        for (auto& c : delegate->take()) calls.push_back(std::move(c));
        return done && calls.size() >= expected_count;
    }, lv::seconds(60));
    client.join();
    main.runUntil([] { return false; }, lv::seconds(0.2));
    for (auto& c : delegate->take()) calls.push_back(std::move(c));
    std::printf("%s", out.c_str());
    EXPECT_EQ(rc, 0) << out;

    std::vector<std::string> expected = {
        "OnOpenPhoto date=2024-05-01 thumb_url=http://192.0.2.11/beach_thumb.jpg title=Beach "
        "url=http://192.0.2.11/beach.jpg",
        "OnSetAVTransportURI http://192.0.2.11/beach.jpg",
        "OnOpenVideo title=Film url=http://192.0.2.11/film.mp4",
        "OnSetAVTransportURI http://192.0.2.11/film.mp4",
        "OnSetAVTransportURI http://192.0.2.11/folder",
        // Without objects the URL's extension tells the kind.
        "OnOpenVideo title=empty.mp4 url=http://192.0.2.11/empty.mp4",
        "OnSetAVTransportURI http://192.0.2.11/empty.mp4",
        "OnOpenMusic title=bare.mp3 url=http://192.0.2.11/bare.mp3",
        "OnSetAVTransportURI http://192.0.2.11/bare.mp3",
        "OnOpenMusic author=Ann title=Song & Tune url=http://192.0.2.11/song.mp3",
        "OnSetAVTransportURI http://192.0.2.11/song.mp3",
        "OnSeek 90000",
        "OnSetVolume 0.35",
        "OnSetMute YES",
        "OnSetMute YES",
        "OnSetMute NO",
        "OnPlay",
        "OnPause",
        "OnStop",
        "OnNext",
        "OnPrevious",
        "OnSetPlayMode",
        "OnSetVolumeDB",
        "OnGetVolumeDBRange",
        "OnGetCurrentConnectionInfo",
    };
    ASSERT_EQ(expected.size(), expected_count);
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(delegate->offLoop(), 0);
}

// A listening socket on `address` whose connections the kernel completes and
// nobody ever answers: a medium that hangs.
int HangingOrigin(const std::string& address, std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    socklen_t len = sizeof sa;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(sa.sin_port);
    return fd;
}

// An origin on `address` that answers every request with the head of an MP4
// clip and counts the requests.
class ClipOrigin {
public:
    explicit ClipOrigin(const std::string& address) {
        fd_ = HangingOrigin(address, port_);
        thread_ = std::thread([this] {
            while (true) {
                int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) return;
                char buf[4096];
                if (::recv(c, buf, sizeof buf, 0) > 0) {
                    ++requests_;
                    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 1\r\n"
                                          "Connection: close\r\n\r\nx";
                    (void)!::send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
                }
                ::close(c);
            }
        });
    }
    ~ClipOrigin() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    int requests() const { return requests_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// Controller A pushes forty media that hang, then controller B pushes a
// clip: B's clip is probed at once, not behind A's probes, and plays; A's
// pushes, overtaken, never play.
TEST_F(RendererLan, HangingPushesOfOneControllerDoNotHoldUpAnother) {
    std::vector<std::string> controllers = lantest::addPeerAddresses(51, 2);
    ASSERT_EQ(controllers.size(), 2u);
    PLT_Service* avt = nullptr;
    ASSERT_EQ((*renderer->getDevice())->FindServiceByName("AVTransport", avt), NPT_SUCCESS);
    const std::string control = std::string("http://") + addr + ":" +
                                std::to_string((*renderer->getDevice())->GetPort()) + avt->GetControlURL().GetChars();
    auto push = [&](const std::string& from, const std::string& uri) {
        std::string body = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                           "<u:SetAVTransportURI xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
                           "<InstanceID>0</InstanceID><CurrentURI>" + uri + "</CurrentURI><CurrentURIMetaData>"
                           "</CurrentURIMetaData></u:SetAVTransportURI></s:Body></s:Envelope>";
        return kittest::run("curl -s -o /dev/null --max-time 10 -w '%{http_code}' --interface " + from +
                            " -H 'Content-Type: text/xml; charset=\"utf-8\"' -H 'SOAPACTION: "
                            "\"urn:schemas-upnp-org:service:AVTransport:1#SetAVTransportURI\"' --data-binary '" +
                            body + "' '" + control + "'");
    };

    std::uint16_t hangingPort = 0;
    int hanging = HangingOrigin(controllers[0], hangingPort);
    ASSERT_GE(hanging, 0);
    ::fcntl(hanging, F_SETFL, O_NONBLOCK);
    ClipOrigin clip(controllers[1]);
    const std::string hangingBase = "http://" + controllers[0] + ":" + std::to_string(hangingPort) + "/hang";
    for (int i = 0; i < 40; ++i) ASSERT_EQ(push(controllers[0], hangingBase + std::to_string(i)), "200") << i;
    const std::string clipUrl = "http://" + controllers[1] + ":" + std::to_string(clip.port()) + "/clip";
    ASSERT_EQ(push(controllers[1], clipUrl), "200");

    // B's open arrives long before even one of A's probes could have given
    // up (each has ten seconds); a loaded machine gets a generous margin.
    std::vector<std::string> calls;
    const std::string opened = "OnOpenVideo title=clip url=" + clipUrl;
    auto seen = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
    auto started = std::chrono::steady_clock::now();
    main.runUntil([&] {
        for (auto& c : delegate->take()) calls.push_back(std::move(c));
        return seen(opened);
    }, lv::seconds(30));
    EXPECT_TRUE(seen(opened));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    EXPECT_GE(clip.requests(), 1) << "B's clip was fetched";
    // A's newest push gives up at its deadline (its probe closes its
    // connections) and is then dropped: it was overtaken. The probes queued
    // before it end first, which a loaded machine takes long over.
    std::vector<int> probes;
    main.runUntil([&] {
        for (auto& c : delegate->take()) calls.push_back(std::move(c));
        for (int c; (c = ::accept4(hanging, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) probes.push_back(c);
        return !probes.empty() && std::all_of(probes.begin(), probes.end(), lantest::closedByPeer);
    }, lv::seconds(kittest::kPatience));
    EXPECT_TRUE(!probes.empty() && std::all_of(probes.begin(), probes.end(), lantest::closedByPeer));
    main.runUntil([] { return false; }, lv::seconds(0.5));  // what the last probe's end posted
    for (auto& c : delegate->take()) calls.push_back(std::move(c));
    for (int c : probes) ::close(c);
    for (const std::string& c : calls) EXPECT_EQ(c.find("/hang"), std::string::npos) << c;
    EXPECT_EQ(calls, (std::vector<std::string>{opened, "OnSetAVTransportURI " + clipUrl}));
    ::close(hanging);
}

} // namespace
