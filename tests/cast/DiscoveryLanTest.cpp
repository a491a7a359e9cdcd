// The discovery searches as they reach the SSDP port of the test LAN.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <vector>

#include "cast/PLT_MediaCtrlPoint.h"
#include "platform/kit/PLT_SsdpMessage.h"
#include "platform/kit/PLT_UdpSocket.h"
#include "platform/kit/PLT_UPnPObject.h"

namespace {

// The mx value stays text because the test tells the searches apart by it: "5" after DiscoverOnce,
// "1" and "2" after Discover.
struct Seen {
    std::string st;
    std::string mx;
    double at;  // seconds after the searches were asked for
};

class Catcher {
public:
    // A failed bind is only recorded here, since gtest's ASSERT macros cannot be used in a
    // constructor; the test checks bound() before it goes on.
    Catcher() {
        bound_ = NPT_SUCCEEDED(socket_.Bind(NPT_SocketAddress(NPT_IpAddress::Any, 1900), true));
        NPT_IpAddress group;
        group.Parse("239.255.255.250");
        NPT_List<NPT_NetworkInterface> itfs;
        NPT_NetworkInterface::GetNetworkInterfaces(itfs);
        // Joined on the addresses of every listed interface, because the control point may send a
        // search out through each of them.
        for (const auto& itf : itfs)
            for (const auto& a : itf.GetAddresses()) socket_.JoinGroup(group, a.GetPrimaryAddress());
    }
    bool bound() const { return bound_; }
    // Every M-SEARCH that arrives within `seconds`, timed from `start`.
    std::vector<Seen> Collect(double seconds, std::chrono::steady_clock::time_point start) {
        std::vector<Seen> seen;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        char buffer[9000];
        while (std::chrono::steady_clock::now() < end) {
            std::size_t got = 0;
            NPT_SocketAddress from;
            // A failed receive only leads back to the clock check, so a quiet network does not end
            // the collection early.
            if (NPT_FAILED(socket_.Receive(buffer, sizeof buffer, got, from, 200))) continue;
            PLT_SsdpMessage m;
            if (NPT_FAILED(PLT_SsdpMessage::Parse(buffer, got, m)) || m.GetKind() != PLT_SsdpMessage::SEARCH) continue;
            // A non-fatal check, as the ASSERT forms cannot be used in a function that returns a
            // value.
            EXPECT_EQ(m.Get("HOST"), "239.255.255.250:1900");
            std::chrono::duration<double> at = std::chrono::steady_clock::now() - start;
            seen.push_back({m.Get("ST").GetChars(), m.Get("MX").GetChars(), at.count()});
        }
        return seen;
    }

private:
    PLT_UdpSocket socket_;
    bool bound_ = false;
};

// Targets that were not seen have no key, so comparing the whole map also shows that nothing else
// was searched for with this MX.
std::map<std::string, int> Count(const std::vector<Seen>& seen, const std::string& mx) {
    std::map<std::string, int> counts;
    for (const Seen& s : seen)
        if (s.mx == mx) ++counts[s.st];
    return counts;
}

TEST(CastDiscoveryLan, OnceAndPeriodicSearches) {
    ASSERT_STREQ(getenv("LUMIVO_LAN"), "1");
    Catcher catcher;
    ASSERT_TRUE(catcher.bound());
    PLT_MediaCtrlPoint cp;
    cp.Discover();  // before the engine runs the kit refuses: nothing is sent
    PLT_UPnPObject upnp;
    ASSERT_EQ(upnp.AddCtrlPoint(&cp), NPT_SUCCESS);
    ASSERT_EQ(upnp.start(), NPT_SUCCESS);
    catcher.Collect(1.0, std::chrono::steady_clock::now());  // the kit's own start-up search

    auto start = std::chrono::steady_clock::now();
    cp.DiscoverOnce();
    std::vector<Seen> once = catcher.Collect(1.5, start);
    // Discover sends one request; Search one from every interface address.
    std::map<std::string, int> counts = Count(once, "5");
    // The number of sending addresses depends on the machine, so the renderer count is taken as
    // the measure for the other typed searches. If none arrived, the lookup yields 0 and the next
    // check fails.
    int interfaces = counts["urn:schemas-upnp-org:device:MediaRenderer:1"];
    EXPECT_GE(interfaces, 1);
    EXPECT_EQ(counts, (std::map<std::string, int>{{"upnp:rootdevice", 1},
                                                  {"urn:schemas-upnp-org:device:MediaRenderer:1", interfaces},
                                                  {"urn:schemas-upnp-org:device:MediaServer:1", interfaces}}));
    // Count looked at MX 5 only; the total shows that no search with another MX came in. Two
    // addresses give 1 + 2 * 2 = 5.
    EXPECT_EQ(once.size(), 1u + 2u * interfaces);

    start = std::chrono::steady_clock::now();
    cp.Discover();
    // Thirteen seconds reach past the typed searches due at ten, with room for late arrivals.
    std::vector<Seen> periodic = catcher.Collect(13.0, start);
    // Two at once (broadcast and group), the four typed searches ten seconds later.
    EXPECT_EQ(Count(periodic, "1"), (std::map<std::string, int>{{"upnp:rootdevice", 2}}));
    std::map<std::string, int> typed = Count(periodic, "2");
    for (const char* st : {"urn:schemas-upnp-org:device:MediaRenderer:1", "urn:schemas-upnp-org:device:MediaServer:1",
                           "urn:schemas-microsoft-com:service:MSContentDirectory:1",
                           "urn:schemas-upnp-org:service:ContentDirectory:1"})
        EXPECT_EQ(typed[st], interfaces) << st;
    for (const Seen& s : periodic) {
        if (s.mx == "1") { EXPECT_LT(s.at, 2.0) << s.st; }
        if (s.mx == "2") { EXPECT_GE(s.at, 9.5) << s.st; }
    }
    // Taken down from the inside out: the control point closes and leaves the engine while the
    // engine still runs.
    cp.close();
    upnp.removeCtrlPoint(&cp);
    upnp.stop();
}

} // namespace
