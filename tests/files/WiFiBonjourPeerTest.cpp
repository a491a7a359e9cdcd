// Bonjour: a real Avahi daemon on a D-Bus system bus of the test's own,
// inside the test LAN's namespace (so no mDNS leaves the machine and the
// host's bus is never reached), finds the WiFi transfer server with
// avahi-browse.
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/files/WiFiTestSupport.h"

namespace {

// A child process, ended by its PID when the test is done.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& log) {
        pid_ = ::fork();
        if (pid_ == 0) {
            FILE* out = std::fopen(log.c_str(), "w");
            if (out) {
                ::dup2(fileno(out), 1);
                ::dup2(fileno(out), 2);
            }
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

class WiFiBonjourPeerTest : public wifitest::WiFiServerTest {};

TEST_F(WiFiBonjourPeerTest, AvahiBrowseFindsTheServer) {
    ASSERT_TRUE(std::getenv("LUMIVO_LAN")) << "runs inside the test LAN only";
    std::string bus = root_ + "/system_bus_socket";
    wifitest::spit(root_ + "/bus.conf", R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" + bus + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)");
    wifitest::spit(root_ + "/avahi.conf", "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=veth0\n"
                                          "enable-dbus=yes\nratelimit-burst=1000\n"
                                          "[wide-area]\nenable-wide-area=no\n"
                                          "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
    std::string address = "unix:path=" + bus;
    Child dbus({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + root_ + "/bus.conf"}, root_ + "/dbus.log");
    for (int i = 0; i < 100 && !std::filesystem::exists(bus); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(bus)) << wifitest::slurp(root_ + "/dbus.log");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    // avahi-daemon keeps its pid file and socket in a fixed folder of /run;
    // a tmpfs there, in the test LAN's own mount namespace, leaves the
    // machine's own daemon (and another test run's) untouched.
    char ns[64] = {};
    const char* hostNs = std::getenv("LUMIVO_LAN_HOST_MNTNS");
    ssize_t n = ::readlink("/proc/self/ns/mnt", ns, sizeof ns - 1);
    ASSERT_TRUE(hostNs && n > 0 && std::string(ns, static_cast<std::size_t>(n)) != hostNs)
        << "no mount namespace of the test LAN's own";
    std::error_code ec;
    std::filesystem::create_directories("/run/avahi-daemon", ec);
    ASSERT_EQ(::mount("tmpfs", "/run/avahi-daemon", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755"), 0)
        << std::strerror(errno);
    Child avahi({"avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits", "--no-proc-title", "-f",
                 root_ + "/avahi.conf"},
                root_ + "/avahi.log");
    // The daemon is up once it answers on the bus.
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        up = wifitest::run("avahi-browse -at -p >/dev/null 2>&1") == 0;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(up) << wifitest::slurp(root_ + "/avahi.log");

    start();
    std::string found;
    for (int i = 0; i < 30 && found.find("8080") == std::string::npos; ++i) {
        wifitest::run("avahi-browse -rtpk _http._tcp > " + root_ + "/browse.txt 2>&1");
        found = wifitest::slurp(root_ + "/browse.txt");
        if (found.find("8080") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    // "=;veth0;IPv4;<name>;_http._tcp;local;<host>.local;192.0.2.10;8080;"
    EXPECT_NE(found.find(";_http._tcp;local;"), std::string::npos) << found;
    EXPECT_NE(found.find(";192.0.2.10;8080;"), std::string::npos) << found << wifitest::slurp(root_ + "/avahi.log");
    EXPECT_NE(found.find(std::string(";") + name + ";_http._tcp"), std::string::npos) << found;
    server_.stopServer();
}

} // namespace
