#pragma once
// Stand-ins for the media manager's parts: an engine that opens no socket
// and a control point that records what it is asked, sharing one call log.
#include <memory>
#include <string>
#include <vector>

#include "cast/LVMediaManager.h"
#include "cast/PLT_MediaCtrlPoint.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kit/PLT_MediaObject.h"
#include "platform/kit/PLT_UPnPObject.h"
#include "server/LVMediaRenderer.h"
#include "server/LVMediaServer.h"

namespace managertest {

using Log = std::shared_ptr<std::vector<std::string>>;

inline std::string DeviceKind(PLT_DeviceHostObject* device) {
    if (dynamic_cast<LVMediaServer*>(device)) return "server";
    if (dynamic_cast<LVMediaRenderer*>(device)) return "renderer";
    return "device";
}

class FakeEngine : public PLT_UPnPObject {
public:
    explicit FakeEngine(Log log) : log_(std::move(log)) {}
    ~FakeEngine() override { log_->push_back("engine gone"); }
    NPT_Result start() override { running_ = true; log_->push_back("engine start"); return NPT_SUCCESS; }
    NPT_Result stop() override { running_ = false; log_->push_back("engine stop"); return NPT_SUCCESS; }
    bool isRunning() const override { return running_; }
    NPT_Result addDevice(PLT_DeviceHostObject* d) override { log_->push_back("add " + DeviceKind(d)); return NPT_SUCCESS; }
    NPT_Result removeDevice(PLT_DeviceHostObject* d) override {
        log_->push_back("remove " + DeviceKind(d));
        return NPT_SUCCESS;
    }
    NPT_Result AddCtrlPoint(PLT_CtrlPointObject*) override { log_->push_back("add cp"); return NPT_SUCCESS; }
    NPT_Result removeCtrlPoint(PLT_CtrlPointObject*) override { log_->push_back("remove cp"); return NPT_SUCCESS; }
    void SetIgnoreLocalUUIDs(bool ignore) override { log_->push_back(std::string("ignore local ") + (ignore ? "YES" : "NO")); }

private:
    Log log_;
    bool running_ = false;
};

// Lists and cached state are set by the test; commands are logged as
// "<command> <argument>".
class RecordingCtrlPoint : public PLT_MediaCtrlPoint {
public:
    explicit RecordingCtrlPoint(Log log) : log_(std::move(log)) {}

    void close() override { add("close"); }
    void Discover() override { add("Discover"); }
    void DiscoverOnce() override { add("DiscoverOnce"); }
    void IgnoreUUID(const std::string& uuid) override { ignored.push_back(uuid); }
    std::int64_t getMediaServerCount() override { return static_cast<std::int64_t>(servers.size()); }
    std::int64_t getMediaRenderCount() override { return static_cast<std::int64_t>(renderers.size()); }
    lv::Array getMediaServerList() override { return servers; }
    lv::Array getMediaRenderList() override { return renderers; }
    void HandleCmd_setms(std::int64_t index) override { add("setms " + std::to_string(index)); }
    void HandleCmd_setmr(std::int64_t index) override {
        add("setmr " + std::to_string(index));
        selected = index >= 0 && static_cast<std::size_t>(index) < renderers.size();
    }
    bool hasMediaRenderer() override { return selected; }
    std::optional<std::string> getCurrentMediaRendererManufacturerName() override { return manufacturer; }
    void HandleCmd_cd(const std::string& command) override { add(command); }
    void HandleCmd_cdup() override { add("cdup"); }
    void HandleCmd_cdroot() override { add("cdroot"); }
    void HandleCmd_pwd() override {}
    const char* HandleCmd_open(PLT_MediaObject* object) override {
        add("open " + (object->m_Resources.empty() ? std::string("-") : object->m_Resources.front().m_Uri));
        return "OK";
    }
    void HandleCmd_play() override { add("play"); }
    void HandleCmd_pause() override { add("pause"); }
    void HandleCmd_stop() override { add("stop"); }
    void HandleCmd_seek(const std::string& command) override { add(command); }
    void HandleCmd_set_volume(std::int64_t volume) override { add("set_volume " + std::to_string(volume)); }
    void HandleCmd_get_volume() override { add("get_volume"); }
    void HandleCmd_get_position() override { add("get_position"); }
    void HandleCmd_get_state() override { add("get_state"); }
    void HandleCmd_get_mediainfo() override { add("get_mediainfo"); }
    int lastTransportState() override { return state; }
    std::uint64_t currentTransportActions() override { return actions; }
    std::int64_t currentVolume() override { return volume; }
    void setDelegate(std::weak_ptr<PLT_MediaCtrlPointDelegate> delegate) override {
        add(delegate.expired() ? "delegate none" : "delegate set");
    }

    lv::Array servers, renderers;
    std::vector<std::string> ignored;
    std::optional<std::string> manufacturer;
    bool selected = false;
    int state = 0;
    std::uint64_t actions = 0;
    std::int64_t volume = 0;

private:
    void add(std::string call) { log_->push_back(std::move(call)); }
    Log log_;
};

// The main loop on a manual clock of the program's own, installed on first
// use (before anything is scheduled); what is posted so far is run.
inline lv::ManualClock& UseManualMainClock() {
    static lv::ManualClock clock;
    static bool set = [] {
        lv::RunLoop::main().setClock(&clock);
        return true;
    }();
    (void)set;
    lv::RunLoop::main().dispatchPending();
    return clock;
}

// The manager's parts: the fake engine and a recording control point, both
// writing to `log`; `*cp` is each control point made.
inline LVMediaManager::Parts RecordingParts(Log log, RecordingCtrlPoint** cp) {
    return {[log] { return std::make_unique<FakeEngine>(log); },
            [log, cp] {
                auto made = std::make_unique<RecordingCtrlPoint>(log);
                *cp = made.get();
                return made;
            }};
}

inline lv::Value Device(const std::string& name, const std::string& uuid) {
    return lv::Value(lv::Dictionary{{"name", lv::Value(name)}, {"uuid", lv::Value(uuid)}, {"icon", lv::Value("")}});
}

// The media manager started on the recording parts, with one renderer at
// volume 50 selected: what the panel's tests stand on.
inline void StartWithOneRenderer(Log log, RecordingCtrlPoint** cp) {
    LVMediaManager::setParts(RecordingParts(std::move(log), cp));
    LVMediaManager& m = LVMediaManager::shareInstance();
    m.start();
    (*cp)->renderers = {Device("Living room TV", "u1")};
    (*cp)->volume = 50;
    m.setMediaRenderer(0);
}

} // namespace managertest
