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
#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/RunLoop.h"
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

private:
    struct Target {
        std::mutex mutex;
        std::weak_ptr<LVMediaRendererDelegate> delegate;
        LVMediaRenderer* renderer = nullptr;
    };
    using Step = std::function<void(LVMediaRendererDelegate&)>;

    // Logs the handler and queues `step`; the step finds the delegate when it runs.
    void Queue(const char* handler, Step step);

    PLT_DeviceData& device_;
    lv::RunLoop& loop_;
    std::shared_ptr<Target> target_;
};
