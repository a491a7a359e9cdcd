// The built-in renderer as other programs on the test LAN see it: gssdp
// from the other host finds it with our model strings and icon,
// gupnp-event-dumper hears the transport state its delegate sets, and our
// own control point, run on the other host, pushes to it and drives it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <thread>

#include "cast/PLT_MediaCtrlPoint.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_MediaItem.h"
#include "platform/kit/PLT_UPnPObject.h"
#include "server/LVMediaRenderer.h"
#include "tests/cast/CastTestSupport.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/RendererDriverSupport.h"
#include "tests/server/RendererTestSupport.h"

using kittest::env;
using kittest::run;
using kittest::slurp;
using renderertest::RecordingDelegate;

namespace {

// Name of the environment variable that carries the renderer's UUID from the fixture test into the
// second process. It is also the switch for that process: when it is unset, the driver test skips
// itself.
const char* const kDriveUuid = "LUMIVO_DRIVE_RENDERER_UUID";
// The driver pushes this address and the fixture test expects it back in the delegate's calls, so
// both processes must be built with the same string.
const char* const kClipUrl = "http://192.0.2.11/clip.mp4";

// Runs the renderer on a live UPnP engine in this process and reaches the other host by running
// commands in the network namespace of one of its processes.
class RendererPeer : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, but TearDown still runs, so it has to cope with
    // a renderer that was not made yet.
    void SetUp() override {
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        peerPid_ = env("LUMIVO_LAN_PEER_PID", "");
        ASSERT_FALSE(peerPid_.empty()) << "needs the two-host LAN";
        peerIface_ = env("LUMIVO_LAN_PEER_IFACE", "veth1");
        lv::UserDefaults::resetStandard();
        // The name goes in before the renderer is constructed, because the renderer builds its
        // server name from this default.
        lv::UserDefaults::standard().setObject(lv::Value("Peer Room"), "DeviceName");
        renderer_ = std::make_unique<LVMediaRenderer>();
        delegate_ = std::make_shared<RecordingDelegate>(&lv::RunLoop::main());
        renderer_->setDelegate(delegate_);
        ASSERT_EQ(upnp_.addDevice(renderer_.get()), NPT_SUCCESS);
        ASSERT_EQ(upnp_.start(), NPT_SUCCESS);
    }
    void TearDown() override {
        // The device leaves the engine before the engine stops and before the members are
        // destroyed. The null check covers a SetUp that ended early.
        if (renderer_) upnp_.removeDevice(renderer_.get());
        upnp_.stop();
    }
    // The -n option switches only the network namespace. The command still sees this host's files,
    // which is why a path to our own test binary works there too. The caller puts timeout in
    // front, outside of nsenter.
    std::string OnPeer(const std::string& command) { return "nsenter -t " + peerPid_ + " -n " + command; }

    std::string peerPid_, peerIface_;
    // Members are destroyed in reverse order, so the engine, declared before the renderer,
    // outlives it.
    PLT_UPnPObject upnp_;
    std::unique_ptr<LVMediaRenderer> renderer_;
    std::shared_ptr<RecordingDelegate> delegate_;
};

TEST_F(RendererPeer, OtherHostFindsOurRendererWithModelAndIcon) {
    // The discovery tool ends by itself after 6 seconds, and the 15 second limit is there for a
    // tool that hangs.
    std::string out = run("timeout 15 " + OnPeer("gssdp-discover -i " + peerIface_ +
                                                 " -t urn:schemas-upnp-org:device:MediaRenderer:1 -n 6 2>&1"));
    std::string usn = "uuid:" + renderer_->serverUUID() + "::urn:schemas-upnp-org:device:MediaRenderer:1";
    ASSERT_NE(out.find(usn), std::string::npos) << out;
    std::smatch location;
    // The port is matched as any number because the engine picks it. The match keeps iterators
    // into the searched string, so that string must stay alive and unchanged while the match is
    // used.
    ASSERT_TRUE(std::regex_search(out, location, std::regex("http://192\\.0\\.2\\.10:[0-9]+/DeviceDescription\\.xml")))
        << out;

    std::string description = run("timeout 10 " + OnPeer("curl -s " + location.str()));
    for (const std::string& field :
         {"<friendlyName>" + renderer_->serverName() + "</friendlyName>", std::string("<manufacturer>Orvanta</manufacturer>"),
          std::string("<modelDescription>Lumivo Media Renderer Device</modelDescription>"),
          std::string("<modelName>Lumivo MediaRenderer</modelName>"), std::string("<mimetype>image/png</mimetype>"),
          std::string("<width>48</width>")})
        EXPECT_NE(description.find(field), std::string::npos) << field << "\n" << description;
    std::smatch icon;
    ASSERT_TRUE(std::regex_search(description, icon, std::regex("<url>([^<]+\\.png)</url>"))) << description;
    std::string base = location.str().substr(0, location.str().find('/', 7));
    // Eight bytes are enough to recognise a PNG by its signature. The od options drop the offset
    // column and print single bytes in hex, giving the spaced form compared below.
    std::string png = run("timeout 10 " + OnPeer("curl -s " + base + icon[1].str() + " | head -c 8 | od -An -tx1"));
    EXPECT_NE(png.find("89 50 4e 47 0d 0a 1a 0a"), std::string::npos) << png;

    // The sink list byte for byte, asked from the other host.
    PLT_Service* cms = nullptr;
    ASSERT_EQ((*renderer_->getDevice())->FindServiceByName("ConnectionManager", cms), NPT_SUCCESS);
    // The envelope uses double quotes only, because it is passed to the shell inside single
    // quotes.
    std::string body =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<u:GetProtocolInfo xmlns:u=\"urn:schemas-upnp-org:service:ConnectionManager:1\"/></s:Body></s:Envelope>";
    std::string answer = run(
        "timeout 10 " + OnPeer("curl -s -X POST -H 'Content-Type: text/xml; charset=\"utf-8\"' -H "
                               "'SOAPACTION: \"urn:schemas-upnp-org:service:ConnectionManager:1#GetProtocolInfo\"' "
                               "--data-binary '" + body + "' " + base + cms->GetControlURL().GetChars()));
    // Both tags are part of the expected text, so an entry added at either end of the list fails
    // as well as a missing one.
    EXPECT_NE(answer.find(std::string("<Sink>") + LVMediaRenderer::kSinkProtocolInfo + "</Sink>"), std::string::npos)
        << answer;
}

TEST_F(RendererPeer, EventDumperHearsTheStateTheDelegateSets) {
    kittest::TempDir dir;
    std::string log = dir.path() + "/event-dumper.log";
    kittest::Peer dumper({"gupnp-event-dumper"}, log);
    ASSERT_TRUE(dumper.started());
    // Polls the log ten times a second for up to 30 seconds, since the dumper writes it from its
    // own process.
    auto seen = [&](const std::string& what) {
        for (int i = 0; i < 300; ++i) {
            if (slurp(log).find(what) != std::string::npos) return true;
            usleep(100000);
        }
        return false;
    };
    // The initial state must be in the log before the state is changed. This shows that the
    // subscription stands, so STOPPED arrives as a later change and not as part of the first
    // report.
    ASSERT_TRUE(seen("NO_MEDIA_PRESENT")) << slurp(log);
    renderer_->setStateVariable("TransportState", "STOPPED");
    renderer_->setStateVariable("CurrentTransportActions", "Play");
    ASSERT_TRUE(seen("STOPPED")) << slurp(log);
    std::string text = slurp(log);
    // Cuts out the line holding STOPPED. If it is the first line, rfind returns npos and adding 1
    // wraps to 0, the start of the text.
    std::string line = text.substr(text.rfind('\n', text.find("STOPPED")) + 1);
    line = line.substr(0, line.find('\n'));
    EXPECT_NE(line.find("LastChange"), std::string::npos) << line;
    EXPECT_NE(line.find("TransportState"), std::string::npos) << line;
}

TEST_F(RendererPeer, OurControlPointOnTheOtherHostPushesAndDrives) {
    // readlink writes no terminator. The zeroed buffer and the size reduced by one guarantee that
    // one is left.
    char self[4096] = {0};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::atomic<bool> done{false};
    int rc = -1;
    std::string out;
    // The command blocks until the driver exits, so it gets its own thread while this one runs the
    // main loop that delivers the delegate's calls. Its result and output are read after the join.
    std::thread driver([&] {
        rc = kittest::run("timeout 90 " + OnPeer(std::string("env ") + kDriveUuid + "=" + renderer_->serverUUID() +
                                                 " " + self + " --gtest_filter=RendererDriver.* 2>&1"),
                          out);
        done = true;
    });
    std::vector<std::string> calls;
    // The 100 seconds exceed the command's own limit of 90, so a hanging driver is ended by
    // timeout before this wait gives up.
    lv::RunLoop::main().runUntil([&] {
        for (auto& c : delegate_->take()) calls.push_back(std::move(c));
        return done.load();
    }, lv::seconds(100));
    driver.join();
    // The driver may have its answers before the delegate heard of the
    // actions (they reach it through this loop): wait for all seven, then
    // a moment for any stray one.
    lv::RunLoop::main().runUntil([&] {
        for (auto& c : delegate_->take()) calls.push_back(std::move(c));
        return calls.size() >= 7;
    }, lv::seconds(15));
    lv::RunLoop::main().runUntil([] { return false; }, lv::seconds(0.3));
    for (auto& c : delegate_->take()) calls.push_back(std::move(c));
    std::string tail = out.size() > 6000 ? out.substr(out.size() - 6000) : out;
    EXPECT_EQ(rc, 0) << tail;

    // The push comes first as one step; the commands after it travel on
    // their own and may overtake each other.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::string("OnOpenVideo title=Clip url=") + kClipUrl);
    EXPECT_EQ(calls[1], std::string("OnSetAVTransportURI ") + kClipUrl);
    // The remaining calls are sorted because their arrival order is not fixed. The expected list
    // must therefore stay in alphabetical order. The seek to 00:01:30 shows up as 90000
    // milliseconds and volume 35 as 0.35.
    std::vector<std::string> rest(calls.begin() + 2, calls.end());
    std::sort(rest.begin(), rest.end());
    std::vector<std::string> expected = {"OnPause", "OnPlay", "OnSeek 90000", "OnSetVolume 0.35", "OnStop"};
    EXPECT_EQ(rest, expected);
    EXPECT_EQ(delegate_->offLoop(), 0);
}

// The other host's half of the test above: runs only when started by it.
TEST(RendererDriver, PushesAndDrivesTheRenderer) {
    const char* uuid = std::getenv(kDriveUuid);
    if (!uuid) GTEST_SKIP() << "started by OurControlPointOnTheOtherHostPushesAndDrives only";
    // Waiting means running the main loop, so that answers can reach the recorder meanwhile. The
    // result tells whether the condition came true in time.
    auto wait = [](const std::function<bool()>& done, double seconds) {
        return lv::RunLoop::main().runUntil(done, lv::seconds(seconds));
    };
    PLT_UPnPObject upnp;
    // Declared after the engine and so destroyed before it, which is why it is also removed from
    // the engine at the end.
    PLT_MediaCtrlPoint cp;
    auto recorder = std::make_shared<casttest::RecordingDelegate>();
    cp.setDelegate(recorder);
    ASSERT_EQ(upnp.AddCtrlPoint(&cp), NPT_SUCCESS);
    ASSERT_EQ(upnp.start(), NPT_SUCCESS);
    ASSERT_TRUE(rendererdriver::SelectRenderer(cp, uuid));
    PLT_MediaItem item = rendererdriver::MovieItem("Clip", kClipUrl);
    EXPECT_STREQ(cp.HandleCmd_open(&item), "OK");
    // The push must be answered before any other command goes out. The fixture test relies on this
    // when it expects the open and the URI as the first two calls.
    ASSERT_TRUE(wait([&] { return recorder->has("seturi 0"); }, 10));
    cp.HandleCmd_get_mediainfo();
    // Reads the URI back from the renderer, which shows that the push was stored there and not
    // merely accepted.
    EXPECT_TRUE(wait([&] { return recorder->has(std::string("mediainfo ") + kClipUrl); }, 10));
    cp.HandleCmd_play();
    ASSERT_TRUE(wait([&] { return recorder->has("play 0"); }, 10));
    cp.HandleCmd_pause();
    cp.HandleCmd_seek("seek 00:01:30");
    cp.HandleCmd_set_volume(35);
    cp.HandleCmd_stop();
    // The last commands have no answer to wait for: give them time to go
    // out, on a slow machine too.
    wait([] { return false; }, 5);
    cp.close();
    upnp.removeCtrlPoint(&cp);
    upnp.stop();
}

} // namespace
