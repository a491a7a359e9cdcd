#pragma once
// The application's UPnP AV control point: owns the kit control point (as
// its PLT_CtrlPointObject base), the media controller and the reporting
// wrapper. It runs the discovery searches, lists servers and renderers,
// selects them, browses the selected server into BrowseCollections and
// forwards every transport command to the selected renderer.
//
// Threads: used from the main thread. Kit threads add and remove devices
// and report answers meanwhile; the device lists are read under their maps'
// locks, the cached state is atomic. Browsing blocks the calling thread for
// up to 5 s a request, except the browses of getMediaCollectionFromAsync,
// which run one after another on a thread of the control point's and answer
// on the delegate loop; close waits for the one running. The delegate is
// held weakly and may be set from the main thread while kit threads read it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cast/CastRecords.h"
#include "cast/PLT_MediaCtrlPointDelegate.h"
#include "cast/PLT_MediaCtrlPointDelegate_Wrapper.h"
#include "cast/PLT_MicroMediaControllerObjc.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kit/PLT_UPnPObject.h"

class PLT_MediaCtrlPoint : public PLT_CtrlPointObject {
public:
    // init: a kit control point searching for "upnp:rootdevice", the
    // controller over it and the wrapper as the controller's delegate.
    // Delegate calls go to `delegate_loop` (the main run loop).
    explicit PLT_MediaCtrlPoint(lv::RunLoop& delegate_loop = lv::RunLoop::main());
    ~PLT_MediaCtrlPoint() override;

    // Detaches the controller from the kit (waiting for its callbacks in
    // flight), then deletes it and the wrapper. Idempotent; the destructor
    // calls it too.
    virtual void close();

    virtual void Discover();
    virtual void DiscoverOnce();
    virtual void IgnoreUUID(const std::string& uuid);

    virtual std::int64_t getMediaServerCount();
    virtual std::int64_t getMediaRenderCount();
    virtual lv::Array getMediaServerList();  // ServerInfo
    virtual lv::Array getMediaRenderList();  // RendererInfo
    virtual void HandleCmd_setms(std::int64_t index);
    virtual void HandleCmd_setmr(std::int64_t index);
    virtual bool hasMediaRenderer();
    virtual std::optional<std::string> getCurrentMediaRendererManufacturerName();

    virtual void HandleCmd_cd(const std::string& command);
    virtual void HandleCmd_cdup();
    virtual void HandleCmd_cdroot();
    virtual void HandleCmd_pwd();
    virtual lv::BrowseCollection getMediaCollection();
    virtual std::optional<lv::BrowseCollection> getMediaCollectionFrom(std::int64_t start, std::int64_t count);
    virtual lv::BrowseCollection getCurrentMediaCollection();
    // getMediaCollectionFrom (a `count` of 0: getMediaCollection, the whole
    // container, which is never nullopt) without waiting: the current
    // container and server are taken now, the browse runs on the control
    // point's own thread, and `done` runs later on the delegate loop with the
    // result, which also becomes the current collection. Nothing runs once
    // the control point is closed.
    using BrowseDone = std::function<void(std::optional<lv::BrowseCollection>)>;
    virtual void getMediaCollectionFromAsync(std::int64_t start, std::int64_t count, BrowseDone done);
    // Objects belong to the controller's last result: valid until its next browse.
    virtual PLT_MediaObject* getMediaInfoFromCurrentCollection(const NPT_String* object_id);
    virtual PLT_MediaObject* getMediaInfo(const std::string& object_id);

    virtual const char* HandleCmd_open(PLT_MediaObject* object);
    virtual void HandleCmd_play();
    virtual void HandleCmd_pause();
    virtual void HandleCmd_stop();
    virtual void HandleCmd_seek(const std::string& command);
    virtual void HandleCmd_set_volume(std::int64_t volume);
    virtual void HandleCmd_get_volume();
    virtual void HandleCmd_get_position();
    virtual void HandleCmd_get_state();
    virtual void HandleCmd_get_mediainfo();

    virtual int lastTransportState();
    virtual std::uint64_t currentTransportActions();
    virtual std::int64_t currentVolume();

    std::shared_ptr<PLT_MediaCtrlPointDelegate> getDelegate() const;
    virtual void setDelegate(std::weak_ptr<PLT_MediaCtrlPointDelegate> delegate);

    // Null after close.
    PLT_MicroMediaControllerObjc* getController() { return controller_.get(); }
    PLT_MediaCtrlPointDelegate_Wrapper* getWrapper() { return wrapper_.get(); }
    PLT_CtrlPoint* getKitCtrlPoint() { return m_CtrlPoint; }

private:
    lv::RunLoop& loop_;
    // Gone when the control point closes: answers still on their way drop.
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
    std::atomic<bool> closing_{false};
    std::unique_ptr<lv::DispatchQueue> browseQueue_;
    mutable std::mutex delegateMutex_;
    std::weak_ptr<PLT_MediaCtrlPointDelegate> delegate_;
    std::unique_ptr<PLT_MicroMediaControllerObjc> controller_;
    std::unique_ptr<PLT_MediaCtrlPointDelegate_Wrapper> wrapper_;
    PLT_CtrlPoint* m_CtrlPoint = nullptr;  // held by the base's reference
};
