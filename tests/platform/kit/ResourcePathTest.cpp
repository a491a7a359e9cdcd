/*
 * Checks two table-driven helpers: one turns an HTTP Range header and a body size into first and
 * last byte positions, the other picks the IP addresses to use from a list of network interfaces.
 * Both get their input as arguments, so no file, server or real interface is involved. Itf builds
 * the made-up interfaces and Joined turns the chosen addresses into one comparable string.
 */
#include "platform/kit/NPT_HttpFileRequestHandler.h"
#include "platform/kit/PLT_UPnPMessageHelper.h"

#include <gtest/gtest.h>

namespace {

TEST(Range, OneRangeOverABodyOfKnownSize)
{
    using H = NPT_HttpFileRequestHandler;
    struct Case {
        const char* range;
        NPT_LargeSize size;
        H::RangeResult result;
        NPT_Position first, last;
    };
    // Positions are inclusive, so 1000 bytes end at 999. An end past the body is clamped, and
    // "-500" means the last 500 bytes, 500 to 999. A start at or past the end, or "-0", is
    // unsatisfiable; reversed, multiple, signed or overflowing numbers are malformed.
    const Case cases[] = {
        {"bytes=0-", 1000, H::RANGE_OK, 0, 999},
        {"bytes=100-199", 1000, H::RANGE_OK, 100, 199},
        {"bytes=-500", 1000, H::RANGE_OK, 500, 999},
        {"bytes=-5000", 1000, H::RANGE_OK, 0, 999},
        {"bytes=900-5000", 1000, H::RANGE_OK, 900, 999},
        {"bytes=999-999", 1000, H::RANGE_OK, 999, 999},
        {"Bytes= 1 - 2 ", 1000, H::RANGE_OK, 1, 2},
        {"bytes=1000-", 1000, H::RANGE_UNSATISFIABLE, 0, 0},
        {"bytes=1000-2000", 1000, H::RANGE_UNSATISFIABLE, 0, 0},
        {"bytes=-0", 1000, H::RANGE_UNSATISFIABLE, 0, 0},
        {"bytes=0-", 0, H::RANGE_UNSATISFIABLE, 0, 0},
        {"bytes=-1", 0, H::RANGE_UNSATISFIABLE, 0, 0},
        {"bytes=200-100", 1000, H::RANGE_MALFORMED, 0, 0},
        {"bytes=0-1,5-6", 1000, H::RANGE_MALFORMED, 0, 0},
        {"bytes=abc", 1000, H::RANGE_MALFORMED, 0, 0},
        {"bytes=1-x", 1000, H::RANGE_MALFORMED, 0, 0},
        {"bytes=-", 1000, H::RANGE_MALFORMED, 0, 0},
        {"bytes=+1-2", 1000, H::RANGE_MALFORMED, 0, 0},
        {"items=0-1", 1000, H::RANGE_MALFORMED, 0, 0},
        {"bytes=99999999999999999999-", 1000, H::RANGE_MALFORMED, 0, 0},
        {"", 1000, H::RANGE_MALFORMED, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        // The positions are compared for RANGE_OK alone; 77 is no expected value, so a result that
        // was not written shows up.
        NPT_Position first = 77, last = 77;
        ASSERT_EQ(H::ParseRange(c.range, c.size, first, last), c.result);
        if (c.result == H::RANGE_OK) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
        }
    }
}

// Adds FLAG_UP to whatever flags are given, so the rows never cover an interface that is down.
NPT_NetworkInterface Itf(const char* name, NPT_Flags flags, std::initializer_list<const char*> addresses)
{
    NPT_NetworkInterface itf(name, flags | NPT_NetworkInterface::FLAG_UP);
    for (const char* a : addresses) {
        NPT_IpAddress ip;
        ip.Parse(a);
        itf.AddAddress(NPT_NetworkInterfaceAddress(ip, {}, {}, NPT_IpAddress(255, 255, 255, 0)));
    }
    return itf;
}

// Keeps the list order, so the comparison checks order as well as content.
std::string Joined(const NPT_List<NPT_IpAddress>& ips)
{
    std::string s;
    for (const auto& ip : ips) s += (s.empty() ? "" : ",") + ip.ToString().std();
    return s;
}

TEST(IPAddresses, MulticastInterfacesThatAreNotPointToPoint)
{
    constexpr NPT_Flags M = NPT_NetworkInterface::FLAG_MULTICAST | NPT_NetworkInterface::FLAG_BROADCAST;
    constexpr NPT_Flags L = NPT_NetworkInterface::FLAG_LOOPBACK;
    // Includes multicast, so the cellular row shows that point-to-point alone rules an interface
    // out.
    constexpr NPT_Flags P = NPT_NetworkInterface::FLAG_POINT_TO_POINT | NPT_NetworkInterface::FLAG_MULTICAST;
    struct Case {
        const char* name;
        NPT_List<NPT_NetworkInterface> interfaces;
        const char* expected;
    };
    const Case cases[] = {
        {"wifi and cellular", {Itf("lo", L, {"127.0.0.1"}), Itf("en0", M, {"192.168.1.20"}), Itf("pdp_ip0", P, {"10.1.2.3"})},
         "192.168.1.20"},
        {"system order, primary address only",
         {Itf("en1", M, {"10.0.0.5", "10.0.0.6"}), Itf("en0", M, {"192.168.1.20"})}, "10.0.0.5,192.168.1.20"},
        {"without multicast", {Itf("en0", NPT_NetworkInterface::FLAG_BROADCAST, {"192.168.1.20"}), Itf("en1", M, {"10.0.0.5"})},
         "10.0.0.5"},
        {"link-local only", {Itf("lo", L, {"127.0.0.1"}), Itf("en0", M, {"169.254.10.20"})}, ""},
        {"unset address", {Itf("en0", M, {"0.0.0.0"})}, ""},
        {"only loopback counts", {Itf("lo", L, {"127.0.0.1"}), Itf("lo1", L, {"127.0.0.2"})}, "127.0.0.2"},
        {"nothing", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NPT_List<NPT_IpAddress> ips;
        PLT_UPnPMessageHelper::SelectIPAddresses(c.interfaces, ips);
        EXPECT_EQ(Joined(ips), c.expected);
    }
}

} // namespace
