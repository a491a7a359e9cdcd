// The local-network monitor inside the test LAN (veth0 and veth1 in this
// namespace): links taken down and up, one notification per change, the
// interface named by LUMIVO_INTERFACE.
#include <gtest/gtest.h>

#include <net/if.h>

#include <cstdlib>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/LocalNetworkMonitor.h"

using lv::LocalNetworkMonitor;

namespace {

void Ip(const std::string& args) { ASSERT_EQ(std::system(("ip " + args).c_str()), 0) << args; }

bool Wait(const std::function<bool()>& done, double seconds) {
    return lv::RunLoop::main().runUntil(done, lv::seconds(seconds));
}

class MonitorLan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        unsetenv("LUMIVO_INTERFACE");
        token_ = lv::NotificationCenter::defaultCenter().addObserver(
            this, LocalNetworkMonitor::kChangedNotification, [this](const lv::Notification&) {
                ++seen_;
                reachableAtNotice_ = monitor_.isReachable();
            });
    }
    void TearDown() override {
        monitor_.stopNotifier();
        lv::NotificationCenter::defaultCenter().removeObserver(this);
        unsetenv("LUMIVO_INTERFACE");
        std::system("ip link set veth0 up; ip link set veth1 up");
    }
    // Waits for the next notification, then lets a quiet second pass in
    // which no second one may come.
    void ExpectOneNotice() {
        int before = seen_;
        ASSERT_TRUE(Wait([&] { return seen_ > before; }, 10));
        Wait([] { return false; }, 1.0);
        EXPECT_EQ(seen_, before + 1);
    }

    LocalNetworkMonitor monitor_;
    lv::NotificationCenter::Token token_{};
    int seen_ = 0;
    bool reachableAtNotice_ = false;
};

TEST(MonitorRule, InterfacesThatCount) {
    using I = LocalNetworkMonitor::Interface;
    const unsigned ok = IFF_UP | IFF_MULTICAST;
    struct Case {
        std::vector<I> interfaces;
        std::string wanted;
        bool reachable;
    } cases[] = {
        {{}, "", false},
        {{{"lo", IFF_UP | IFF_LOOPBACK | IFF_MULTICAST, true}}, "", false},
        {{{"eth0", ok, true}}, "", true},
        {{{"eth0", IFF_MULTICAST, true}}, "", false},            // down
        {{{"tun0", IFF_UP, true}}, "", false},                   // no multicast
        {{{"eth0", ok, false}}, "", false},                      // no IPv4 address
        {{{"eth0", ok, true}, {"wlan0", ok, true}}, "wlan0", true},
        {{{"eth0", ok, true}, {"wlan0", IFF_MULTICAST, true}}, "wlan0", false},
        {{{"eth0", ok, true}}, "wlan0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalNetworkMonitor::Reachable(c.interfaces, c.wanted), c.reachable)
            << c.interfaces.size() << " interfaces, wanted \"" << c.wanted << "\"";
}

TEST_F(MonitorLan, LinkDownAndUpPostOneNoticeEach) {
    ASSERT_TRUE(monitor_.startNotifier());
    ASSERT_TRUE(monitor_.startNotifier());  // once only
    EXPECT_TRUE(monitor_.isReachable());
    // Both links go: one burst (links, addresses, routes), one notice.
    Ip("link set veth0 down");
    Ip("link set veth1 down");
    ExpectOneNotice();
    EXPECT_FALSE(reachableAtNotice_);
    EXPECT_FALSE(monitor_.isReachable());
    Ip("link set veth0 up");
    ExpectOneNotice();
    EXPECT_TRUE(reachableAtNotice_);
    // An address added is a change too.
    Ip("addr add 192.0.2.20/24 dev veth0");
    ExpectOneNotice();
    Ip("addr del 192.0.2.20/24 dev veth0");
    ExpectOneNotice();
    // Stopped: nothing more is posted.
    monitor_.stopNotifier();
    int before = seen_;
    Ip("link set veth0 down");
    Wait([] { return false; }, 1.0);
    EXPECT_EQ(seen_, before);
    EXPECT_EQ(monitor_.postedCount(), unsigned(before));
}

TEST_F(MonitorLan, OnlyTheNamedInterfaceCounts) {
    setenv("LUMIVO_INTERFACE", "veth1", 1);
    ASSERT_TRUE(monitor_.startNotifier());
    EXPECT_TRUE(monitor_.isReachable());
    Ip("link set veth1 down");
    ExpectOneNotice();
    // veth0 is still up, but it is not the one asked for.
    EXPECT_FALSE(reachableAtNotice_);
    Ip("link set veth1 up");
    ExpectOneNotice();
    EXPECT_TRUE(reachableAtNotice_);
    setenv("LUMIVO_INTERFACE", "wlan9", 1);
    EXPECT_FALSE(monitor_.isReachable());
}

} // namespace
