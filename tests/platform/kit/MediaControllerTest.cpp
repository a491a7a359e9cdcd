// What the media controller makes of renderers' texts: times and events.
#include <gtest/gtest.h>

#include "platform/kit/PLT_LastChange.h"
#include "platform/kit/PLT_MediaController.h"

namespace {

TEST(MediaControllerTime, ParsesRendererTimesToNanoseconds) {
    struct Case {
        const char* text;
        bool ok;
        NPT_Int64 ns;
    } cases[] = {
        {"0:01:01.5", true, 61500000000LL},
        {"01:00:00", true, 3600000000000LL},
        {"00:00:02", true, 2000000000LL},
        {"10:00:00.250", true, 36000250000000LL},
        {"0:00:01.1/4", true, 1250000000LL},
        {"+0:00:03", true, 3000000000LL},
        {"123:59:59", true, ((123LL * 60 + 59) * 60 + 59) * 1000000000LL},
        {"NOT_IMPLEMENTED", false, 0},
        {"", false, 0},
        {"1:60:00", false, 0},
        {"0:00:61", false, 0},
        {"0:00", false, 0},
        {"0:00:01.", false, 0},
        {"0:00:01.3/2", false, 0},
        {"0:00:01.1/0", false, 0},
        {"a:00:01", false, 0},
        {"0:00:01 ", false, 0},
    };
    for (const Case& c : cases) {
        NPT_TimeStamp t = NPT_TimeStamp::FromNanos(-1);
        NPT_Result r = PLT_MediaController::ParseTime(c.text, t);
        EXPECT_EQ(NPT_SUCCEEDED(r), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(t.ToNanos(), c.ns) << c.text;
        }
    }
}

TEST(MediaControllerEvents, LastChangeBecomesTheVariablesOfInstanceZero) {
    std::string lastChange = PLT_LastChange::Build(
        PLT_LastChange::kRenderingControlNamespace,
        {{"0", "Volume", "35", "Master"},
         {"0", "Volume", "20", "LF"},
         {"0", "Mute", "0", "Master"},
         {"1", "Volume", "80", "Master"},
         {"0", "PresetNameList", "FactoryDefaults", ""}});
    PLT_Arguments out = PLT_MediaController::ExpandLastChange(
        {{"LastChange", lastChange}, {"SinkProtocolInfo", "http-get:*:audio/mpeg:*"}});
    PLT_Arguments expected = {{"Volume", "35"},
                              {"Mute", "0"},
                              {"PresetNameList", "FactoryDefaults"},
                              {"SinkProtocolInfo", "http-get:*:audio/mpeg:*"}};
    EXPECT_EQ(out, expected);

    // AVTransport's variables come through in document order; a LastChange
    // that does not parse brings nothing.
    std::string avt = PLT_LastChange::Build(PLT_LastChange::kAVTransportNamespace,
                                            {{"0", "TransportState", "PLAYING", ""},
                                             {"0", "CurrentTransportActions", "Pause,Stop,Seek", ""}});
    EXPECT_EQ(PLT_MediaController::ExpandLastChange({{"LastChange", avt}}),
              (PLT_Arguments{{"TransportState", "PLAYING"}, {"CurrentTransportActions", "Pause,Stop,Seek"}}));
    EXPECT_TRUE(PLT_MediaController::ExpandLastChange({{"LastChange", "<Event><oops"}}).empty());
}

} // namespace

namespace {

// Renderers as the control point hands them over: every MediaRenderer is
// reported, with or without the AVTransport its transport actions need.
TEST(MediaControllerDevices, EveryMediaRendererIsReported) {
    struct Recorder : PLT_MediaControllerDelegate {
        std::vector<std::string> added, removed;
        bool OnMRAdded(PLT_DeviceDataReference& d) override {
            added.push_back(d->GetFriendlyName().std());
            return false;  // no subscriptions: the control point is not running
        }
        void OnMRRemoved(PLT_DeviceDataReference& d) override { removed.push_back(d->GetFriendlyName().std()); }
    };
    struct Case {
        const char* name;
        const char* type;
        std::vector<const char*> services;
        bool reported;
    } cases[] = {
        {"full", "urn:schemas-upnp-org:device:MediaRenderer:1",
         {"urn:schemas-upnp-org:service:AVTransport:1", "urn:schemas-upnp-org:service:RenderingControl:1"}, true},
        {"version 3", "urn:schemas-upnp-org:device:MediaRenderer:3", {"urn:schemas-upnp-org:service:AVTransport:3"},
         true},
        {"volume only", "urn:schemas-upnp-org:device:MediaRenderer:1",
         {"urn:schemas-upnp-org:service:RenderingControl:1"}, true},
        {"server", "urn:schemas-upnp-org:device:MediaServer:1", {"urn:schemas-upnp-org:service:AVTransport:1"},
         false},
    };
    PLT_CtrlPointReference cp(new PLT_CtrlPoint());
    Recorder rec;
    PLT_MediaController controller(cp, &rec);
    std::vector<PLT_DeviceDataReference> devices;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        PLT_DeviceDataReference d(new PLT_DeviceData(NPT_HttpUrl("127.0.0.1", 9, "/"), "", NPT_TimeStamp::FromSeconds(1800),
                                                     c.type, c.name));
        for (const char* type : c.services) d->AddService(new PLT_Service(d.AsPointer(), type, "urn:upnp-org:serviceId:x"));
        controller.OnDeviceAdded(d);
        PLT_DeviceDataReference found;
        EXPECT_EQ(NPT_SUCCEEDED(controller.FindRenderer(d->GetUUID().GetChars(), found)), c.reported) << c.name;
        if (c.reported) expected.push_back(c.name);
        devices.push_back(d);
    }
    EXPECT_EQ(rec.added, expected);
    // Nothing can be driven without AVTransport: refused before anything is sent.
    EXPECT_EQ(controller.Play(devices[2], 0, "1", nullptr), NPT_ERROR_INVALID_PARAMETERS);
    for (auto& d : devices) controller.OnDeviceRemoved(d);
    EXPECT_EQ(rec.removed, expected);
}

} // namespace
