// Our kit and real UPnP programs on two hosts of the test LAN: the peer runs
// in the second namespace (192.0.2.11), reached over the veth link.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/kit/PLT_UPnP.h"
#include "tests/platform/kit/KitTestSupport.h"

using kittest::env;
using kittest::Peer;
using kittest::Recorder;
using kittest::run;
using kittest::TempDir;
using kittest::waitFor;

namespace {

// The addresses and the peer's process id come from the environment. A failed assertion in SetUp
// keeps the test body from running, so outside the two-host LAN these tests fail and are not
// skipped.
class TwoHosts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        peerPid_ = env("LUMIVO_LAN_PEER_PID", "");
        ASSERT_FALSE(peerPid_.empty()) << "needs the two-host LAN";
        peerIface_ = env("LUMIVO_LAN_PEER_IFACE", "veth1");
        peerAddr_ = env("LUMIVO_LAN_PEER_ADDR", "192.0.2.11");
        addr_ = env("LUMIVO_LAN_ADDR", "192.0.2.10");
    }
    // Enters only the network namespace of the peer process. The file system stays shared, so a
    // program started this way can still use paths of this host, such as the log folder below.
    std::vector<std::string> onPeer(std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"nsenter", "-t", peerPid_, "-n"});
        return argv;
    }
    std::string peerPid_, peerIface_, peerAddr_, addr_;
};

TEST_F(TwoHosts, PeerHostSeesOurDevice) {
    PLT_UPnP upnp;
    PLT_DeviceHostReference device(new PLT_DeviceHost("/DeviceDescription.xml", "",
                                                      "urn:schemas-upnp-org:device:MediaRenderer:1", "Across"));
    upnp.AddDevice(device);
    ASSERT_EQ(upnp.Start(), NPT_SUCCESS);
    // The first -n belongs to nsenter, the second is the search time of gssdp-discover in seconds;
    // timeout ends the command if it hangs. Error output is merged in so that a failure message
    // shows it.
    std::string out = run("timeout 15 nsenter -t " + peerPid_ + " -n gssdp-discover -i " + peerIface_ +
                          " -t urn:schemas-upnp-org:device:MediaRenderer:1 -n 6 2>&1");
    EXPECT_NE(out.find("uuid:" + std::string(device->GetUUID().GetChars())), std::string::npos) << out;
    // The location the peer is given is our address on the shared link.
    EXPECT_NE(out.find("http://" + addr_ + ":" + std::to_string(device->GetPort()) + "/DeviceDescription.xml"),
              std::string::npos)
        << out;
    upnp.Stop();
}

TEST_F(TwoHosts, FindsRendererOnPeerHost) {
    // Declared before the renderer and so destroyed after it: the folder with the log outlives the
    // process writing there.
    TempDir dir;
    std::string uuid = "0b8f1f7e-2a55-4d2b-9c61-7e4f3a2b1c0d";
    lv::RunLoop loop;
    Recorder recorder;
    PLT_UPnP upnp;
    PLT_CtrlPointReference cp(new PLT_CtrlPoint());
    cp->SetListenerLoop(&loop);
    cp->AddListener(&recorder);
    upnp.AddCtrlPoint(cp);
    ASSERT_EQ(upnp.Start(), NPT_SUCCESS);
    Peer renderer(onPeer(kittest::gmediarender("Far Renderer", uuid, peerIface_)), dir.path() + "/gmediarender.log");
    ASSERT_TRUE(renderer.started());
    ASSERT_TRUE(kittest::searchForRenderer(*cp, loop, recorder, uuid))
        << kittest::slurp(dir.path() + "/gmediarender.log");
    PLT_DeviceDataReference d;
    ASSERT_EQ(cp->FindDevice(uuid.c_str(), d), NPT_SUCCESS);
    EXPECT_EQ(d->GetFriendlyName(), "Far Renderer");
    // The description must have come over the shared link, from the peer's address and not from
    // one of ours.
    EXPECT_EQ(d->GetURLBase().GetHost(), peerAddr_.c_str());
    PLT_Service* avt = nullptr;
    ASSERT_EQ(d->FindServiceByType("urn:schemas-upnp-org:service:AVTransport:*", avt), NPT_SUCCESS);
    // Actions are listed in the service's own description, so this shows that it was fetched from
    // the peer as well.
    EXPECT_NE(avt->FindActionDesc("Play"), nullptr);
    upnp.Stop();
    cp->RemoveListener(&recorder);
}

} // namespace
