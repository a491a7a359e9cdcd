#pragma once
// The kit renderer's delegate: answers every action the kit hands over at
// once on the HTTP connection thread, sets the AVTransport state a push
// changes, and queues the matching call for the renderer's delegate on the
// main run loop.
//
// Threads: the handlers run on the kit's connection threads, several at
// once; setDelegate and forgetRenderer on the main thread. The queued steps
// share a small target record with the wrapper (not the wrapper itself), so
// a step that runs after the renderer went does nothing and touches nothing
// freed. The target's mutex is taken alone.
//
// A push without DIDL-Lite objects is given its kind from the URL's
// extension, else from the Content-Type of a HEAD (or a one-byte GET) of the
// URL, probed off the connection thread. Each controller (by its address)
// has its own chain of steps: its steps keep their order, those queued
// after one of its probed pushes wait until that probe has answered, and
// another controller's steps never wait for them. Probes run side by side,
// a few per controller; a newer push of a controller replaces its older
// pushes still being probed (they are dropped), and a probe gives up after
// its deadline. A push whose probe ends after a newer push (of any
// controller) reached the delegate is dropped: the newest push plays.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kit/NPT_HttpClient.h"
#include "platform/kit/PLT_MediaRenderer.h"
#include "server/LVMediaRendererDelegate.h"

class LVMediaRenderer;

class LVMediaRendererDelegate_Wrapper : public PLT_MediaRendererDelegate {
public:
    // `device` is the renderer device this wrapper answers for; it outlives
    // the wrapper. Steps go to `loop`.
    LVMediaRendererDelegate_Wrapper(PLT_DeviceData& device, lv::RunLoop& loop);
    ~LVMediaRendererDelegate_Wrapper() override;

    // The delegate (held weakly) and the renderer that owns this wrapper.
    void setDelegate(std::weak_ptr<LVMediaRendererDelegate> delegate, LVMediaRenderer* renderer);
    // The renderer is going: steps still queued do nothing.
    void forgetRenderer();

    NPT_Result OnGetCurrentConnectionInfo(PLT_ActionReference& action) override;
    NPT_Result OnNext(PLT_ActionReference& action) override;
    NPT_Result OnPause(PLT_ActionReference& action) override;
    NPT_Result OnPlay(PLT_ActionReference& action) override;
    NPT_Result OnPrevious(PLT_ActionReference& action) override;
    NPT_Result OnSeek(PLT_ActionReference& action) override;
    NPT_Result OnStop(PLT_ActionReference& action) override;
    NPT_Result OnSetAVTransportURI(PLT_ActionReference& action) override;
    NPT_Result OnSetPlayMode(PLT_ActionReference& action) override;
    NPT_Result OnSetVolume(PLT_ActionReference& action) override;
    NPT_Result OnSetVolumeDB(PLT_ActionReference& action) override;
    NPT_Result OnGetVolumeDBRange(PLT_ActionReference& action) override;
    NPT_Result OnSetMute(PLT_ActionReference& action) override;

    // What a push without metadata is, from its URL alone.
    enum class Kind { None, Photo, Video, Music };
    static Kind KindOfExtension(const std::string& url);
    static Kind KindOfContentType(const std::string& contentType);
    // The title of a push without metadata: the URL's last path component, decoded.
    static std::string TitleOfURL(const std::string& url);
    // The URLs a controller may have us fetch: http and https.
    static bool IsNetworkMediaURL(const std::string& url);

private:
    struct Target {
        std::mutex mutex;
        std::weak_ptr<LVMediaRendererDelegate> delegate;
        LVMediaRenderer* renderer = nullptr;
    };
    using Step = std::function<void(LVMediaRendererDelegate&)>;

    // One SetAVTransportURI: its steps go to the delegate, or are dropped, together.
    struct Push {
        std::uint64_t number = 0;  // pushes are numbered as they arrive
        bool dropped = false;
    };
    // A step in its controller's chain; one whose push is still being probed
    // holds back those behind it.
    struct Slot {
        bool ready = false;
        Step step;
        std::shared_ptr<Push> push;  // none for the steps of other actions
    };
    struct Probe {
        std::shared_ptr<Slot> slot;
        std::string uri;
        lv::Dictionary item;
        NPT_HttpClient* client = nullptr;  // while it runs, to abort
        bool cancelled = false;
    };
    struct Controller {
        std::deque<std::shared_ptr<Slot>> slots;
        std::deque<std::shared_ptr<Probe>> waiting;
        std::vector<std::shared_ptr<Probe>> running;
    };
    // Everything below is guarded by `mutex`, taken alone.
    struct Chains {
        std::mutex mutex;
        std::map<std::string, Controller> controllers;  // by the controller's address
        std::uint64_t pushes = 0;
        std::uint64_t delivered = 0;  // the newest push whose steps went to the loop
        bool closing = false;
    };

    // Logs the handler and queues `step`; the step finds the delegate when it runs.
    void Queue(PLT_ActionReference& action, const char* handler, Step step);
    // Queues `step` in the chain of `controller` without a log line.
    void Post(const std::string& controller, Step step, std::shared_ptr<Push> push = nullptr);
    // Posts the ready steps at the head of a controller's chain to the loop.
    static void Flush(Chains& chains, const std::string& controller, lv::RunLoop& loop,
                      const std::shared_ptr<Target>& target);
    // Queues the open step of a push without objects: at once when the URL's
    // extension tells its kind, else once a probe of the URL has answered.
    void QueueOpenByURL(const std::string& controller, const std::string& uri, const std::shared_ptr<Push>& push);
    // A new push of `controller`, numbered; its older pushes not delivered
    // yet are dropped and their probes stopped.
    std::shared_ptr<Push> NewPush(const std::string& controller);
    // Under the chains' lock: starts the waiting probes of `controller` its share allows.
    void StartProbes(const std::string& controller);
    void RunProbe(const std::string& controller, const std::shared_ptr<Probe>& probe);

    PLT_DeviceData& device_;
    lv::RunLoop& loop_;
    std::shared_ptr<Target> target_;
    std::shared_ptr<Chains> chains_ = std::make_shared<Chains>();
    lv::DispatchQueue probes_{"renderer.probe", lv::DispatchQueue::Kind::Concurrent, 16};
};
