// The built-in renderer without a network: its device, and what each action
// handler answers, changes and queues for the delegate on the loop.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kit/PLT_Action.h"
#include "server/LVMediaRenderer.h"
#include "shell/SettingsKeys.h"
#include "tests/server/RendererTestSupport.h"

using renderertest::Didl;
using renderertest::RecordingDelegate;

namespace {

// Calls the action handlers directly, with no engine running. The renderer gets a loop of its own
// that moves when a test dispatches it, so a test can look at the state before and after the
// queued steps run.
class Renderer : public ::testing::Test {
protected:
    void SetUp() override {
        lv::UserDefaults::resetStandard();
        lv::UserDefaults::standard().setObject(lv::Value("Kitchen"), "DeviceName");
        loop_.setClock(&clock_);
        renderer_ = std::make_unique<LVMediaRenderer>(loop_);
        // A borrowed pointer: it stays valid as long as something holds a reference to the device,
        // normally the renderer. A test that drops the renderer and still uses this pointer must
        // take a reference first.
        device_ = renderer_->getDevice()->AsPointer();
        // What starting the device does first: services and icons.
        ASSERT_EQ(device_->SetupDevice(), NPT_SUCCESS);
        delegate_ = std::make_shared<RecordingDelegate>(&loop_);
        renderer_->setDelegate(delegate_);
    }

    // Builds a request from the service's own action description, so a misspelt action or argument
    // name fails here and not inside the handler. The checks are EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    PLT_ActionReference Action(const char* service, const char* name,
                               std::vector<std::pair<const char*, std::string>> args) {
        PLT_Service* s = nullptr;
        EXPECT_EQ(device_->FindServiceByName(service, s), NPT_SUCCESS);
        PLT_ActionDesc* desc = s ? s->FindActionDesc(name) : nullptr;
        EXPECT_NE(desc, nullptr) << name;
        PLT_ActionReference action(new PLT_Action(*desc));
        for (auto& [k, v] : args) EXPECT_EQ(action->SetArgumentValue(k, v.c_str()), NPT_SUCCESS) << k;
        return action;
    }
    // Gives an empty string when the service is not found, so an expected empty value does not
    // tell an empty variable from a missing one.
    std::string Variable(const char* service, const char* name) {
        PLT_Service* s = nullptr;
        device_->FindServiceByName(service, s);
        NPT_String value;
        if (s) s->GetStateVariableValue(name, value);
        return value.std();
    }
    // Runs the handler at once and returns its answer to the controller. What it queued for the
    // delegate stays in the loop until Delivered or a dispatch.
    NPT_Result Push(const std::string& uri, const std::string& metadata) {
        auto action = Action("AVTransport", "SetAVTransportURI",
                             {{"InstanceID", "0"}, {"CurrentURI", uri}, {"CurrentURIMetaData", metadata}});
        return renderer_->wrapper().OnSetAVTransportURI(action);
    }
    // What reached the delegate once the loop ran.
    std::vector<std::string> Delivered() {
        // Runs the waiting steps and then empties the recorder, so a result covers just the calls
        // since the last look. Tests also call it to clear the effects of a preparing push.
        loop_.dispatchPending();
        return delegate_->take();
    }

    // The clock is declared before the loop and the loop before the renderer. Destruction goes the
    // other way round, so neither of them disappears under its user.
    lv::ManualClock clock_;
    lv::RunLoop loop_;
    std::unique_ptr<LVMediaRenderer> renderer_;
    PLT_DeviceHost* device_ = nullptr;
    std::shared_ptr<RecordingDelegate> delegate_;
};

TEST_F(Renderer, DeviceCarriesOurNameModelIconAndSinkList) {
    EXPECT_EQ(renderer_->serverName(), lv::Bundle::mainBundle().displayName() + ": Kitchen");
    EXPECT_EQ(device_->GetFriendlyName().std(), renderer_->serverName());
    EXPECT_EQ(device_->GetUUID().std(), renderer_->serverUUID());
    EXPECT_EQ(device_->GetType(), "urn:schemas-upnp-org:device:MediaRenderer:1");
    EXPECT_EQ(device_->m_Manufacturer, "Orvanta");
    EXPECT_EQ(device_->m_ModelDescription, "Lumivo Media Renderer Device");
    EXPECT_EQ(device_->m_ModelName, "Lumivo MediaRenderer");
    EXPECT_FALSE(device_->m_ManufacturerURL.IsEmpty());
    EXPECT_FALSE(device_->m_ModelURL.IsEmpty());
    EXPECT_EQ(device_->GetIconVariant(), 1);
    EXPECT_EQ(device_->GetIcons().GetItemCount(), 1u);
    // The list is written out here instead of using the renderer's constant, so an unintended edit
    // of that constant shows up. The order of the entries counts too.
    EXPECT_EQ(Variable("ConnectionManager", "SinkProtocolInfo"),
              "http-get:*:image/jpeg:*,http-get:*:image/png:*,http-get:*:image/gif:*,http-get:*:video/mp4:*,"
              "http-get:*:video/quicktime:*,http-get:*:video/mpeg:*,http-get:*:video/webm:*,"
              "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3,http-get:*:audio/mpeg:DLNA.ORG_PN=MP3X,http-get:*:audio/mp4:*");
    EXPECT_EQ(renderer_->delegate(), delegate_);

    // A renderer made again is the same device to control points: its UUID is kept.
    LVMediaRenderer other(loop_);
    EXPECT_EQ(other.serverUUID(), renderer_->serverUUID());
    // The UUID lives in the user defaults, which is how a second renderer object finds the same
    // one. Clearing the defaults clears this identity.
    EXPECT_EQ(lv::UserDefaults::standard().stringForKey(lv::SettingsKey::MediaRendererUUID), renderer_->serverUUID());
    EXPECT_EQ(other.serverName(), renderer_->serverName());
}

// The URL ends in .mp4 in all cases, yet a photo class opens a photo and a music class opens
// music: a usable class in the metadata outranks the file extension. The extension decides only
// where the metadata holds no object.
TEST_F(Renderer, PushOpensByClassThenSetsTheUri) {
    const std::string art = "<upnp:albumArtURI>http://h/a.jpg</upnp:albumArtURI>";
    struct Case {
        std::string metadata;
        // Calls up to and including the open. An empty creator is left out of the details, while
        // an empty title is still passed on. An empty list means that the class opens nothing.
        std::vector<std::string> calls;
    } cases[] = {
        {Didl("object.item.imageItem.photo", "Beach", art + "<dc:date>2024-05-01</dc:date>"),
         {"OnOpenPhoto date=2024-05-01 thumb_url=http://h/a.jpg title=Beach url=http://h/x.mp4"}},
        // A cover on this machine is not ours to read for a controller.
        {Didl("object.item.imageItem.photo", "Zero", "<upnp:albumArtURI>file:///dev/zero</upnp:albumArtURI>"),
         {"OnOpenPhoto title=Zero url=http://h/x.mp4"}},
        {Didl("object.item.videoItem.movie", "Film", "<dc:creator>Ann</dc:creator>"),
         {"OnOpenVideo author=Ann title=Film url=http://h/x.mp4"}},
        {Didl("object.item.audioItem.musicTrack", "Song", "<dc:creator></dc:creator>"),
         {"OnOpenMusic title=Song url=http://h/x.mp4"}},
        {Didl("object.item.audioItem", "", ""), {"OnOpenMusic title= url=http://h/x.mp4"}},
        {Didl("object.container", "Folder", "", true), {}},
        // The class test is a prefix test with case.
        {Didl("object.item.VideoItem", "Odd", ""), {}},
        {Didl("object.item", "Plain", ""), {}},
        // Without objects the URL tells the kind; controllers that send no
        // metadata at all can still push.
        {renderertest::EmptyDidl(), {"OnOpenVideo title=x.mp4 url=http://h/x.mp4"}},
        {"", {"OnOpenVideo title=x.mp4 url=http://h/x.mp4"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.metadata);
        EXPECT_EQ(Push("http://h/x.mp4", c.metadata), NPT_SUCCESS);
        // The URI step follows in all cases, also after a folder or an unknown class that opened
        // nothing. The push itself succeeds there as well.
        c.calls.push_back("OnSetAVTransportURI http://h/x.mp4");
        EXPECT_EQ(Delivered(), c.calls);
        EXPECT_EQ(Variable("AVTransport", "AVTransportURI"), "http://h/x.mp4");
        EXPECT_EQ(Variable("AVTransport", "CurrentTrackURI"), "http://h/x.mp4");
        // The metadata is stored exactly as it was sent, also when it is empty. Controllers that
        // read it back get their own text.
        EXPECT_EQ(Variable("AVTransport", "AVTransportURIMetaData"), c.metadata);
        EXPECT_EQ(Variable("AVTransport", "CurrentTrackMetaData"), c.metadata);
        EXPECT_EQ(Variable("AVTransport", "NumberOfTracks"), "1");
        EXPECT_EQ(Variable("AVTransport", "CurrentTrack"), "1");
        // The transport state is the delegate's to set.
        EXPECT_EQ(Variable("AVTransport", "TransportState"), "NO_MEDIA_PRESENT");
    }
}

// Controllers read the length of what they pushed at once, before the player opened it.
TEST_F(Renderer, APushCarriesItsMetadatasDurationAtOnce) {
    // Durations come back as hours, minutes and seconds without the fraction, so 0:00:20.000
    // becomes 0:00:20. The cases without a usable duration come after one of 0:04:00, so they also
    // show that a new push clears the old length.
    struct Case {
        std::string extra;
        const char* duration;
    } cases[] = {
        {"<res protocolInfo=\"http-get:*:video/mp4:*\" duration=\"0:00:20.000\">http://h/x.mp4</res>", "0:00:20"},
        {"<res protocolInfo=\"http-get:*:audio/mpeg:*\" duration=\"1:02:03\">http://h/x.mp4</res>", "1:02:03"},
        // The first resource that states one.
        {"<res protocolInfo=\"http-get:*:video/mp4:*\">http://h/a.mp4</res>"
         "<res protocolInfo=\"http-get:*:video/mp4:*\" duration=\"0:04:00\">http://h/x.mp4</res>",
         "0:04:00"},
        // None stated, or none that parses: unknown until the player knows.
        {"<res protocolInfo=\"http-get:*:video/mp4:*\">http://h/x.mp4</res>", "0:00:00"},
        {"<res protocolInfo=\"http-get:*:video/mp4:*\" duration=\"soon\">http://h/x.mp4</res>", "0:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        ASSERT_EQ(Push("http://h/x.mp4", Didl("object.item.videoItem", "Clip", c.extra)), NPT_SUCCESS);
        // Read before the loop is dispatched, because the duration must be there when the push is
        // answered and must not depend on a queued step.
        EXPECT_EQ(Variable("AVTransport", "CurrentMediaDuration"), c.duration);
        EXPECT_EQ(Variable("AVTransport", "CurrentTrackDuration"), c.duration);
        // Empties the queue and the recorder before the next push.
        Delivered();
    }
}

TEST_F(Renderer, MetadataThatIsNoDidlIsRefusedAndChangesNothing) {
    // A good push first, so that the checks below can tell an untouched state from one that was
    // cleared.
    ASSERT_EQ(Push("http://h/first", Didl("object.item.videoItem", "First")), NPT_SUCCESS);
    Delivered();
    // Three ways to fail: plain text, well-formed XML with another root element, and the right
    // root left unclosed. Empty metadata is not among them, because a push without any is
    // accepted.
    for (const std::string metadata : {"not xml at all", "<html><body>x</body></html>", "<DIDL-Lite>"}) {
        SCOPED_TRACE(metadata);
        EXPECT_EQ(Push("http://h/second", metadata), NPT_ERROR_INVALID_PARAMETERS);
        // A refused push queues neither an open nor a URI step, so the player goes on with what it
        // had.
        EXPECT_EQ(Delivered(), std::vector<std::string>{});
        EXPECT_EQ(Variable("AVTransport", "AVTransportURI"), "http://h/first");
        EXPECT_EQ(Variable("AVTransport", "AVTransportURIMetaData"), Didl("object.item.videoItem", "First"));
    }
    // Metadata bytes that are no UTF-8 text are no DIDL-Lite either.
    EXPECT_EQ(Push("http://h/second", "\xff\xfe<DIDL-Lite/>"), NPT_ERROR_INVALID_PARAMETERS);
    EXPECT_EQ(Delivered(), std::vector<std::string>{});
}

TEST_F(Renderer, UriThatIsNoUtf8OpensButSetsNoUri) {
    ASSERT_EQ(Push("http://h/first.mp3", ""), NPT_SUCCESS);
    Delivered();
    // The class in the metadata is enough to open the video, so the push succeeds. The byte 0xff
    // cannot occur in UTF-8, so the open carries no url entry, no URI step follows, and the
    // variable keeps the earlier address.
    EXPECT_EQ(Push("http://h/\xff", Didl("object.item.videoItem", "Clip")), NPT_SUCCESS);
    EXPECT_EQ(Delivered(), std::vector<std::string>{"OnOpenVideo title=Clip"});
    EXPECT_EQ(Variable("AVTransport", "AVTransportURI"), "http://h/first.mp3");
}

// The title is the last part of the path, percent-decoded and without query or fragment, but with
// its extension. My%20Song.MP3?sid=4 becomes "My Song.MP3". The extension is compared without
// regard to case, and the URL itself is handed on unchanged.
TEST_F(Renderer, PushWithoutMetadataTakesItsKindAndTitleFromTheURL) {
    struct Case {
        const char* uri;
        std::vector<std::string> calls;
    } cases[] = {
        {"http://h/music/My%20Song.MP3?sid=4", {"OnOpenMusic title=My Song.MP3 url=http://h/music/My%20Song.MP3?sid=4"}},
        {"https://h/v/clip.webm#t=3", {"OnOpenVideo title=clip.webm url=https://h/v/clip.webm#t=3"}},
        {"http://h/p/beach.jpeg", {"OnOpenPhoto title=beach.jpeg url=http://h/p/beach.jpeg"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(Push(c.uri, ""), NPT_SUCCESS);
        c.calls.push_back(std::string("OnSetAVTransportURI ") + c.uri);
        EXPECT_EQ(Delivered(), c.calls);
    }
    using W = LVMediaRendererDelegate_Wrapper;
    // A content type is matched without regard to case, and parameters behind the semicolon are
    // ignored.
    EXPECT_EQ(W::KindOfContentType("Audio/MPEG; charset=x"), W::Kind::Music);
    EXPECT_EQ(W::KindOfContentType("video/mp4"), W::Kind::Video);
    // A streaming playlist has an application type, so the video prefix would not catch it, and it
    // still has to count as video.
    EXPECT_EQ(W::KindOfContentType("application/vnd.apple.mpegurl"), W::Kind::Video);
    EXPECT_EQ(W::KindOfContentType("image/png"), W::Kind::Photo);
    EXPECT_EQ(W::KindOfContentType("text/html"), W::Kind::None);
}

TEST_F(Renderer, AProbedPushHoldsBackTheStepsBehindItUntilItAnswers) {
    // Nothing listens there: the probe fails at once, and what it could not
    // tell is played as a video. The Play sent meanwhile comes after the open.
    ASSERT_EQ(Push("http://127.0.0.1:9/stream", ""), NPT_SUCCESS);
    auto play = Action("AVTransport", "Play", {{"InstanceID", "0"}, {"Speed", "1"}});
    // Play is answered at once even though the probe before it may still be running. Only its
    // delivery to the delegate waits.
    EXPECT_EQ(renderer_->wrapper().OnPlay(play), NPT_SUCCESS);
    std::vector<std::string> seen;
    // Waits up to 10 seconds of real time, 400 rounds of 25 milliseconds, and stops early once
    // three calls are in. The probe's answer comes from outside the loop, so dispatching once
    // could be too early.
    for (int i = 0; i < 400 && seen.size() < 3; ++i) {
        for (auto& s : Delivered()) seen.push_back(s);
        if (seen.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"OnOpenVideo title=stream url=http://127.0.0.1:9/stream",
                                              "OnSetAVTransportURI http://127.0.0.1:9/stream", "OnPlay"}));
}

TEST_F(Renderer, PushesOfWhatIsNoNetworkMediaAreRefused) {
    // The scheme is compared without regard to case, a bare path is refused, and so is an http
    // address without a host.
    for (const char* uri : {"file:///dev/zero", "FILE:///etc/passwd", "/etc/passwd", "rtsp://h/x", "v4l2:///dev/video0",
                            "http:", "http://"}) {
        SCOPED_TRACE(uri);
        // Built by hand and not through Push, because the error code has to be read from the
        // action afterwards.
        auto action = Action("AVTransport", "SetAVTransportURI",
                             {{"InstanceID", "0"}, {"CurrentURI", uri}, {"CurrentURIMetaData", ""}});
        EXPECT_EQ(renderer_->wrapper().OnSetAVTransportURI(action), NPT_FAILURE);
        // In AVTransport, 716 means that the resource was not found.
        EXPECT_EQ(action->GetErrorCode(), 716u);
        EXPECT_EQ(Delivered(), std::vector<std::string>{});
        EXPECT_EQ(Variable("AVTransport", "AVTransportURI"), "");
    }
}

TEST_F(Renderer, TransportAndRenderingActionsAnswerAndQueue) {
    auto& w = renderer_->wrapper();
    // Adds the InstanceID that AVTransport actions share. The rendering helper below adds the
    // Master channel as well.
    auto avt = [&](const char* name, std::vector<std::pair<const char*, std::string>> args = {}) {
        args.insert(args.begin(), {"InstanceID", "0"});
        return Action("AVTransport", name, std::move(args));
    };
    auto rcs = [&](const char* name, std::vector<std::pair<const char*, std::string>> args = {}) {
        args.insert(args.begin(), {{"InstanceID", "0"}, {"Channel", "Master"}});
        return Action("RenderingControl", name, std::move(args));
    };
    // Made separately, since this action takes a ConnectionID and the two helpers would add an
    // InstanceID.
    auto cm = Action("ConnectionManager", "GetCurrentConnectionInfo", {{"ConnectionID", "0"}});
    // Seek targets turn into whole seconds given in milliseconds: 0:01:30.500 is 90 seconds, so
    // 90000. Volume is divided by 100, so 35 becomes 0.35. A volume or mute value that cannot be
    // used is still answered with success, but nothing is queued. Mute takes words in either case
    // and treats a nonzero number such as 7 as yes.
    struct Case {
        // Wrapped in a function so that the action is built and called inside the loop below,
        // where a failure carries the index of its case.
        std::function<NPT_Result()> call;
        NPT_Result result;
        std::vector<std::string> calls;
    } cases[] = {
        {[&] { auto a = avt("Play", {{"Speed", "1"}}); return w.OnPlay(a); }, NPT_SUCCESS, {"OnPlay"}},
        {[&] { auto a = avt("Pause"); return w.OnPause(a); }, NPT_SUCCESS, {"OnPause"}},
        {[&] { auto a = avt("Stop"); return w.OnStop(a); }, NPT_SUCCESS, {"OnStop"}},
        {[&] { auto a = avt("Seek", {{"Unit", "REL_TIME"}, {"Target", "0:01:30.500"}}); return w.OnSeek(a); },
         NPT_SUCCESS, {"OnSeek 90000"}},
        {[&] { auto a = avt("Seek", {{"Unit", "ABS_TIME"}, {"Target", "1:00:00"}}); return w.OnSeek(a); },
         NPT_SUCCESS, {"OnSeek 3600000"}},
        {[&] { auto a = rcs("SetVolume", {{"DesiredVolume", "35"}}); return w.OnSetVolume(a); }, NPT_SUCCESS,
         {"OnSetVolume 0.35"}},
        {[&] { auto a = rcs("SetVolume", {{"DesiredVolume", "loud"}}); return w.OnSetVolume(a); }, NPT_SUCCESS, {}},
        {[&] { auto a = rcs("SetVolume", {{"DesiredVolume", "-5"}}); return w.OnSetVolume(a); }, NPT_SUCCESS, {}},
        {[&] { auto a = rcs("SetMute", {{"DesiredMute", "1"}}); return w.OnSetMute(a); }, NPT_SUCCESS,
         {"OnSetMute YES"}},
        {[&] { auto a = rcs("SetMute", {{"DesiredMute", "0"}}); return w.OnSetMute(a); }, NPT_SUCCESS,
         {"OnSetMute NO"}},
        {[&] { auto a = rcs("SetMute", {{"DesiredMute", "7"}}); return w.OnSetMute(a); }, NPT_SUCCESS,
         {"OnSetMute YES"}},
        // UPnP's booleans, as controllers' libraries send them.
        {[&] { auto a = rcs("SetMute", {{"DesiredMute", "true"}}); return w.OnSetMute(a); }, NPT_SUCCESS,
         {"OnSetMute YES"}},
        {[&] { auto a = rcs("SetMute", {{"DesiredMute", "FALSE"}}); return w.OnSetMute(a); }, NPT_SUCCESS,
         {"OnSetMute NO"}},
        {[&] { auto a = rcs("SetMute", {{"DesiredMute", "Yes"}}); return w.OnSetMute(a); }, NPT_SUCCESS,
         {"OnSetMute YES"}},
        {[&] { auto a = rcs("SetMute", {{"DesiredMute", "no"}}); return w.OnSetMute(a); }, NPT_SUCCESS,
         {"OnSetMute NO"}},
        {[&] { auto a = rcs("SetMute", {{"DesiredMute", "maybe"}}); return w.OnSetMute(a); }, NPT_SUCCESS, {}},
        // Refused toward the controller, yet handed on.
        {[&] { auto a = avt("Next"); return w.OnNext(a); }, NPT_ERROR_NOT_IMPLEMENTED, {"OnNext"}},
        {[&] { auto a = avt("Previous"); return w.OnPrevious(a); }, NPT_ERROR_NOT_IMPLEMENTED, {"OnPrevious"}},
        {[&] { auto a = avt("SetPlayMode", {{"NewPlayMode", "SHUFFLE"}}); return w.OnSetPlayMode(a); },
         NPT_ERROR_NOT_IMPLEMENTED, {"OnSetPlayMode"}},
        {[&] { auto a = rcs("SetVolumeDB", {{"DesiredVolume", "-3"}}); return w.OnSetVolumeDB(a); },
         NPT_ERROR_NOT_IMPLEMENTED, {"OnSetVolumeDB"}},
        {[&] { auto a = rcs("GetVolumeDBRange"); return w.OnGetVolumeDBRange(a); }, NPT_ERROR_NOT_IMPLEMENTED,
         {"OnGetVolumeDBRange"}},
        {[&] { return w.OnGetCurrentConnectionInfo(cm); }, NPT_ERROR_NOT_IMPLEMENTED, {"OnGetCurrentConnectionInfo"}},
    };
    int i = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(c.call(), c.result);
        // Collected after each call, so a step queued by one case cannot be counted for the next.
        EXPECT_EQ(Delivered(), c.calls);
    }
    EXPECT_EQ(delegate_->offLoop(), 0);
}

// In AVTransport, 710 means that the seek mode is not supported and 711 that the target is
// illegal. The unit is what decides first: track and count seeks get 710 even with a valid number
// as target.
TEST_F(Renderer, SeeksThatCannotLandAreRefusedWithTheirCode) {
    struct Case {
        const char* unit;
        // A plain "90" is refused as well, because a time needs its colons.
        const char* target;
        unsigned code;
    } cases[] = {
        {"REL_TIME", "garbage", 711}, {"REL_TIME", "90", 711}, {"ABS_TIME", "", 711},
        {"TRACK_NR", "1", 710},       {"REL_COUNT", "100", 710},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " " + c.target);
        auto a = Action("AVTransport", "Seek", {{"InstanceID", "0"}, {"Unit", c.unit}, {"Target", c.target}});
        // Unlike an unusable volume, a bad seek is refused toward the controller, and the reason
        // is set in the action.
        EXPECT_EQ(renderer_->wrapper().OnSeek(a), NPT_FAILURE);
        EXPECT_EQ(a->GetErrorCode(), c.code);
        EXPECT_EQ(Delivered(), std::vector<std::string>{});
    }
}

TEST_F(Renderer, StepsWaitForTheLoopAndKeepTheirOrder) {
    auto& w = renderer_->wrapper();
    auto play = Action("AVTransport", "Play", {{"InstanceID", "0"}, {"Speed", "1"}});
    auto pause = Action("AVTransport", "Pause", {{"InstanceID", "0"}});
    w.OnPlay(play);
    Push("http://h/y", Didl("object.item.audioItem.musicTrack", "S"));
    w.OnPause(pause);
    // Asks the recorder directly, without running the loop, to show that a handler does not call
    // the delegate itself.
    EXPECT_EQ(delegate_->take(), std::vector<std::string>{});
    // A push fills two places in the queue, the open and the URI, and they stay together between
    // the steps queued before and after it.
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"OnPlay", "OnOpenMusic title=S url=http://h/y",
                                                     "OnSetAVTransportURI http://h/y", "OnPause"}));
}

TEST_F(Renderer, StepFindsTheDelegateWhenItRuns) {
    auto& w = renderer_->wrapper();
    auto play = Action("AVTransport", "Play", {{"InstanceID", "0"}, {"Speed", "1"}});
    // A new delegate taken before the step runs gets the call.
    w.OnPlay(play);
    // The Play step is already queued here. It looks the delegate up when it runs, so the
    // replacement gets the call and the former delegate hears nothing.
    auto next = std::make_shared<RecordingDelegate>(&loop_);
    renderer_->setDelegate(next);
    loop_.dispatchPending();
    EXPECT_EQ(delegate_->take(), std::vector<std::string>{});
    EXPECT_EQ(next->take(), std::vector<std::string>{"OnPlay"});
    // A delegate gone by then (held weakly) gets nothing and nothing breaks.
    w.OnPlay(play);
    // This was the last owner, so the renderer's weak reference is now empty. An owner that wants
    // calls must keep its delegate alive itself.
    next.reset();
    EXPECT_EQ(renderer_->delegate(), nullptr);
    loop_.dispatchPending();
    // No delegate set: answered as ever.
    renderer_->setDelegate({});
    EXPECT_EQ(w.OnPlay(play), NPT_SUCCESS);
    EXPECT_EQ(Push("http://h/z", ""), NPT_SUCCESS);
    loop_.dispatchPending();
    // The pushed URI is kept for control points even when no delegate is there to play it.
    EXPECT_EQ(Variable("AVTransport", "AVTransportURI"), "http://h/z");
}

TEST_F(Renderer, StepQueuedBeforeTheRendererIsDroppedRunsHarmlessly) {
    auto play = Action("AVTransport", "Play", {{"InstanceID", "0"}, {"Speed", "1"}});
    renderer_->wrapper().OnPlay(play);
    Push("http://h/y", Didl("object.item.imageItem", "P"));
    // The device may outlive its owner a moment (a last connection): it
    // still answers, and nothing reaches the delegate.
    PLT_DeviceHostReference device = *renderer_->getDevice();
    // From here on the reference taken above is what keeps the device alive, and with it the
    // borrowed pointer that Action uses below.
    renderer_.reset();
    // Play, the open and the URI.
    EXPECT_EQ(loop_.dispatchPending(), 3u);
    EXPECT_EQ(delegate_->take(), std::vector<std::string>{});
    auto pause = Action("AVTransport", "Pause", {{"InstanceID", "0"}});
    // The reference is typed as a plain device host. The cast gives access to the delegate that
    // the device itself calls for an action.
    auto* kit = static_cast<PLT_MediaRenderer*>(device.AsPointer());
    ASSERT_NE(kit->GetDelegate(), nullptr);
    // The handler still has to be there and answer without its renderer, since a control point may
    // be waiting for a reply.
    EXPECT_EQ(kit->GetDelegate()->OnPause(pause), NPT_SUCCESS);
    loop_.dispatchPending();
    EXPECT_EQ(delegate_->take(), std::vector<std::string>{});
}

TEST_F(Renderer, StateVariablesOfTheTransport) {
    renderer_->setStateVariable("TransportState", "STOPPED");
    renderer_->setStateVariable("CurrentTransportActions", "Play");
    // The variables are set by name alone and can be read at once, without running the loop.
    EXPECT_EQ(Variable("AVTransport", "TransportState"), "STOPPED");
    EXPECT_EQ(Variable("AVTransport", "CurrentTransportActions"), "Play");
    // Unknown names, and names of another service, change nothing.
    std::string volume = Variable("RenderingControl", "Volume");
    // Volume does exist, but in RenderingControl. The setter reaches the transport's variables
    // only, so the value read before must be unchanged.
    renderer_->setStateVariable("Volume", "3");
    renderer_->setStateVariable("NoSuchVariable", "x");
    EXPECT_EQ(Variable("RenderingControl", "Volume"), volume);
    // Before the device is set up there is no service to set.
    LVMediaRenderer fresh(loop_);
    // This renderer's device has not been through SetupDevice. The call passes if it simply
    // returns.
    fresh.setStateVariable("TransportState", "PLAYING");
}

} // namespace
