// What the remote-control panel makes reach a renderer: the media manager's
// control point, with a recording renderer of our own selected, on the test
// LAN; the panel's timers run on the main loop's manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "cast/LVMediaManager.h"
#include "cast/PLT_MediaCtrlPoint.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kit/PLT_HttpServer.h"
#include "platform/ui/NoticeBanner.h"
#include "shell/LVHelper.h"
#include "shell/SettingsKeys.h"
#include "shell/UIViewControllerLV.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/platform/kit/FakeRenderer.h"
#include "tests/server/ServerTestWorld.h"

using Strings = std::vector<std::string>;

namespace {

class Screen : public lv::UIViewController, public lv::UIViewControllerLV, public LVControlViewDelegate {};

class PanelLan : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        servertest::World::get();
        managertest::UseManualMainClock();
        lv::UserDefaults::standard().setBool(false, lv::SettingsKey::StopBeforePlay);
        lv::UserDefaults::standard().setBool(false, lv::SettingsKey::WorkAsServer);
        server_.AddRequestHandler("/ctl", [this](NPT_HttpRequest& req, const NPT_HttpRequestContext&,
                                                 NPT_HttpResponse& resp) { return fake_.Handle(req, resp); },
                                  true);
        ASSERT_EQ(server_.Start(), NPT_SUCCESS);
        ASSERT_EQ(kittest::MakeFakeTransportRenderer(renderer_, server_.GetPort(), "uuid-rec", "Recording TV"), NPT_SUCCESS);
        for (const char* a : {"Play", "Pause", "Stop", "Seek", "SetVolume"}) fake_.Answer(a, {});
        fake_.Answer("GetCurrentTransportActions", {{"Actions", "Play,Pause,Stop,Seek"}});
        fake_.Answer("GetVolume", {{"CurrentVolume", "40"}});
        fake_.Answer("GetMediaInfo", {{"NrTracks", "1"}, {"MediaDuration", "0:01:40"}, {"CurrentURI", ""},
                                         {"CurrentURIMetaData", ""}, {"NextURI", ""}, {"NextURIMetaData", ""},
                                         {"PlayMedium", "NETWORK"}, {"RecordMedium", "NOT_IMPLEMENTED"},
                                         {"WriteStatus", "NOT_IMPLEMENTED"}});
        Playing("PLAYING", "0:00:10");

        // The engine opens nothing; the control point is the real one.
        LVMediaManager::setParts({[this] { return std::make_unique<managertest::FakeEngine>(engineLog_); },
                                  [this] {
                                      auto cp = std::make_unique<PLT_MediaCtrlPoint>();
                                      cp_ = cp.get();
                                      return cp;
                                  }});
        LVMediaManager& m = LVMediaManager::shareInstance();
        m.start();
        ASSERT_NE(cp_, nullptr);
        cp_->getKitCtrlPoint()->SetListenerLoop(&lv::RunLoop::main());
        ASSERT_EQ(cp_->getKitCtrlPoint()->Start(), NPT_SUCCESS);
        cp_->getController()->OnMRAdded(renderer_);
        m.setMediaRenderer(0);
        ASSERT_TRUE(m.hasMediaRenderer());
        lv::NoticeBanner::setPresenter(&banners_);
        lv::LVHelper::resetNotifyLimit();
        panel_ = LVControlView::sharedInstance();
        panel_->setDelegate(screen_.get());
        m.setCtrlPointDelegate(panel_);
        Settle();
    }
    void TearDown() override {
        lv::NoticeBanner::setPresenter(nullptr);
        if (cp_) cp_->getKitCtrlPoint()->Stop();
        LVMediaManager::removeInstance();
        LVMediaManager::setParts({});
        panel_.reset();
        LVControlView::resetSharedInstance();
        server_.Stop();
    }
    void Playing(const char* state, const char* relTime) {
        fake_.Answer("GetTransportInfo",
                     {{"CurrentTransportState", state}, {"CurrentTransportStatus", "OK"}, {"CurrentSpeed", "1"}});
        fake_.Answer("GetPositionInfo", {{"Track", "1"}, {"TrackDuration", "0:01:40"}, {"TrackMetaData", ""},
                                            {"TrackURI", "http://a/b.mp4"}, {"RelTime", relTime},
                                            {"AbsTime", "NOT_IMPLEMENTED"}, {"RelCount", "2147483647"},
                                            {"AbsCount", "2147483647"}});
    }
    // Runs what is posted to the main loop (answers from kit threads) for a
    // moment of real time without moving the manual clock.
    void Settle(double seconds = 0.3) {
        lv::RunLoop::main().runUntil([] { return false; }, lv::seconds(seconds));
    }
    // Waits until the renderer has received `n` more requests, their answers
    // delivered.
    Strings Requests(std::size_t n) {
        lv::RunLoop::main().runUntil(
            [&] {
                for (auto& s : fake_.Take()) got_.push_back(Text(s));
                return got_.size() >= n;
            },
            lv::seconds(10));
        Settle();
        for (auto& s : fake_.Take()) got_.push_back(Text(s));
        return std::exchange(got_, {});
    }
    static std::string Text(const PLT_SoapRequest& s) {
        // The action and the arguments that vary (not the instance, the
        // channel nor the pushed item).
        std::string t = s.actionName;
        for (const auto& [name, value] : s.arguments)
            if (name == "Unit" || name == "Target" || name == "DesiredVolume" || name == "Speed") t += " " + value;
        return t;
    }
    static Strings Without(const Strings& all, std::initializer_list<const char*> names) {
        Strings out;
        for (const auto& s : all)
            if (std::none_of(names.begin(), names.end(), [&](const char* n) { return s == n; })) out.push_back(s);
        return out;
    }
    static std::size_t Count(const Strings& all, const std::string& name) {
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), name));
    }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }

    kittest::FakeRenderer fake_;
    PLT_HttpServer server_{NPT_IpAddress::Any, 0};
    PLT_DeviceDataReference renderer_;
    managertest::Log engineLog_ = std::make_shared<std::vector<std::string>>();
    PLT_MediaCtrlPoint* cp_ = nullptr;
    lv::RecordingNoticeBannerPresenter banners_;
    std::shared_ptr<LVControlView> panel_;
    std::shared_ptr<Screen> screen_ = std::make_shared<Screen>();
    Strings got_;
};

TEST_F(PanelLan, TransportReachesTheRendererAndThePollEndsAtStop) {
    panel_->willSetMediaItem();
    panel_->setMediaType(lv::MediaType::Video);
    panel_->setMediaDuration(100);
    panel_->mediaInfo().set("media_url", lv::Value("http://a/b.mp4"));
    Requests(0);

    // Once a second the state and, the renderer playing, the position.
    Advance(1.0);
    EXPECT_EQ(Requests(3), (Strings{"GetCurrentTransportActions", "GetTransportInfo", "GetPositionInfo"}));
    EXPECT_EQ(panel_->playerState(), 3);
    Advance(1.0);
    EXPECT_EQ(Requests(3), (Strings{"GetCurrentTransportActions", "GetTransportInfo", "GetPositionInfo"}));
    EXPECT_FLOAT_EQ(panel_->sliderProgress->value(), 10);

    // The panel's commands, as the renderer receives them.
    panel_->onBtnPlay(panel_->btnPlay.get());  // playing: pause
    EXPECT_EQ(Requests(1), Strings{"Pause"});
    panel_->onBtnPlay(nullptr);  // paused: play
    EXPECT_EQ(Requests(1), Strings{"Play 1"});
    panel_->seekMedia(61.7);
    EXPECT_EQ(Requests(1), Strings{"Seek REL_TIME 00:01:01"});
    panel_->OnRendererVolumeChanged(40);
    panel_->onBtnVolumeUp(panel_->btnVolumeUp.get());
    EXPECT_EQ(Requests(1), Strings{"SetVolume 42"});
    panel_->onBtnVolumeDown(nullptr);
    EXPECT_EQ(Requests(1), Strings{"SetVolume 40"});

    // Stopped: the renderer reports it, and the poll ends.
    Playing("STOPPED", "0:00:00");
    panel_->stop();
    EXPECT_EQ(Requests(1), Strings{"Stop"});
    Advance(6.0);  // the play action's follow-up queries and the last ticks
    Strings late = Requests(1);
    EXPECT_EQ(Without(late, {"GetCurrentTransportActions", "GetTransportInfo", "GetPositionInfo", "GetVolume"}),
              Strings{});
    EXPECT_EQ(panel_->playerState(), 2);
    EXPECT_FALSE(panel_->updateTimerRunning());
    Advance(3.0);
    Settle(0.5);
    EXPECT_TRUE(fake_.Take().empty());
}

TEST_F(PanelLan, RefusedPushShowsTheErrorAndTheSliderEndsStopped) {
    LVMediaManager& m = LVMediaManager::shareInstance();
    m.addServer();
    std::string file = lv::Sandbox::documentsPath() + "/refused.mp4";
    std::ofstream(file) << "a movie the TV will not take";
    // SetAVTransportURI is not answered (the renderer's fault), nor the state
    // query: the panel's own fallback decides how the item ends.
    fake_.Refuse("GetTransportInfo");
    fake_.Refuse("GetPositionInfo");
    Requests(0);  // what the selection asked
    panel_->willSetMediaItem();
    panel_->setMediaType(lv::MediaType::Video);
    panel_->mediaInfo().set("media_url", lv::Value("refused.mp4"));
    panel_->willPlayMediaItem();
    m.OpenAndPlayMediaFile(lv::Dictionary{{"svrPath", lv::Value("$/Files/refused.mp4")}});
    Advance(0);
    EXPECT_EQ(Requests(1), Strings{"SetAVTransportURI"});
    Advance(0.5);
    Strings sent = Requests(1);
    EXPECT_EQ(Count(sent, "Play 1"), 1u);
    Advance(1.6);
    Requests(0);
    Advance(0.1);
    Settle();
    std::vector<std::string> shown;
    for (const auto& b : banners_.shown()) shown.push_back(b.title);
    EXPECT_EQ(Count(shown, "The TV could not play this item."), 1u);
    EXPECT_EQ(panel_->playerState(), 2);
}

} // namespace
