// The built-in media server device in the test LAN: its name and model
// strings, the port fall-back when 1314 is held, fresh UUIDs and ports after a
// restart, and pushes without a usable address.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/Bundle.h"
#include "platform/kit/PLT_UPnP.h"
#include "server/LVMediaServer.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/ServerTestWorld.h"

namespace {

using servertest::World;

// Holds a TCP port on every address for the test's lifetime.
class PortHolder {
public:
    // A constructor cannot use ASSERT, so the outcome is kept for ok() and the test has to check
    // it before relying on the port.
    explicit PortHolder(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Address reuse lets the bind succeed although earlier connections on this port may still
        // be in TIME_WAIT.
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Zeroed, so the address part stays INADDR_ANY and the port is taken on all local IPv4
        // addresses.
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        // Listening matters as well as binding: on Linux, two sockets with address reuse can share
        // a port as long as neither listens.
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 1) == 0;
    }
    // Closing the socket frees the port for the next server. If no socket was made, the descriptor
    // is -1 and close just fails.
    ~PortHolder() { ::close(fd_); }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

std::string portOf(const std::string& uri) {
    auto colon = uri.find(':', 7);
    return uri.substr(colon + 1, uri.find('/', colon) - colon - 1);
}

class MediaServerLan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(std::getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        World::get();
    }
    // Adds a new server to a running engine and returns it.
    std::unique_ptr<LVMediaServer> start(PLT_UPnPObject& upnp) {
        // The caller owns the server and must remove it from the engine before letting it go.
        auto server = std::make_unique<LVMediaServer>("$");
        EXPECT_EQ(upnp.addDevice(server.get()), NPT_SUCCESS);
        // The engine is started once. A test can remove a server and add the next one while it
        // keeps running.
        if (!upnp.isRunning()) {
            EXPECT_EQ(upnp.start(), NPT_SUCCESS);
        }
        return server;
    }
    // The path begins with the same "$" that the servers are constructed with.
    lv::Dictionary file_{{"svrPath", "$/Files/clip.mp4"}};
};

TEST_F(MediaServerLan, DescribesItselfWithTheApplicationsNames) {
    PLT_UPnPObject upnp;
    auto server = start(upnp);
    EXPECT_EQ(server->serverName(), lv::Bundle::mainBundle().displayName() + ": " + servertest::kDeviceName);
    // The line above follows the bundle and the device name, while this one pins the text that
    // users see.
    EXPECT_EQ(server->serverName(), "Lumivo: Test Device");
    EXPECT_FALSE(server->serverUUID().empty());
    EXPECT_FALSE(server->connect().GetByeByeFirst());
    uint16_t port = server->connect().GetPort();
    std::string xml = kittest::run("curl -s http://192.0.2.10:" + std::to_string(port) + "/DeviceDescription.xml");
    for (const char* s : {"<friendlyName>Lumivo: Test Device</friendlyName>", "<manufacturer>Orvanta</manufacturer>",
                          "<modelDescription>Lumivo Media Server Device</modelDescription>",
                          "<modelName>Lumivo MediaServer</modelName>", "urn:schemas-upnp-org:device:MediaServer:1",
                          "DMS-1.50", "/images/lumivo.png", "X_MS_MediaReceiverRegistrar"})
        EXPECT_NE(xml.find(s), std::string::npos) << s << "\n" << xml;
    // Discards the image and prints the number of bytes received. The expected size belongs to
    // this very icon, so replacing the image means changing the number.
    std::string size = kittest::run("curl -s -o /dev/null -w '%{size_download}' http://192.0.2.10:" +
                                    std::to_string(port) + "/images/lumivo.png");
    EXPECT_EQ(size, "3674");
    upnp.removeDevice(server.get());
    upnp.stop();
}

TEST_F(MediaServerLan, PushesCarryThePortReallyBound) {
    PLT_UPnPObject upnp;
    {
        // The block limits how long the port is held. Both servers made inside it must fall back
        // to another port, and the one made after it finds 1314 free.
        PortHolder holder(1314);
        ASSERT_TRUE(holder.ok()) << "1314 could not be held";
        auto first = start(upnp);
        uint16_t port = first->connect().GetPort();
        EXPECT_NE(port, 1314);
        // The fall-back port has to lie from 1024 to 2047.
        EXPECT_GE(port, 1024);
        EXPECT_LE(port, 2047);
        auto object = first->GetFileMediaObject(file_);
        ASSERT_TRUE(object);
        ASSERT_EQ(object->m_Resources.size(), 1u);
        // The address given to a player must name the port in use. One built from the preferred
        // 1314 would lead to the holder's socket.
        EXPECT_EQ(portOf(object->m_Resources[0].m_Uri), std::to_string(port)) << object->m_Resources[0].m_Uri;
        std::string firstUUID = first->serverUUID();
        upnp.removeDevice(first.get());
        first.reset();

        // A restart is the same device to control points, also under a new name:
        // the UUID is kept (1314 still held, so maybe another port).
        lv::UserDefaults::standard().setObject(lv::Value("Renamed"), lv::SettingsKey::DeviceName);
        auto second = start(upnp);
        EXPECT_EQ(second->serverUUID(), firstUUID);
        EXPECT_EQ(lv::UserDefaults::standard().stringForKey(lv::SettingsKey::MediaServerUUID), firstUUID);
        // Puts the shared default back, since other tests in this process expect the usual device
        // name.
        lv::UserDefaults::standard().setObject(lv::Value(servertest::kDeviceName), lv::SettingsKey::DeviceName);
        auto again = second->GetFileMediaObject(file_);
        ASSERT_TRUE(again);
        EXPECT_EQ(portOf(again->m_Resources.at(0).m_Uri), std::to_string(second->connect().GetPort()));
        upnp.removeDevice(second.get());
    }
    // 1314 free again: the next server takes it.
    auto third = start(upnp);
    EXPECT_EQ(third->connect().GetPort(), 1314);
    EXPECT_EQ(portOf(third->GetFileMediaObject(file_)->m_Resources.at(0).m_Uri), "1314");
    upnp.removeDevice(third.get());
    upnp.stop();
}

TEST_F(MediaServerLan, OnlyALinkLocalAddressLeavesFilePushesWithoutResource) {
    LVMediaServer server("$");
    // A failed ASSERT in a lambda leaves just the lambda. The test goes on, so the command that
    // restores the network is still reached.
    auto sh = [](const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; };
    // Leaves a 169.254 address as the only one on the link, so the server has no address that it
    // could put into a file's URL.
    sh("ip addr flush dev veth0 && ip addr flush dev veth1 && ip addr add 169.254.7.7/16 dev veth0");
    auto file = server.GetFileMediaObject(file_);
    auto direct = server.GetOnlineMediaObject({{"file_name", "a.mp4"}, {"media_url", "http://cdn.example/a.mp4"}});
    // Marked as downloaded, so its media would be served from this machine and needs an address,
    // while its thumbnail is on the web and does not.
    auto downloaded = server.GetOnlineMediaObject({{"file_name", "a.mp4"}, {"file_downloaded", "x"},
                                                   {"thumbnail_url", "http://cdn.example/a.jpg"}});
    auto song = server.GetMusicMediaObject(servertest::makeSong(5, "Song", 60));
    // Flushing the addresses also drops the routes that depend on them, so the multicast and
    // default routes are added again. This happens before the checks, so a failing one cannot
    // leave the link without its address for the tests that follow.
    sh("ip addr flush dev veth0 && ip addr add 192.0.2.10/24 dev veth0 && ip addr add 192.0.2.11/24 dev veth1"
       " && ip route replace 224.0.0.0/4 dev veth0 && ip route replace default dev veth0");
    ASSERT_TRUE(file && direct && downloaded && song);
    EXPECT_TRUE(file->m_Resources.empty());
    EXPECT_TRUE(file->m_AlbumArts.empty());
    EXPECT_TRUE(song->m_Resources.empty());
    ASSERT_EQ(direct->m_Resources.size(), 1u);
    EXPECT_EQ(direct->m_Resources[0].m_Uri, "http://cdn.example/a.mp4");
    EXPECT_TRUE(downloaded->m_Resources.empty());
    EXPECT_EQ(downloaded->m_AlbumArts.size(), 1u) << "web thumbnails stay";
}

// The address of the link changes: the server says so at once, not at the
// next round of its lease (an ssdp:alive from the new address within 1 s).
TEST_F(MediaServerLan, AnAddressChangeIsAnnouncedAtOnce) {
    PLT_UPnPObject upnp;
    auto server = start(upnp);
    // On the other end of the link: the wall-clock time of the first alive of
    // this server that names the new address.
    std::string script = World::get().base + "/alive_listener.py";
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before Python starts. The script listens for 6 seconds and prints the time
    // of the first alive message that contains both the server's UUID and the new address.
    std::ofstream(script) << "import socket,struct,time\n"
                             "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM,socket.IPPROTO_UDP)\n"
                             "s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                             "s.bind(('',1900))\n"
                             "s.setsockopt(socket.IPPROTO_IP,socket.IP_ADD_MEMBERSHIP,"
                             "struct.pack('4s4s',socket.inet_aton('239.255.255.250'),socket.inet_aton('192.0.2.11')))\n"
                             "s.settimeout(0.2)\n"
                             "end=time.time()+6\n"
                             "while time.time()<end:\n"
                             "  try: d=s.recv(4096).decode('latin-1')\n"
                             "  except socket.timeout: continue\n"
                             "  if 'ssdp:alive' in d and '"
                          << server->serverUUID()
                          << "' in d and '192.0.2.20' in d:\n"
                             "    print('%.3f'%time.time());break\n";
    // Must run at the same time as the address change, hence the async policy. The lambda uses the
    // script path by reference. The future is declared after it, so it is finished before the path
    // is destroyed.
    auto heard = std::async(std::launch::async, [&] { return kittest::run("/usr/bin/python3 '" + script + "' 2>&1"); });
    // The listener joins the group, and the start's second round (after 1 s) is over.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto sh = [](const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; };
    // Taken before the commands run, so their own duration counts against the limit. Both this
    // clock and Python's count seconds since the Unix epoch and can be subtracted.
    const double changed = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    sh("ip addr flush dev veth0 && ip addr add 192.0.2.20/24 dev veth0 && ip route replace 224.0.0.0/4 dev veth0"
       " && ip route replace default dev veth0");
    // Blocks until the listener has heard the message or its 6 seconds are over. The old address
    // is restored after that, since doing it sooner could take away the announcement being waited
    // for.
    std::string when = heard.get();
    sh("ip addr flush dev veth0 && ip addr add 192.0.2.10/24 dev veth0 && ip route replace 224.0.0.0/4 dev veth0"
       " && ip route replace default dev veth0");
    ASSERT_FALSE(when.empty()) << "no ssdp:alive from the new address";
    // With a change at 100.250 and a message at 100.900, for example, the difference is 0.65
    // seconds, which is within the limit.
    EXPECT_LT(std::atof(when.c_str()) - changed, 1.0) << when;
    upnp.removeDevice(server.get());
}

} // namespace
