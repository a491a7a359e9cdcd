// The kit's media server and renderer answering raw SOAP from a python3
// client in the test LAN, with test delegates behind them.
#include <gtest/gtest.h>

#include "platform/kit/PLT_MediaConnect.h"
#include "platform/kit/PLT_MediaRenderer.h"
#include "platform/kit/PLT_UPnP.h"
#include "tests/platform/kit/DevicesTestSupport.h"

namespace {

using devicestest::RecordingRenderer;
using devicestest::TreeDelegate;

// Runs one scenario of the Python client and returns an empty string on success. On failure it
// returns the exit code followed by the client's output, so comparing the result with "" puts the
// whole reason into the test report. The output is also left in `out`.
std::string script(const char* scenario, const std::string& description_url, std::string& out) {
    std::string command = std::string("/usr/bin/python3 ") + LUMIVO_SOURCE_DIR +
                          "/tests/platform/kit/devices_soap.py " + scenario + " " + description_url + " 2>&1";
    int rc = devicestest::run(command, out);
    // Printed on success as well, so the test log shows what the client did in either case.
    std::printf("%s", out.c_str());
    return rc == 0 ? "" : "exit " + std::to_string(rc) + "\n" + out;
}

class DevicesLan : public ::testing::Test {
protected:
    void SetUp() override {
        const char* addr = std::getenv("LUMIVO_LAN_ADDR");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // empty address.
        ASSERT_TRUE(addr) << "runs inside the test LAN";
        addr_ = addr;
    }
    // Asks the device for its port instead of assuming one. The tests call this after the start
    // has succeeded.
    std::string DescriptionUrl(PLT_DeviceHost& device) {
        return "http://" + addr_ + ":" + std::to_string(device.GetPort()) + "/DeviceDescription.xml";
    }
    std::string addr_;
    // The server's delegate outlives the devices: stopping the server tells it.
    TreeDelegate tree_;
    // Members are destroyed in reverse order of declaration, so this one has to stay below tree_.
    PLT_UPnP upnp_;
};

TEST_F(DevicesLan, MediaServerDispatchesToItsDelegate) {
    auto* server = new PLT_MediaConnect("Kit Test Server");
    // The reference owns the server from here on. The raw pointer stays useful for calls of the
    // derived class but must not be deleted.
    PLT_DeviceHostReference device(server);
    // Set before the start, so that the first request already finds a delegate.
    server->SetDelegate(&tree_);
    upnp_.AddDevice(device);
    ASSERT_EQ(upnp_.Start(), NPT_SUCCESS);

    std::string out;
    EXPECT_EQ(script("server", DescriptionUrl(*server), out), "");

    // What the delegate was handed: the arguments as sent, Search "*" and ""
    // as children listings, the class search as a search.
    std::vector<TreeDelegate::Call> calls = tree_.calls();
    // The pointer returned refers into the local copy `calls`, which must not change while it is
    // in use. The cast in the last return gives both returns the same type, as a lambda with a
    // deduced type requires.
    auto find = [&](const std::string& op, const std::string& id, NPT_UInt32 start) {
        for (const auto& c : calls)
            if (c.op == op && c.id == id && c.start == start) return &c;
        return static_cast<const TreeDelegate::Call*>(nullptr);
    };
    // Start 1 with count 2 is a page from the middle of the five items, so a lost or swapped
    // paging argument would show here.
    const TreeDelegate::Call* page = find("children", "0/a", 1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->count, 2u);
    EXPECT_EQ(page->filter, "*");
    int searches = 0, rootListings = 0;
    for (const auto& c : calls) {
        if (c.op == "search") {
            ++searches;
            // The two accepted searches differ in outcome: TreeDelegate refuses the unknown field
            // with error 708 and answers the class search with the song.
            EXPECT_TRUE(c.criteria == "Unknownfieldname" || c.criteria.find("audioItem") != std::string::npos)
                << c.criteria;
        }
        if (c.op == "children" && c.id == "0" && c.start == 0) ++rootListings;
    }
    EXPECT_EQ(searches, 2);
    // Browse of the root, three "*"-like searches, and the accepted sort list.
    EXPECT_EQ(rootListings, 5);
    // Requests the dispatch refused never reached the delegate.
    for (const auto& c : calls) {
        // A sort criterion without a sign is refused, while "+dc:title,-dc:date" further down gets
        // through.
        EXPECT_NE(c.sort, "dc:title");
        EXPECT_NE(c.count, 4294967295u);
    }
    const TreeDelegate::Call* sorted = nullptr;
    // Keeps the last call that had sort criteria; like `page`, it points into `calls`.
    for (const auto& c : calls)
        if (!c.sort.empty()) sorted = &c;
    ASSERT_NE(sorted, nullptr);
    EXPECT_EQ(sorted->sort, "+dc:title,-dc:date");
    upnp_.Stop();
}

TEST_F(DevicesLan, ServerWithoutDelegateAnswersInternalError) {
    auto* server = new PLT_MediaConnect("Kit Test Server");
    PLT_DeviceHostReference device(server);
    // The device is started by itself, without upnp_ and without a SetDelegate call, so the
    // request meets a server that has nobody to ask.
    ASSERT_EQ(server->Start(), NPT_SUCCESS);
    std::string body =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<u:Browse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><ObjectID>0</ObjectID>"
        "<BrowseFlag>BrowseMetadata</BrowseFlag><Filter>*</Filter><StartingIndex>0</StartingIndex>"
        "<RequestedCount>0</RequestedCount><SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>";
    PLT_Service* cds = nullptr;
    // The control URL is taken from the service, so the request does not depend on how the kit
    // lays out its paths.
    ASSERT_EQ(server->FindServiceByType("urn:schemas-upnp-org:service:ContentDirectory:1", cds), NPT_SUCCESS);
    std::string out;
    // The body goes to the shell in single quotes, so it must not contain one itself; its XML
    // attributes use double quotes for that reason. Without -f, curl also prints the body of an
    // HTTP error reply, which is where the fault is found.
    std::string command = "curl -s -X POST -H 'Content-Type: text/xml' -H "
                          "'SOAPACTION: \"urn:schemas-upnp-org:service:ContentDirectory:1#Browse\"' --data-binary '" +
                          body + "' http://" + addr_ + ":" + std::to_string(server->GetPort()) +
                          cds->GetControlURL().GetChars();
    devicestest::run(command, out);
    EXPECT_NE(out.find("<errorCode>800</errorCode>"), std::string::npos) << out;
    server->Stop();
}

TEST_F(DevicesLan, MediaRendererHandsActionsToItsDelegate) {
    auto* renderer = new PLT_MediaRenderer("Kit Test Renderer");
    PLT_DeviceHostReference device(renderer);
    // The recorder keeps a plain reference to the renderer, which `device` holds for the whole
    // test.
    RecordingRenderer recorder(*renderer);
    renderer->SetDelegate(&recorder);
    upnp_.AddDevice(device);
    ASSERT_EQ(upnp_.Start(), NPT_SUCCESS);

    // The owner's state, set before any controller asks.
    PLT_Service* avt = nullptr;
    PLT_Service* cms = nullptr;
    ASSERT_EQ(renderer->FindServiceByType("urn:schemas-upnp-org:service:AVTransport:1", avt), NPT_SUCCESS);
    ASSERT_EQ(renderer->FindServiceByType("urn:schemas-upnp-org:service:ConnectionManager:1", cms), NPT_SUCCESS);
    // Written directly into the service. The end of the test compares against this value to see
    // that no action replaced it.
    ASSERT_EQ(avt->SetStateVariable("TransportState", "PAUSED_PLAYBACK"), NPT_SUCCESS);
    ASSERT_EQ(cms->SetStateVariable("SinkProtocolInfo", "http-get:*:video/mp4:*,http-get:*:audio/mpeg:*"),
              NPT_SUCCESS);

    std::string out;
    EXPECT_EQ(script("renderer", DescriptionUrl(*renderer), out), "");
    // Calls are listed in the order the client makes them. A "-" stands for a URI sent without
    // metadata, Seek shows its target in seconds, and both spellings of a mute value arrive as
    // they were sent.
    std::vector<std::string> expected = {
        "SetAVTransportURI http://192.0.2.11/clip.mp4 object.item.videoItem.movie/Clip & more",
        "SetAVTransportURI http://192.0.2.11/plain.mp3 -",
        "Play 1",
        "Pause",
        "Seek REL_TIME 90",
        "SetVolume Master 35",
        "SetMute true",
        "SetMute 1",
        "Stop",
        "Next",
        "Previous",
        "SetPlayMode",
        "SetVolumeDB",
        "GetVolumeDBRange",
        "GetCurrentConnectionInfo",
    };
    // Refused requests (wrong instance, missing Target) never reached the delegate.
    EXPECT_EQ(recorder.calls(), expected);
    // No action of the kit's own changes the transport state: that is the owner's.
    NPT_String state;
    // Play, Pause and Stop were all accepted in the meantime, and still the value set at the start
    // must be there.
    avt->GetStateVariableValue("TransportState", state);
    EXPECT_EQ(state, "PAUSED_PLAYBACK");
    upnp_.Stop();
}

} // namespace
