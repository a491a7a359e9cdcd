// The kit's AV devices seen by programs from Debian in the test LAN:
// gssdp-discover finds the media server and its services, and
// gupnp-event-dumper receives the renderer's LastChange.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/kit/PLT_MediaConnect.h"
#include "platform/kit/PLT_MediaRenderer.h"
#include "platform/kit/PLT_UPnP.h"
#include "tests/platform/kit/DevicesTestSupport.h"

namespace {

using devicestest::Peer;
using kittest::slurp;
using devicestest::RecordingRenderer;
using devicestest::TreeDelegate;

// Polls `path` until `done` holds for its text or `seconds` pass.
bool waitForLog(const std::string& path, const std::function<bool(const std::string&)>& done, double seconds) {
    // The steady clock is not moved by changes to the system time, so the deadline holds.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // The whole file is read again in each round, so `done` sees the text from its beginning
        // and can relate a line to earlier ones.
        if (done(slurp(path))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // One last look after the deadline catches text written during the final sleep, and gives a
    // check even when `seconds` is 0.
    return done(slurp(path));
}

class DevicesPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // The string comparison accepts a null pointer, so an unset variable is reported as a
        // failure.
        ASSERT_STREQ(std::getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        // The variable is tested first because a std::string must not be built from a null
        // pointer.
        iface_ = std::getenv("LUMIVO_LAN_IFACE") ? std::getenv("LUMIVO_LAN_IFACE") : "veth0";
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/lumivo-kit-devices-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override {
        // The devices stop while tree_ and the other members still exist.
        upnp_.Stop();
        std::filesystem::remove_all(dir_);
    }
    std::string iface_, dir_;
    // The server's delegate outlives the devices: stopping the server tells it.
    TreeDelegate tree_;
    PLT_UPnP upnp_;
};

TEST_F(DevicesPeer, GssdpDiscoverSeesTheMediaServerAndItsServices) {
    auto* server = new PLT_MediaConnect("Kit Peer Server");
    PLT_DeviceHostReference device(server);
    server->SetDelegate(&tree_);
    upnp_.AddDevice(device);
    ASSERT_EQ(upnp_.Start(), NPT_SUCCESS);
    // Discovery replies name a device and a type together as "uuid:<uuid>::<type>". Matching on
    // this prefix keeps other devices in the network from satisfying the check.
    std::string usn = "uuid:" + std::string(server->GetUUID().GetChars());
    for (const char* type : {"urn:schemas-upnp-org:device:MediaServer:1",
                             "urn:schemas-upnp-org:service:ContentDirectory:1",
                             "urn:schemas-upnp-org:service:ConnectionManager:1",
                             "urn:microsoft.com:service:X_MS_MediaReceiverRegistrar:1"}) {
        std::string out;
        // Each type gets a search of its own, with `timeout` ending the tool after 15 seconds at
        // the latest. Only the printed text decides the result; the exit status is not looked at.
        devicestest::run("timeout 15 gssdp-discover -i " + iface_ + " -t " + type + " -n 6 2>&1", out);
        EXPECT_NE(out.find(usn + "::" + type), std::string::npos) << type << "\n" << out;
    }
}

TEST_F(DevicesPeer, EventDumperReceivesTheTransportStateTheOwnerSets) {
    auto* renderer = new PLT_MediaRenderer("Kit Peer Renderer");
    PLT_DeviceHostReference device(renderer);
    RecordingRenderer recorder(*renderer);
    renderer->SetDelegate(&recorder);
    upnp_.AddDevice(device);
    ASSERT_EQ(upnp_.Start(), NPT_SUCCESS);
    PLT_Service* avt = nullptr;
    ASSERT_EQ(renderer->FindServiceByType("urn:schemas-upnp-org:service:AVTransport:1", avt), NPT_SUCCESS);

    std::string log = dir_ + "/event-dumper.log";
    // As a local object it is destroyed before TearDown stops the devices and removes the
    // directory that holds its log.
    Peer dumper({"gupnp-event-dumper"}, log);
    ASSERT_TRUE(dumper.started());
    // Its first LastChange of AVTransport is the initial event of the subscription.
    ASSERT_TRUE(waitForLog(log, [](const std::string& text) {
        return text.find("NO_MEDIA_PRESENT") != std::string::npos;
    }, 30)) << slurp(log);

    // Changed only after the initial event was seen; otherwise PLAYING could arrive as part of
    // that first event and prove nothing about later changes.
    ASSERT_EQ(avt->SetStateVariable("TransportState", "PLAYING"), NPT_SUCCESS);
    ASSERT_TRUE(waitForLog(log, [](const std::string& text) {
        // Searching backwards from PLAYING for LastChange makes sure that the value follows such
        // an event in the log.
        std::size_t at = text.find("PLAYING");
        return at != std::string::npos && text.rfind("LastChange", at) != std::string::npos;
    }, 15)) << slurp(log);
    std::string text = slurp(log);
    // Cuts out the line around PLAYING. When it is the first line, rfind finds no newline and
    // returns npos, and adding 1 wraps that to 0, the start of the text.
    std::string line = text.substr(text.rfind('\n', text.find("PLAYING")) + 1);
    line = line.substr(0, line.find('\n'));
    std::printf("event: %s\n", line.c_str());
    EXPECT_NE(line.find("AVTransport"), std::string::npos) << line;
    EXPECT_NE(line.find("TransportState"), std::string::npos) << line;
}

} // namespace
