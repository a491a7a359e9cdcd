// The kept address list follows real changes of the test LAN's interfaces
// (addresses removed and added, a link taken down and up) at the very next
// use, and is not read again while nothing changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kit/PLT_UPnPMessageHelper.h"
#include "server/AddressListCache.h"
#include "server/ServerPath.h"

namespace {

using lv::AddressListCache;

std::vector<std::string> texts(const NPT_List<NPT_IpAddress>& list) {
    std::vector<std::string> out;
    for (const NPT_IpAddress& ip : list) out.push_back(ip.ToString().std());
    return out;
}

std::vector<std::string> fresh() {
    NPT_List<NPT_IpAddress> list;
    EXPECT_EQ(PLT_UPnPMessageHelper::GetIPAddresses(list), NPT_SUCCESS);
    return texts(list);
}

std::vector<std::string> kept() {
    NPT_List<NPT_IpAddress> list;
    EXPECT_EQ(AddressListCache::shared().addresses(list), NPT_SUCCESS);
    return texts(list);
}

bool has(const std::vector<std::string>& list, const std::string& address) {
    return std::find(list.begin(), list.end(), address) != list.end();
}

class AddressListCacheLan : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("LUMIVO_LAN")) GTEST_SKIP() << "needs the test LAN (tests/lan/lan-run.sh)";
    }
    static void sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }
};

TEST_F(AddressListCacheLan, KeepsTheListWhileNothingChanges) {
    const std::vector<std::string> first = kept();
    EXPECT_EQ(first, fresh());
    EXPECT_TRUE(has(first, "192.0.2.10") && has(first, "192.0.2.11")) << ::testing::PrintToString(first);
    const std::uint64_t reads = AddressListCache::shared().reads();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(kept(), first);
    // A stray IPv6 message of the kernel's own (none is expected here) would
    // cost one read more, never a wrong list.
    EXPECT_LE(AddressListCache::shared().reads(), reads + 1);
}

TEST_F(AddressListCacheLan, FollowsEachChangeAtTheNextUse) {
    ASSERT_EQ(kept(), fresh());
    struct Step { const char* cmd; const char* present; const char* absent; };
    for (Step s : {Step{"ip addr del 192.0.2.11/24 dev veth1", "192.0.2.10", "192.0.2.11"},
                   Step{"ip addr add 192.0.2.12/24 dev veth1", "192.0.2.12", "192.0.2.11"},
                   Step{"ip link set veth1 down", "192.0.2.10", "192.0.2.12"},
                   Step{"ip link set veth1 up", "192.0.2.12", "192.0.2.11"},
                   Step{"ip addr flush dev veth0", "192.0.2.12", "192.0.2.10"},
                   Step{"ip addr add 192.0.2.10/24 dev veth0 && ip addr del 192.0.2.12/24 dev veth1 && "
                        "ip addr add 192.0.2.11/24 dev veth1",
                        "192.0.2.11", "192.0.2.12"}}) {
        const std::uint64_t reads = AddressListCache::shared().reads();
        sh(s.cmd);
        const std::vector<std::string> now = kept();
        EXPECT_GT(AddressListCache::shared().reads(), reads) << s.cmd;
        EXPECT_EQ(now, fresh()) << s.cmd;
        EXPECT_TRUE(has(now, s.present)) << s.cmd << ": " << ::testing::PrintToString(now);
        EXPECT_FALSE(has(now, s.absent)) << s.cmd << ": " << ::testing::PrintToString(now);
        // The server's own lists are the kept one.
        EXPECT_EQ(texts(lv::ServerPath::pushAddresses()), now) << s.cmd;
    }
    sh("ip route replace 224.0.0.0/4 dev veth0 && ip route replace default dev veth0");
    const std::vector<std::string> back = kept();
    EXPECT_TRUE(has(back, "192.0.2.10") && has(back, "192.0.2.11")) << ::testing::PrintToString(back);
}

} // namespace
