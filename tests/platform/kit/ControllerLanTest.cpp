// The media controller against a renderer of our own that records what it is
// sent and answers what the test tells it to: exact arguments on the wire,
// answers turned into records, failures without records.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/kit/PLT_HttpServer.h"
#include "platform/kit/PLT_MediaController.h"
#include "platform/kit/PLT_MediaItem.h"
#include "platform/kit/PLT_Soap.h"
#include "tests/platform/kit/FakeRenderer.h"
#include "tests/platform/kit/FakeScpd.h"

namespace {

constexpr const char* kAvt = "urn:schemas-upnp-org:service:AVTransport:1";
constexpr const char* kRcs = "urn:schemas-upnp-org:service:RenderingControl:1";

using kittest::FakeRenderer;

// Fields are written and read without a lock: the fixture has answers delivered on loop_, and the
// test thread runs that loop itself in Answered.
class Recorder : public PLT_MediaControllerDelegate {
public:
    std::vector<std::string> done;  // "<action> <result>"
    bool hadRecord = false;
    PLT_PositionInfo position;
    PLT_TransportInfo transport;
    PLT_MediaInfo media;
    std::vector<std::string> actions;
    // This and the volume of 99 are values no test answer produces, so a callback that never ran
    // differs from a failed one, which gives an empty channel and 0.
    std::string channel = "unset";
    NPT_UInt32 volume = 99;

    // Adds one entry per answer, the count Answered waits on. The get callbacks pass their record
    // pointer as `record`, so null becomes false.
    void Note(const char* name, NPT_Result r, bool record) {
        done.push_back(std::string(name) + " " + std::to_string(r));
        hadRecord = record;
    }
    void OnGetPositionInfoResult(NPT_Result r, PLT_DeviceDataReference&, PLT_PositionInfo* info, void*) override {
        // Copied so the test can look at it after the callback has returned. A null record leaves
        // the previous values in place, so hadRecord has to be checked first.
        if (info) position = *info;
        Note("GetPositionInfo", r, info);
    }
    void OnGetTransportInfoResult(NPT_Result r, PLT_DeviceDataReference&, PLT_TransportInfo* info, void*) override {
        if (info) transport = *info;
        Note("GetTransportInfo", r, info);
    }
    void OnGetMediaInfoResult(NPT_Result r, PLT_DeviceDataReference&, PLT_MediaInfo* info, void*) override {
        if (info) media = *info;
        Note("GetMediaInfo", r, info);
    }
    void OnGetCurrentTransportActionsResult(NPT_Result r, PLT_DeviceDataReference&, PLT_StringList* list,
                                            void*) override {
        // Cleared even without a list, so a failed answer cannot leave the names of an earlier one
        // behind.
        actions.clear();
        if (list)
            for (const auto& a : *list) actions.push_back(a.std());
        Note("GetCurrentTransportActions", r, list);
    }
    // The volume comes by value, with no pointer to tell a failure by, so the record flag is set
    // regardless and tests look at the result code. `ch` must not be null, as it is assigned to a
    // std::string.
    void OnGetVolumeResult(NPT_Result r, PLT_DeviceDataReference&, const char* ch, NPT_UInt32 v, void* ud) override {
        channel = ch;
        volume = v;
        userdata = ud;
        Note("GetVolume", r, true);
    }
    void OnSeekResult(NPT_Result r, PLT_DeviceDataReference&, void*) override { Note("Seek", r, false); }
    void OnPlayResult(NPT_Result r, PLT_DeviceDataReference&, void*) override { Note("Play", r, false); }
    void* userdata = nullptr;
};

// Runs a real control point against a local HTTP server. The device is built by hand instead of
// discovered, so no multicast is needed and the described actions are known exactly.
class ControllerLan : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler reaches fake_ through `this`, so the server has to be stopped before the
        // fixture goes; TearDown does that.
        server_.AddRequestHandler("/ctl", [this](NPT_HttpRequest& req, const NPT_HttpRequestContext&,
                                                 NPT_HttpResponse& resp) { return fake_.Handle(req, resp); },
                                  true);
        ASSERT_EQ(server_.Start(), NPT_SUCCESS);
        // Built only after Start, because the server is created with port 0 and its real port is
        // not known earlier.
        NPT_HttpUrl base("127.0.0.1", server_.GetPort(), "/");
        device_ = PLT_DeviceDataReference(new PLT_DeviceData(base, "", NPT_TimeStamp::FromSeconds(1800),
                                                             "urn:schemas-upnp-org:device:MediaRenderer:2", "Fake"));
        device_->SetURLBase(base);
        // Only Play and Seek are added here. Pause is in neither entry, and the refusal check in
        // the first test depends on that.
        ASSERT_EQ(kittest::AddFakeRendererServices(device_, {
                      {"Play", {"InstanceID", "Speed"}, {}},
                      {"Seek", {"InstanceID", "Unit", "Target"}, {}},
                  }),
                  NPT_SUCCESS);
        // Set before Start, so that answers go to the test's loop from the beginning.
        cp_->SetListenerLoop(&loop_);
        ASSERT_EQ(cp_->Start(), NPT_SUCCESS);
    }
    void TearDown() override {
        // The control point stops first, while the server it talks to is still there.
        cp_->Stop();
        server_.Stop();
    }
    // `n` is the total since the Recorder was made, not the number of new answers: a second call
    // waits for 2, not 1. Gives false after ten seconds.
    bool Answered(Recorder& r, size_t n) {
        return loop_.runUntil([&] { return r.done.size() >= n; }, lv::seconds(10));
    }

    FakeRenderer fake_;
    PLT_HttpServer server_{NPT_IpAddress::Any, 0};
    PLT_DeviceDataReference device_;
    lv::RunLoop loop_;
    PLT_CtrlPointReference cp_{new PLT_CtrlPoint()};
};

TEST_F(ControllerLan, SendsTheArgumentsItIsGiven) {
    Recorder rec;
    PLT_MediaController controller(cp_, &rec);
    // An empty answer is a success without output arguments. Without it the fake would reply with
    // a fault.
    fake_.Answer("Play", {});
    fake_.Answer("Seek", {});
    fake_.Answer("SetVolume", {});
    ASSERT_EQ(controller.Play(device_, 0, "1", nullptr), NPT_SUCCESS);
    ASSERT_EQ(controller.Seek(device_, 3, "REL_TIME", "00:00:02", nullptr), NPT_SUCCESS);
    // 135 lies above the usual 0 to 100 range and must still go out as "135", showing that the
    // controller does not clamp it.
    ASSERT_EQ(controller.SetVolume(device_, 0, "Master", 135, nullptr), NPT_SUCCESS);
    // Two, not three: Recorder has no callback for SetVolume, so that request is awaited through
    // fake_.sent() on the next line.
    ASSERT_TRUE(Answered(rec, 2));
    ASSERT_TRUE(loop_.runUntil([&] { return fake_.sent().size() == 3; }, lv::seconds(10)));
    // Looked up by name, so the checks do not depend on the order in which the three requests
    // reached the server.
    std::map<std::string, PLT_SoapRequest> byName;
    for (const auto& s : fake_.sent()) byName[s.actionName] = s;
    EXPECT_EQ(byName["Play"].serviceType, kAvt);
    EXPECT_EQ(byName["Play"].arguments, (PLT_Arguments{{"InstanceID", "0"}, {"Speed", "1"}}));
    // Instance 3 shows that the caller's id is sent, which the 0 in the other two calls could not
    // tell from a fixed value.
    EXPECT_EQ(byName["Seek"].arguments,
              (PLT_Arguments{{"InstanceID", "3"}, {"Unit", "REL_TIME"}, {"Target", "00:00:02"}}));
    EXPECT_EQ(byName["SetVolume"].serviceType, kRcs);
    EXPECT_EQ(byName["SetVolume"].arguments,
              (PLT_Arguments{{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "135"}}));

    // What the renderer does not describe is refused before anything is sent.
    EXPECT_EQ(controller.Pause(device_, 0, nullptr), NPT_ERROR_INVALID_PARAMETERS);
    EXPECT_EQ(controller.GetProtocolInfo(device_, nullptr), NPT_ERROR_INVALID_PARAMETERS);
}

TEST_F(ControllerLan, AnswersBecomeRecords) {
    Recorder rec;
    PLT_MediaController controller(cp_, &rec);
    fake_.Answer("GetPositionInfo", {{"Track", "1"},       {"TrackDuration", "1:00:00"}, {"TrackMetaData", ""},
                                        {"TrackURI", "http://a/b.mp3"}, {"RelTime", "0:01:01.5"},
                                        {"AbsTime", "NOT_IMPLEMENTED"}, {"RelCount", "2147483647"},
                                        {"AbsCount", "-1"}});
    fake_.Answer("GetTransportInfo", {{"CurrentTransportState", "PAUSED_PLAYBACK"},
                                         {"CurrentTransportStatus", "OK"}, {"CurrentSpeed", "1"}});
    fake_.Answer("GetMediaInfo", {{"NrTracks", "1"}, {"MediaDuration", "0:03:00"}, {"CurrentURI", "http://a/b.mp3"},
                                     {"CurrentURIMetaData", "<DIDL-Lite/>"}, {"NextURI", ""},
                                     {"NextURIMetaData", ""}, {"PlayMedium", "NETWORK"},
                                     {"RecordMedium", "NOT_IMPLEMENTED"}, {"WriteStatus", "NOT_IMPLEMENTED"}});
    // The space after the first comma and the empty entry between the next two are deliberate:
    // three clean names are expected below.
    fake_.Answer("GetCurrentTransportActions", {{"Actions", "Play, X_DLNA_Pause,,Seek"}});
    fake_.Answer("GetVolume", {{"CurrentVolume", "35"}});

    controller.GetPositionInfo(device_, 0, nullptr);
    ASSERT_TRUE(Answered(rec, 1));
    EXPECT_TRUE(rec.hadRecord);
    // 0:01:01.5 is 61 seconds and a half, so the fraction has to survive parsing: 61 * 1000 + 500
    // = 61500.
    EXPECT_EQ(rec.position.rel_time.ToMillis(), 61500);
    EXPECT_EQ(rec.position.track_duration.ToMillis(), 3600000);
    // NOT_IMPLEMENTED is not a time. It reads as zero and does not spoil the rest of the record.
    EXPECT_EQ(rec.position.abs_time.ToNanos(), 0);
    EXPECT_EQ(rec.position.track, 1u);
    EXPECT_EQ(rec.position.track_uri, "http://a/b.mp3");
    // The largest signed 32-bit value must come through without wrapping.
    EXPECT_EQ(rec.position.rel_count, 2147483647);
    EXPECT_EQ(rec.position.abs_count, -1);

    controller.GetTransportInfo(device_, 0, nullptr);
    ASSERT_TRUE(Answered(rec, 2));
    EXPECT_EQ(rec.transport.cur_transport_state, "PAUSED_PLAYBACK");
    EXPECT_EQ(rec.transport.cur_transport_status, "OK");
    EXPECT_EQ(rec.transport.cur_speed, "1");

    controller.GetMediaInfo(device_, 0, nullptr);
    ASSERT_TRUE(Answered(rec, 3));
    EXPECT_EQ(rec.media.num_tracks, 1u);
    EXPECT_EQ(rec.media.media_duration.ToSeconds(), 180);
    EXPECT_EQ(rec.media.cur_uri, "http://a/b.mp3");
    EXPECT_EQ(rec.media.cur_metadata, "<DIDL-Lite/>");
    EXPECT_EQ(rec.media.play_medium, "NETWORK");

    controller.GetCurrentTransportActions(device_, 0, nullptr);
    ASSERT_TRUE(Answered(rec, 4));
    EXPECT_EQ(rec.actions, (std::vector<std::string>{"Play", "X_DLNA_Pause", "Seek"}));

    // Only its address matters: the callback must hand back the very pointer given to GetVolume.
    int tag = 0;
    controller.GetVolume(device_, 0, "Master", &tag);
    ASSERT_TRUE(Answered(rec, 5));
    EXPECT_EQ(rec.done.back(), "GetVolume 0");
    EXPECT_EQ(rec.channel, "Master");
    EXPECT_EQ(rec.volume, 35u);
    EXPECT_EQ(rec.userdata, &tag);
}

TEST_F(ControllerLan, FailedAnswersCarryNoRecord) {
    Recorder rec;
    PLT_MediaController controller(cp_, &rec);
    // No answers set: every action is answered with a UPnP fault.
    struct Case {
        // Has to match the name Recorder passes to Note, since the expected entry is built from
        // it.
        const char* name;
        std::function<void()> send;
    } cases[] = {
        {"GetPositionInfo", [&] { controller.GetPositionInfo(device_, 0, nullptr); }},
        {"GetTransportInfo", [&] { controller.GetTransportInfo(device_, 0, nullptr); }},
        {"GetMediaInfo", [&] { controller.GetMediaInfo(device_, 0, nullptr); }},
        {"GetCurrentTransportActions", [&] { controller.GetCurrentTransportActions(device_, 0, nullptr); }},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        // Set to true before each call, so the false below can only come from this answer's
        // callback.
        rec.hadRecord = true;
        c.send();
        // `n` keeps counting across the cases: 1 to 4 here, then 5 for the GetVolume that follows.
        ASSERT_TRUE(Answered(rec, ++n)) << c.name;
        // The renderer's fault reaches the delegate as the general failure code.
        EXPECT_EQ(rec.done.back(), std::string(c.name) + " " + std::to_string(NPT_FAILURE));
        EXPECT_FALSE(rec.hadRecord) << c.name;
    }
    // A failed GetVolume still answers, with no channel and volume 0.
    controller.GetVolume(device_, 0, "Master", nullptr);
    ASSERT_TRUE(Answered(rec, ++n));
    EXPECT_EQ(rec.done.back(), "GetVolume " + std::to_string(NPT_FAILURE));
    EXPECT_EQ(rec.channel, "");
    EXPECT_EQ(rec.volume, 0u);
}

TEST_F(ControllerLan, NoResourceIsChosenWhileTheSinksAreUnknown) {
    PLT_MediaController controller(cp_);
    PLT_MediaItem item;
    PLT_MediaItemResource res;
    res.m_Uri = "http://192.0.2.10/a.mp3";
    // An ordinary resource, so the refusal comes from the unknown sinks and not from an item with
    // nothing to offer.
    res.m_ProtocolInfo = PLT_ProtocolInfo("http-get:*:audio/mpeg:*");
    item.m_Resources = {res};
    // An arbitrary start value: finding 7 again at the end proves that a failed choice leaves the
    // index alone.
    NPT_Cardinal index = 7;
    NPT_String sinks;
    // The device was never announced to this controller, so no sinks are stored under its UUID.
    EXPECT_EQ(controller.GetProtocolInfoSink(device_->GetUUID(), sinks), NPT_ERROR_NO_SUCH_ITEM);
    EXPECT_EQ(controller.FindBestResource(device_, item, index), NPT_ERROR_NO_SUCH_ITEM);
    EXPECT_EQ(index, 7u);
}

} // namespace
