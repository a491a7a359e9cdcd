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
// up to 5 s a request. The delegate is held weakly and may be set from the
// main thread while kit threads read it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cast/CastRecords.h"
#include "cast/PLT_MediaCtrlPointDelegate.h"
#include "cast/PLT_MediaCtrlPointDelegate_Wrapper.h"
#include "cast/PLT_MicroMediaControllerObjc.h"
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
    void close();

    void Discover();
    void DiscoverOnce();
    void IgnoreUUID(const std::string& uuid);

    std::int64_t getMediaServerCount();
    std::int64_t getMediaRenderCount();
    lv::Array getMediaServerList();  // ServerInfo
    lv::Array getMediaRenderList();  // RendererInfo
    void HandleCmd_setms(std::int64_t index);
    void HandleCmd_setmr(std::int64_t index);
    bool hasMediaRenderer();
    std::optional<std::string> getCurrentMediaRendererManufacturerName();

    void HandleCmd_cd(const std::string& command);
    void HandleCmd_cdup();
    void HandleCmd_cdroot();
    void HandleCmd_pwd();
    lv::BrowseCollection getMediaCollection();
    std::optional<lv::BrowseCollection> getMediaCollectionFrom(std::int64_t start, std::int64_t count);
    lv::BrowseCollection getCurrentMediaCollection();
    // Objects belong to the controller's last result: valid until its next browse.
    PLT_MediaObject* getMediaInfoFromCurrentCollection(const NPT_String* object_id);
    PLT_MediaObject* getMediaInfo(const std::string& object_id);

    const char* HandleCmd_open(PLT_MediaObject* object);
    void HandleCmd_play();
    void HandleCmd_pause();
    void HandleCmd_stop();
    void HandleCmd_seek(const std::string& command);
    void HandleCmd_set_volume(std::int64_t volume);
    void HandleCmd_get_volume();
    void HandleCmd_get_position();
    void HandleCmd_get_state();
    void HandleCmd_get_mediainfo();

    int lastTransportState();
    std::uint64_t currentTransportActions();
    std::int64_t currentVolume();

    std::shared_ptr<PLT_MediaCtrlPointDelegate> getDelegate() const;
    void setDelegate(std::weak_ptr<PLT_MediaCtrlPointDelegate> delegate);

    // Null after close.
    PLT_MicroMediaControllerObjc* getController() { return controller_.get(); }
    PLT_MediaCtrlPointDelegate_Wrapper* getWrapper() { return wrapper_.get(); }
    PLT_CtrlPoint* getKitCtrlPoint() { return m_CtrlPoint; }

private:
    mutable std::mutex delegateMutex_;
    std::weak_ptr<PLT_MediaCtrlPointDelegate> delegate_;
    std::unique_ptr<PLT_MicroMediaControllerObjc> controller_;
    std::unique_ptr<PLT_MediaCtrlPointDelegate_Wrapper> wrapper_;
    PLT_CtrlPoint* m_CtrlPoint = nullptr;  // held by the base's reference
};
