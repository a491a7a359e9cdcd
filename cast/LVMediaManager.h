#pragma once
// The one door between the screens and the UPnP stack: owns the engine, the
// application's control point and the two devices this machine hosts (the
// built-in media server and renderer), keeps the selected server and
// renderer, turns a screen's request to cast an item into a media object of
// the built-in server followed by a SetAVTransportURI, and forwards
// transport commands and the cached transport state.
//
// Threads: main thread only, no lock. Callers that hear of devices on kit
// threads move to the main loop before they call in. Notifications are
// posted on the caller's (the main) thread; the delayed steps of
// OpenAndPlayMediaFile run on the main run loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cast/PLT_MediaCtrlPoint.h"
#include "platform/foundation/Dictionary.h"
#include "platform/kit/PLT_UPnPObject.h"
#include "platform/media/MPMediaItem.h"
#include "platform/media/PHAsset.h"
#include "server/LVMediaRenderer.h"
#include "server/LVMediaServer.h"
#include "shell/MediaTypeCode.h"

class LVMediaManager {
public:
    // What start creates; tests stand in an engine that opens no socket and
    // a control point that records what it is asked.
    struct Parts {
        std::function<std::unique_ptr<PLT_UPnPObject>()> engine;
        std::function<std::unique_ptr<PLT_MediaCtrlPoint>()> ctrlPoint;
    };

    // The instance, created on first use (nothing started).
    static LVMediaManager& shareInstance();
    // Stops and drops the instance, if any; the next shareInstance makes a new one.
    static void removeInstance();
    // For tests: the parts of every manager made from now on (empty: the real ones).
    static void setParts(Parts parts);

    LVMediaManager();
    ~LVMediaManager();
    LVMediaManager(const LVMediaManager&) = delete;
    LVMediaManager& operator=(const LVMediaManager&) = delete;

    // The selection. currentServer: a snapshot of the ServerInfo taken at
    // selection; currentRenderer: the RendererInfo with "manufacturer".
    const std::optional<lv::Dictionary>& currentServer() const { return currentServer_; }
    const std::optional<lv::Dictionary>& currentRenderer() const { return currentRenderer_; }
    std::int64_t currentRendererIndex() const { return currentRendererIndex_; }

    // Life of the stack.
    void start();
    void stop();
    bool isStarted() const;
    void DiscoverOnce();

    // The devices this machine hosts; they need a started engine.
    void addServer();
    void removeServer();
    bool serverAdded() const { return server_ != nullptr; }
    void addRenderer();
    void removeRenderer();
    bool rendererAdded() const { return renderer_ != nullptr; }
    void setRendererDelegate(std::weak_ptr<LVMediaRendererDelegate> delegate);
    // The renderer's delegate now; none without a renderer.
    std::shared_ptr<LVMediaRendererDelegate> rendererDelegate() const;
    void setRendererStateVariable(const std::string& name, const std::string& value);
    // The name of the built-in server, kept for the process once read: the
    // last server's name after it was removed, none before any server existed.
    std::optional<std::string> ourServerName();
    std::optional<std::string> ourServerUUID() const;
    LVMediaServer* getMediaServer() { return server_.get(); }
    LVMediaRenderer* getMediaRenderer() { return renderer_.get(); }

    // The control point (null before start and after stop) and its lists.
    void setCtrlPointDelegate(std::weak_ptr<PLT_MediaCtrlPointDelegate> delegate);
    PLT_MediaCtrlPoint* getMediaCtrlPoint() { return ctrlPoint_.get(); }
    lv::Array getMediaServerList();
    lv::Array getMediaRenderList();
    std::int64_t getMediaServerCount();
    std::int64_t getMediaRenderCount();
    lv::BrowseCollection getMediaCollection();
    void CMD_cd(const std::string& command);
    void CMD_cdup();
    void CMD_cdroot();

    // Selection; -1 selects none.
    void setMediaServer(std::int64_t index);
    bool isOurMediaServer();
    bool isOurMediaServerDetected();
    bool selectOurMediaServer();
    void prepareForSharingMediaType(lv::MediaTypeCode type);
    void setMediaRenderer(std::int64_t index);
    bool setDefaultRenderer();
    bool hasMediaRenderer();
    // A device of that friendly name left the network.
    void OnMediaServerRemoved(const std::string& name);
    void OnMediaRendererRemoved(const std::string& name);

    // Transport commands for the selected renderer; each returns at once.
    void playMedia();
    void pauseMedia();
    void stopMedia();
    void seekMedia(std::int64_t seconds);
    void setPosition(std::int64_t seconds) { seekMedia(seconds); }
    void setVolume(std::int64_t volume);
    void getVolume();
    void getPosition();
    void getState();
    void getMediaInfo();
    void getStates();
    // "seek HH:MM:SS" for a position in seconds.
    static std::string SeekCommand(std::int64_t seconds);

    // The cached state of the selected renderer (0 without a control point).
    int lastTransportState();
    std::uint64_t currentTransportActions();
    std::int64_t currentVolume();

    // Whether a Stop goes before a new item; SendStopIfNecessary sends it then.
    bool mustStopBeforePlay();
    bool SendStopIfNecessary();

    // Pushing items: a media object of the built-in server, then
    // SetAVTransportURI on the selected renderer. Nothing without a server,
    // or when the server makes no object of the record.
    void OpenMediaFile(const lv::Dictionary& castFileItem);
    // Stop when needed, the open 0.1 s later (at once without a Stop), Play
    // 0.5 s after the open and the state polls 1.5 s after it.
    void OpenAndPlayMediaFile(const lv::Dictionary& castFileItem);
    void OpenPlaylist(const lv::MPMediaPlaylist& playlist);
    void OpenMusic(const lv::MPMediaItem& song);
    void OpenAsset(const lv::PHAsset& asset);
    void OpenOnlineItem(const lv::Dictionary& webMediaItem);
    void OpenProxyItem(const lv::Dictionary& webMediaItem);
    void OpenHLSItem(const lv::Dictionary& webMediaItem);
    // The first resource URI of the file's media object; none when the server
    // makes no object or the object has no resource.
    std::optional<std::string> GetMediaFileURL(const lv::Dictionary& castFileItem);

private:
    void Open(std::unique_ptr<PLT_MediaObject> object);
    // Whether the control point still lists a device with the uuid of `entry`.
    static bool Lists(const lv::Array& list, const lv::Dictionary& entry);

    std::unique_ptr<PLT_UPnPObject> upnp_;
    std::unique_ptr<PLT_MediaCtrlPoint> ctrlPoint_;
    std::unique_ptr<LVMediaServer> server_;
    std::unique_ptr<LVMediaRenderer> renderer_;
    std::optional<lv::Dictionary> currentServer_;
    std::optional<lv::Dictionary> currentRenderer_;
    std::int64_t currentRendererIndex_ = 0;
};
