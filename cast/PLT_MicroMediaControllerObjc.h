#pragma once
// The kit-side half of the application's control point: the map of usable
// renderers, the selected media server and renderer, the directory stack of
// the selected server and the last browse result; it browses synchronously,
// sends the transport commands to the selected renderer and hands device
// arrivals, answers and renderer events to its delegate.
//
// Threads: the operations below run on the caller's thread (the main
// thread); the directory stack and the last result are used from that
// thread only. Kit callbacks (devices, answers, events) arrive on the kit
// control point's listener loop, which may be another thread. Locks: the
// current-device mutex may be held while a map lock is taken, never the
// other way round. Detach waits for every kit
// callback in flight; after it the delegate hears nothing more.
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "cast/PLT_MediaCtrlPointDelegateObjc.h"
#include "platform/kit/NPT_Lock.h"
#include "platform/kit/PLT_MediaController.h"
#include "platform/kit/PLT_SyncMediaBrowser.h"

class PLT_MicroMediaControllerObjc : public PLT_SyncMediaBrowser,
                                     public PLT_MediaController,
                                     public PLT_MediaControllerDelegate {
public:
    static constexpr const char* kBrowseFilter =
        "dc:date,upnp:genre,res,res@duration,res@size,res@resolution,upnp:albumArtURI,upnp:originalTrackNumber,"
        "upnp:album,upnp:artist,upnp:author,searchable,childCount";
    static constexpr const char* kRegistrarType = "urn:microsoft.com:service:X_MS_MediaReceiverRegistrar:1";

    explicit PLT_MicroMediaControllerObjc(PLT_CtrlPointReference& ctrl_point);
    ~PLT_MicroMediaControllerObjc() override;

    // Not owned; null for none. Set before the control point runs.
    void SetDelegateObjc(PLT_MediaCtrlPointDelegateObjc* delegate);
    // Stops every kit callback, waiting for those in flight, and forgets the
    // delegate. Called before the delegate is deleted; idempotent.
    void Detach();

    void GetCurMediaServer(PLT_DeviceDataReference& server);
    void GetCurMediaRenderer(PLT_DeviceDataReference& renderer);
    bool HasCurMediaRenderer();

    void HandleCmd_setms(int index);
    void HandleCmd_setmr(int index);
    void HandleCmd_cd(const char* command);
    void HandleCmd_cdup();
    void HandleCmd_cdroot();
    void HandleCmd_pwd();
    // The stack from the root "0" up to the current container.
    const std::vector<std::string>& GetDirStack() const { return m_DirStack; }

    // Browses `object_id` (null: the current container) of the selected
    // server into the last result. -1 without a selected server.
    NPT_Result DoBrowse(const char* object_id, bool metadata = false);
    NPT_Result DoBrowseEx(const char* object_id, bool metadata, NPT_Int32 start, NPT_Cardinal count);
    PLT_MediaObjectListReference GetLastResults() const { return m_LastResults; }
    // A result browsed elsewhere (off the main thread) becomes the last one.
    void SetLastResults(PLT_MediaObjectListReference results) { m_LastResults = results; }

    NPT_Lock<PLT_DeviceMap>& GetRendererMap() { return m_RendererMap; }

    // Transport commands to the selected renderer; none is sent without one.
    const char* HandleCmd_open(PLT_MediaObject* object);
    void HandleCmd_play();
    void HandleCmd_pause();
    void HandleCmd_stop();
    void HandleCmd_seek(const char* command);
    void HandleCmd_set_volume(NPT_Int32 volume);
    void HandleCmd_get_volume();
    void HandleCmd_get_position();
    void HandleCmd_get_state();
    void HandleCmd_get_mediainfo();

    // The Seek unit and target of a "seek <target>" command; false when the
    // command has no target part.
    static bool ParseSeek(const char* command, NPT_String& unit, NPT_String& target);
    // The text after the command word of "cd <id>", blanks of the id kept.
    static std::string ParseCd(const char* command);

    // Kit callbacks.
    bool OnMSAdded(PLT_DeviceDataReference& device) override;
    void OnMSRemoved(PLT_DeviceDataReference& device) override;
    bool OnMRAdded(PLT_DeviceDataReference& device) override;
    void OnMRRemoved(PLT_DeviceDataReference& device) override;
    void OnMRStateVariablesChanged(PLT_Service* service, NPT_List<PLT_StateVariable*>* vars) override;
    void OnGetCurrentTransportActionsResult(NPT_Result result, PLT_DeviceDataReference& device,
                                            PLT_StringList* actions, void* userdata) override;
    void OnGetMediaInfoResult(NPT_Result result, PLT_DeviceDataReference& device, PLT_MediaInfo* info,
                              void* userdata) override;
    void OnGetPositionInfoResult(NPT_Result result, PLT_DeviceDataReference& device, PLT_PositionInfo* info,
                                 void* userdata) override;
    void OnGetTransportInfoResult(NPT_Result result, PLT_DeviceDataReference& device, PLT_TransportInfo* info,
                                  void* userdata) override;
    void OnPlayResult(NPT_Result result, PLT_DeviceDataReference& device, void* userdata) override;
    void OnSetAVTransportURIResult(NPT_Result result, PLT_DeviceDataReference& device, void* userdata) override;
    void OnGetVolumeResult(NPT_Result result, PLT_DeviceDataReference& device, const char* channel,
                           NPT_UInt32 volume, void* userdata) override;

private:
    // Holds the delegate for one forward; null when detached.
    class Forward {
    public:
        explicit Forward(PLT_MicroMediaControllerObjc& owner) : lock_(owner.delegateMutex_), delegate_(owner.m_DelegateObjc) {}
        PLT_MediaCtrlPointDelegateObjc* operator->() const { return delegate_; }
        explicit operator bool() const { return delegate_ != nullptr; }

    private:
        std::shared_lock<std::shared_mutex> lock_;
        PLT_MediaCtrlPointDelegateObjc* delegate_;
    };

    void PopToRoot();
    // Runs `send` with the selected renderer; nothing without one.
    template <class F>
    void ToCurRenderer(F send) {
        PLT_DeviceDataReference renderer;
        GetCurMediaRenderer(renderer);
        if (!renderer.IsNull()) send(renderer);
    }
    PLT_DeviceDataReference ChooseDevice(NPT_Lock<PLT_DeviceMap>& map, int index);
    bool IsCurrentRenderer(const PLT_DeviceData* device);
    void SendRegistrarAction(PLT_DeviceDataReference& device, const char* name);

    NPT_Lock<PLT_DeviceMap> m_RendererMap;
    PLT_DeviceDataReference m_CurServer;
    std::mutex m_CurServerLock;
    PLT_DeviceDataReference m_CurRenderer;
    std::mutex m_CurRendererLock;
    PLT_MediaObjectListReference m_LastResults;
    std::vector<std::string> m_DirStack;
    PLT_MediaCtrlPointDelegateObjc* m_DelegateObjc = nullptr;
    std::shared_mutex delegateMutex_;  // shared by forwards in flight, exclusive to change m_DelegateObjc
    PLT_CtrlPointReference ctrlPoint_;
};
