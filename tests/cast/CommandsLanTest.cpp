// Every transport command of the control point as a renderer of our own
// receives it, and what the renderer's answers and faults become.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <mutex>

#include "cast/PLT_MediaCtrlPoint.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_HttpServer.h"
#include "platform/kit/PLT_MediaItem.h"
#include "platform/kit/PLT_Soap.h"
#include "shell/NotificationNames.h"
#include "tests/cast/CastTestSupport.h"
#include "tests/platform/kit/FakeRenderer.h"
#include "tests/platform/kit/FakeScpd.h"

using casttest::RecordingDelegate;

namespace {


using kittest::FakeRenderer;

class CastCommands : public ::testing::Test {
protected:
    void SetUp() override {
        server_.AddRequestHandler("/ctl", [this](NPT_HttpRequest& req, const NPT_HttpRequestContext&,
                                                 NPT_HttpResponse& resp) { return fake_.Handle(req, resp); },
                                  true);
        ASSERT_EQ(server_.Start(), NPT_SUCCESS);
        ASSERT_EQ(kittest::MakeFakeTransportRenderer(renderer_, server_.GetPort(), "uuid-fake", "Fake"), NPT_SUCCESS);

        loop_.setClock(&clock_);
        cp_ = std::make_unique<PLT_MediaCtrlPoint>(loop_);
        cp_->setDelegate(delegate_);
        cp_->getKitCtrlPoint()->SetListenerLoop(&loop_);
        ASSERT_EQ(cp_->getKitCtrlPoint()->Start(), NPT_SUCCESS);
        cp_->getController()->OnMRAdded(renderer_);
        cp_->HandleCmd_setmr(0);
    }
    void TearDown() override {
        cp_->close();
        cp_->getKitCtrlPoint()->Stop();
        server_.Stop();
    }
    // The requests the renderer got, once `n` have come.
    std::vector<PLT_SoapRequest> Sent(std::size_t n) {
        std::vector<PLT_SoapRequest> sent;
        loop_.runUntil([&] {
            for (auto& s : fake_.Take()) sent.push_back(std::move(s));
            return sent.size() >= n;
        }, lv::seconds(10));
        return sent;
    }
    // Delegate calls, once `n` have come (answers arrive on kit threads).
    std::vector<std::string> Calls(std::size_t n, double seconds = 10) {
        std::vector<std::string> calls;
        loop_.runUntil([&] {
            loop_.advance(lv::Duration::zero());
            for (auto& c : delegate_->take()) calls.push_back(std::move(c));
            return calls.size() >= n;
        }, lv::seconds(seconds));
        return calls;
    }

    FakeRenderer fake_;
    PLT_HttpServer server_{NPT_IpAddress::Any, 0};
    PLT_DeviceDataReference renderer_;
    lv::ManualClock clock_;
    lv::RunLoop loop_;
    std::unique_ptr<PLT_MediaCtrlPoint> cp_;
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

TEST_F(CastCommands, EachCommandSendsItsActionWithFixedArguments) {
    for (const char* action : {"SetAVTransportURI", "Play", "Pause", "Stop", "Seek", "SetVolume"}) fake_.Answer(action, {});

    PLT_MediaItem item;
    item.m_ObjectID = "7";
    item.m_ParentID = "0";
    item.m_Title = "Tone";
    item.m_ObjectClass = "object.item.audioItem.musicTrack";
    PLT_MediaItemResource res;
    res.m_Uri = "http://192.0.2.10:8200/tone.mp3";
    res.m_ProtocolInfo = PLT_ProtocolInfo("http-get:*:audio/mpeg:*");
    item.m_Resources.push_back(res);
    item.m_Didl = PLT_Didl::BuildDidl(item);
    PLT_MediaItem bare = item;
    bare.m_Resources.clear();
    EXPECT_STREQ(cp_->HandleCmd_open(&bare), "Couldn't find the proper resource\n");  // nothing sent
    EXPECT_STREQ(cp_->HandleCmd_open(&item), "OK");  // no sink list known: the first resource
    cp_->HandleCmd_play();
    cp_->HandleCmd_pause();
    cp_->HandleCmd_stop();
    cp_->HandleCmd_seek("seek 01:02:03");
    cp_->HandleCmd_seek("seek 123456");
    cp_->HandleCmd_seek("seek");  // no target: nothing sent
    cp_->HandleCmd_set_volume(135);  // no bound of its own
    cp_->HandleCmd_get_volume();
    cp_->HandleCmd_get_position();
    cp_->HandleCmd_get_mediainfo();

    // "<service> <action> <name>=<value>..." of every request, as sent: one
    // renderer's actions go out one at a time, in the order queued.
    auto texts = [](const std::vector<PLT_SoapRequest>& sent) {
        std::vector<std::string> out;
        for (const PLT_SoapRequest& s : sent) {
            std::string t = s.serviceType.substr(s.serviceType.rfind(':', s.serviceType.size() - 3) + 1) + " " +
                            s.actionName;
            for (const auto& [name, value] : s.arguments) t += " " + name + "=" + value;
            out.push_back(t);
        }
        return out;
    };
    std::vector<std::string> expected = {
        "AVTransport:1 SetAVTransportURI InstanceID=0 CurrentURI=" + res.m_Uri + " CurrentURIMetaData=" + item.m_Didl,
        "AVTransport:1 Play InstanceID=0 Speed=1",
        "AVTransport:1 Pause InstanceID=0",
        "AVTransport:1 Stop InstanceID=0",
        "AVTransport:1 Seek InstanceID=0 Unit=REL_TIME Target=01:02:03",
        "AVTransport:1 Seek InstanceID=0 Unit=X_DLNA_REL_BYTE Target=123456",
        "RenderingControl:1 SetVolume InstanceID=0 Channel=Master DesiredVolume=135",
        "RenderingControl:1 GetVolume InstanceID=0 Channel=Master",
        "AVTransport:1 GetPositionInfo InstanceID=0",
        "AVTransport:1 GetMediaInfo InstanceID=0",
    };
    EXPECT_EQ(texts(Sent(expected.size())), expected);

    // The state query: two requests, in this order on the wire (one
    // device's actions go out one at a time, as queued).
    cp_->HandleCmd_get_state();
    EXPECT_EQ(texts(Sent(2)), (std::vector<std::string>{"AVTransport:1 GetCurrentTransportActions InstanceID=0",
                                                         "AVTransport:1 GetTransportInfo InstanceID=0"}));

    // Without a renderer nothing goes out.
    cp_->HandleCmd_setmr(-1);
    EXPECT_STREQ(cp_->HandleCmd_open(&item), "No Render Device Found!\n");
    cp_->HandleCmd_play();
    cp_->HandleCmd_get_state();
    loop_.runUntil([] { return false; }, lv::seconds(0.3));
    EXPECT_TRUE(fake_.Take().empty());
}

TEST_F(CastCommands, FaultsReachTheDelegateOnlyForThePushAndPlay) {
    // Every action is answered with a fault: Play and SetAVTransportURI report
    // their failure; the queries and a failed GetVolume report nothing.
    PLT_MediaItem item;
    item.m_ObjectID = "7";
    item.m_Resources.emplace_back();
    item.m_Resources.back().m_Uri = "http://192.0.2.10:8200/tone.mp3";
    // The kit hands each answer to the control point's listeners on the
    // loop; once a listener of ours has seen all five, the controller has
    // handled them too, and whatever it reports is queued on the loop.
    struct Answers : PLT_CtrlPointListener {
        std::vector<std::string> names;
        NPT_Result OnDeviceAdded(PLT_DeviceDataReference&) override { return NPT_SUCCESS; }
        NPT_Result OnDeviceRemoved(PLT_DeviceDataReference&) override { return NPT_SUCCESS; }
        NPT_Result OnActionResponse(NPT_Result r, PLT_ActionReference& a, void*) override {
            if (NPT_FAILED(r)) names.push_back(a->GetActionDesc().GetName().std());
            return NPT_SUCCESS;
        }
    } answers;
    cp_->getKitCtrlPoint()->AddListener(&answers);
    cp_->HandleCmd_get_volume();
    cp_->HandleCmd_get_state();
    cp_->HandleCmd_get_position();
    cp_->HandleCmd_get_mediainfo();
    ASSERT_TRUE(loop_.runUntil([&] { return answers.names.size() >= 5; }, lv::seconds(10)));
    EXPECT_EQ(answers.names, (std::vector<std::string>{"GetVolume", "GetCurrentTransportActions", "GetTransportInfo",
                                                       "GetPositionInfo", "GetMediaInfo"}));
    EXPECT_TRUE(Calls(1, 0.3).empty());  // nothing reported for the failed queries
    cp_->getKitCtrlPoint()->RemoveListener(&answers);
    cp_->HandleCmd_open(&item);
    cp_->HandleCmd_play();
    std::vector<std::string> calls = Calls(2);
    std::sort(calls.begin(), calls.end());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("play -", 0), 0u) << calls[0];
    EXPECT_EQ(calls[1].rfind("seturi -", 0), 0u) << calls[1];
    EXPECT_EQ(cp_->lastTransportState(), 0);
    EXPECT_EQ(cp_->currentVolume(), 0);

}


// Servers: their arrival and departure are announced with their friendly
// name, and only a server with the registrar service is asked IsAuthorized
// and IsValidated (in that order).
TEST_F(CastCommands, ServersAreAnnouncedAndOnlyRegistrarsAreAsked) {
    namespace N = lv::NotificationName;
    casttest::NotificationLog log{N::mediaServerAdded, N::mediaServerRemoved};
    auto server = [this](const char* uuid, const char* name, bool registrar) {
        NPT_HttpUrl base("127.0.0.1", server_.GetPort(), "/");
        PLT_DeviceDataReference d(new PLT_DeviceData(base, uuid, NPT_TimeStamp::FromSeconds(1800),
                                                     "urn:schemas-upnp-org:device:MediaServer:1", name));
        d->SetURLBase(base);
        auto* cds = new PLT_Service(d.AsPointer(), "urn:schemas-upnp-org:service:ContentDirectory:1",
                                    "urn:upnp-org:serviceId:ContentDirectory");
        cds->SetControlURL("/ctl/cds");
        EXPECT_EQ(cds->SetSCPDXML(kittest::FakeScpd({{"Browse", {"ObjectID", "BrowseFlag"}, {"Result"}}})), NPT_SUCCESS);
        d->AddService(cds);
        if (registrar) {
            auto* reg = new PLT_Service(d.AsPointer(), "urn:microsoft.com:service:X_MS_MediaReceiverRegistrar:1",
                                        "urn:microsoft.com:serviceId:X_MS_MediaReceiverRegistrar");
            reg->SetControlURL("/ctl/reg");
            EXPECT_EQ(reg->SetSCPDXML(kittest::FakeScpd({{"IsAuthorized", {"DeviceID"}, {"Result"}},
                                                         {"IsValidated", {"DeviceID"}, {"Result"}}})),
                      NPT_SUCCESS);
            d->AddService(reg);
        }
        return d;
    };
    auto pump = [this](const std::function<bool()>& done, double seconds) {
        return loop_.runUntil([&] {
            loop_.advance(lv::Duration::zero());
            return done();
        }, lv::seconds(seconds));
    };

    PLT_DeviceDataReference plain = server("uuid-plain", "Plain Server", false);
    cp_->getController()->OnMSAdded(plain);
    ASSERT_TRUE(pump([&] { return log.has("mediaServerAdded Plain Server"); }, 10)) << ::testing::PrintToString(log.take());
    pump([] { return false; }, 0.5);
    EXPECT_TRUE(fake_.Take().empty());  // no registrar: nothing asked

    PLT_DeviceDataReference full = server("uuid-full", "Full Server", true);
    cp_->getController()->OnMSAdded(full);
    std::vector<std::string> asked;
    for (const PLT_SoapRequest& r : Sent(2)) asked.push_back(r.actionName);
    EXPECT_EQ(asked, (std::vector<std::string>{"IsAuthorized", "IsValidated"}));

    cp_->getController()->OnMSRemoved(plain);
    EXPECT_TRUE(pump([&] { return log.has("mediaServerRemoved Plain Server"); }, 10))
        << ::testing::PrintToString(log.take());
    EXPECT_TRUE(log.has("mediaServerAdded Full Server"));
}

} // namespace
