// The control point's action lanes against renderers of our own: one
// device's actions go out one at a time in the order queued, a slow device
// holds up no other, and a silent device's lane drains with failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kit/PLT_ActionInvoker.h"
#include "platform/kit/PLT_HttpServer.h"
#include "tests/platform/kit/FakeRenderer.h"

namespace {

using Clock = std::chrono::steady_clock;

// A renderer whose control endpoint can be made slow or silent; it counts
// the exchanges under way at once.
class SlowRenderer {
public:
    explicit SlowRenderer(const char* uuid) {
        server_.AddRequestHandler("/ctl", [this](NPT_HttpRequest& req, const NPT_HttpRequestContext&,
                                                 NPT_HttpResponse& resp) {
            int now = ++inFlight_;
            int seen = maxInFlight_.load();
            while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {}
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ++arrived_;
                changed_.notify_all();
                changed_.wait_for(lock, delay_, [this] { return released_; });
            }
            NPT_Result r = fake_.Handle(req, resp);
            --inFlight_;
            return r;
        }, true);
        for (const char* a : {"Play", "Pause", "Stop", "GetPositionInfo", "GetTransportInfo",
                              "GetCurrentTransportActions", "SetAVTransportURI"})
            fake_.Answer(a, {});
        started_ = server_.Start() == NPT_SUCCESS;
        NPT_HttpUrl base("127.0.0.1", server_.GetPort(), "/");
        device_ = PLT_DeviceDataReference(new PLT_DeviceData(base, uuid, NPT_TimeStamp::FromSeconds(1800),
                                                             "urn:schemas-upnp-org:device:MediaRenderer:1", uuid));
        device_->SetURLBase(base);
        servicesOk_ = kittest::AddFakeRendererServices(device_, {{"SetAVTransportURI", {"InstanceID", "CurrentURI",
                                                                                        "CurrentURIMetaData"}, {}},
                                                                 {"Play", {"InstanceID", "Speed"}, {}},
                                                                 {"Pause", {"InstanceID"}, {}},
                                                                 {"Stop", {"InstanceID"}, {}}}) == NPT_SUCCESS;
    }
    ~SlowRenderer() {
        Release();
        server_.Stop();
    }
    bool ready() const { return started_ && servicesOk_; }
    // Each request is answered after `d` (or at Release()).
    void SetDelay(std::chrono::milliseconds d) {
        std::lock_guard<std::mutex> lock(mutex_);
        delay_ = d;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int arrived() {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrived_;
    }
    int maxInFlight() const { return maxInFlight_; }
    std::vector<std::string> received() {
        std::vector<std::string> names;
        for (const PLT_SoapRequest& s : fake_.sent()) names.push_back(s.actionName);
        return names;
    }

    PLT_ActionReference Action(const char* name) {
        PLT_Service* service = nullptr;
        const char* type = std::string(name) == "GetVolume" ? "urn:schemas-upnp-org:service:RenderingControl:1"
                                                            : "urn:schemas-upnp-org:service:AVTransport:1";
        if (NPT_FAILED(device_->FindServiceByType(type, service))) return {};
        PLT_ActionDesc* desc = service->FindActionDesc(name);
        if (!desc) return {};
        PLT_ActionReference a(new PLT_Action(*desc, device_));
        a->SetArgumentValue("InstanceID", "0");
        return a;
    }

private:
    kittest::FakeRenderer fake_;
    PLT_HttpServer server_{NPT_IpAddress::Any, 0};
    PLT_DeviceDataReference device_;
    bool started_ = false, servicesOk_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::milliseconds delay_{0};
    bool released_ = false;
    int arrived_ = 0;
    std::atomic<int> inFlight_{0}, maxInFlight_{0};
};

// Completions in the order they came, with their results and times.
struct Answers {
    struct Answer {
        std::string name;
        NPT_Result result;
        Clock::time_point at;
    };
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Answer> list;

    PLT_ActionInvoker::Completion Expect() {
        return [this](NPT_Result r, PLT_ActionReference& a) {
            std::lock_guard<std::mutex> lock(mutex);
            list.push_back({a->GetActionDesc().GetName().std(), r, Clock::now()});
            cv.notify_all();
        };
    }
    bool WaitFor(std::size_t n, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, limit, [&] { return list.size() >= n; });
    }
    std::vector<Answer> Snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return list;
    }
};

TEST(ActionLanes, OneDevicesActionsGoOutOneAtATimeInQueueOrder) {
    SlowRenderer renderer("uuid-order");
    ASSERT_TRUE(renderer.ready());
    renderer.SetDelay(std::chrono::milliseconds(50));  // time for later ones to overtake, were they sent at once
    PLT_ActionInvoker invoker;
    Answers answers;
    const std::vector<std::string> queued = {"Stop", "SetAVTransportURI", "Play", "Pause", "Play",
                                             "GetCurrentTransportActions", "GetTransportInfo"};
    for (const std::string& name : queued) {
        PLT_ActionReference a = renderer.Action(name.c_str());
        ASSERT_FALSE(a.IsNull()) << name;
        invoker.Invoke(a, answers.Expect());
    }
    ASSERT_TRUE(answers.WaitFor(queued.size(), std::chrono::seconds(20)));
    EXPECT_EQ(renderer.received(), queued);
    EXPECT_EQ(renderer.maxInFlight(), 1);
    std::vector<std::string> completed;
    for (const auto& a : answers.Snapshot()) {
        completed.push_back(a.name);
        EXPECT_EQ(a.result, NPT_SUCCESS) << a.name;
    }
    EXPECT_EQ(completed, queued);
}

TEST(ActionLanes, ASlowRendererDelaysNoOtherRenderer) {
    SlowRenderer slow("uuid-slow"), quick("uuid-quick");
    ASSERT_TRUE(slow.ready());
    ASSERT_TRUE(quick.ready());
    slow.SetDelay(std::chrono::seconds(3));
    PLT_ActionInvoker invoker;
    Answers slowAnswers, quickAnswers;
    for (int i = 0; i < 4; ++i) invoker.Invoke(slow.Action("GetPositionInfo"), slowAnswers.Expect());
    // The slow renderer holds its first request before the other is asked.
    for (int i = 0; i < 200 && slow.arrived() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(slow.arrived(), 1);
    invoker.Invoke(quick.Action("Play"), quickAnswers.Expect());

    ASSERT_TRUE(quickAnswers.WaitFor(1, std::chrono::seconds(20)));
    EXPECT_EQ(quickAnswers.Snapshot()[0].result, NPT_SUCCESS);
    // Answered while the slow renderer still holds its first request.
    EXPECT_TRUE(slowAnswers.Snapshot().empty());
    EXPECT_EQ(slow.arrived(), 1);
    slow.Release();
    ASSERT_TRUE(slowAnswers.WaitFor(4, std::chrono::seconds(20)));
    for (const auto& a : slowAnswers.Snapshot()) EXPECT_EQ(a.result, NPT_SUCCESS);
}

TEST(ActionLanes, ASilentRenderersLaneDrainsWithFailures) {
    SlowRenderer silent("uuid-silent");
    ASSERT_TRUE(silent.ready());
    silent.SetDelay(std::chrono::seconds(60));  // never answers within the test
    PLT_ActionInvoker::Limits limits;
    limits.actionTimeout = 700;
    limits.laneCapacity = 8;
    PLT_ActionInvoker invoker(limits);
    Answers answers;
    const int queued = 12;  // one under way, eight waiting, three beyond the lane's bound
    for (int i = 0; i < queued; ++i) invoker.Invoke(silent.Action(i % 2 ? "Play" : "Pause"), answers.Expect());

    // The three beyond the bound are refused at once, without being sent.
    ASSERT_TRUE(answers.WaitFor(3, std::chrono::seconds(5)));
    // The rest fail together once the exchange under way times out.
    ASSERT_TRUE(answers.WaitFor(queued, std::chrono::seconds(20)));
    for (const auto& a : answers.Snapshot()) EXPECT_EQ(a.result, NPT_ERROR_TIMEOUT) << a.name;
    EXPECT_EQ(silent.arrived(), 1);

    // The lane is open again afterwards: a renderer that answers again is served.
    silent.Release();
    Answers later;
    invoker.Invoke(silent.Action("Stop"), later.Expect());
    ASSERT_TRUE(later.WaitFor(1, std::chrono::seconds(20)));
    EXPECT_EQ(later.Snapshot()[0].result, NPT_SUCCESS);
}

} // namespace
