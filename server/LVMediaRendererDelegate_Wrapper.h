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
// URL on the wrapper's own probe queue. Steps keep their order: those
// queued after such a push wait until its probe has answered.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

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

    // The steps in the order they were queued; one whose push is still
    // being probed holds back those behind it.
    struct Slot {
        bool ready = false;
        Step step;
    };
    struct Chain {
        std::mutex mutex;
        std::deque<std::shared_ptr<Slot>> slots;
        NPT_HttpClient* probe = nullptr;  // the probe running now, to abort
        bool closing = false;
    };

    // Logs the handler and queues `step`; the step finds the delegate when it runs.
    void Queue(const char* handler, Step step);
    // Queues `step` without a log line (the handler logged itself).
    void Post(Step step);
    // Posts the ready steps at the head of the chain to the loop.
    static void Flush(Chain& chain, lv::RunLoop& loop, const std::shared_ptr<Target>& target);
    // Queues the open step of a push without objects: at once when the URL's
    // extension tells its kind, else once a probe of the URL has answered.
    void QueueOpenByURL(const std::string& uri);

    PLT_DeviceData& device_;
    lv::RunLoop& loop_;
    std::shared_ptr<Target> target_;
    std::shared_ptr<Chain> chain_ = std::make_shared<Chain>();
    lv::DispatchQueue probes_{"renderer.probe"};
};
