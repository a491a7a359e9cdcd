/*
 * Drives the UPnP engine, the application's control point and the two hosted devices, and tracks
 * which server and renderer are selected. start() builds the engine and control point and stop()
 * takes them down again, clearing the selection on the way. Selecting a device reads the control
 * point's list, tells the control point, keeps a copy of the entry and posts a change
 * notification. Casting an item has the built-in server make a media object, which Open() passes
 * to the control point. The selection fields are shared by these paths without a lock, so calls
 * belong on the main thread.
 */
#include "cast/LVMediaManager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/LVDataCenter.h"
#include "shell/NotificationNames.h"
#include "shell/SettingsKeys.h"

namespace {

constexpr const char* kTag = "LVMediaManager";

std::unique_ptr<LVMediaManager>& Instance() {
    static std::unique_ptr<LVMediaManager> instance;
    return instance;
}

// Kept apart from the manager so that one made after removeInstance() still gets the same parts.
// start() reads them when it creates an engine or control point; the constructor does not.
LVMediaManager::Parts& CurrentParts() {
    static LVMediaManager::Parts parts;
    return parts;
}

// The built-in server's name outlives the server and the manager.
std::optional<std::string>& KeptServerName() {
    static std::optional<std::string> name;
    return name;
}

void Post(const char* name, const lv::Value& object = lv::Value()) {
    lv::NotificationCenter::defaultCenter().postNotificationName(name, object);
}

// The sign is tested before the cast, since -1 as an unsigned number would be huge. With three
// entries 0, 1 and 2 pass while -1, the value for no selection, and 3 fail.
bool InList(std::int64_t index, const lv::Array& list) {
    return index >= 0 && static_cast<std::uint64_t>(index) < list.size();
}

} // namespace

LVMediaManager& LVMediaManager::shareInstance() {
    auto& instance = Instance();
    if (!instance) instance = std::make_unique<LVMediaManager>();
    return *instance;
}

void LVMediaManager::removeInstance() {
    auto& instance = Instance();
    if (!instance) return;
    // Stopping comes before the reset so that observers of the notifications stop() posts, should
    // they call shareInstance(), still get this manager rather than a new one.
    instance->stop();
    instance.reset();
}

void LVMediaManager::setParts(Parts parts) { CurrentParts() = std::move(parts); }

LVMediaManager::LVMediaManager() = default;

LVMediaManager::~LVMediaManager() {
    // Delayed steps of a cast still waiting must not reach a gone manager.
    lv::RunLoop::main().cancelTarget(this);
    // The engine was given raw pointers to the control point and the devices, so each is taken out
    // before its unique_ptr frees it. Unlike stop() this posts no change of the selection.
    if (ctrlPoint_) {
        ctrlPoint_->setDelegate({});
        ctrlPoint_->close();
        if (upnp_) upnp_->removeCtrlPoint(ctrlPoint_.get());
    }
    if (upnp_ && server_) upnp_->removeDevice(server_.get());
    if (upnp_ && renderer_) upnp_->removeDevice(renderer_.get());
    if (upnp_ && upnp_->isRunning()) upnp_->stop();
}

// ---- life of the stack

void LVMediaManager::start() {
    currentRendererIndex_ = 0;
    if (!upnp_) {
        upnp_ = CurrentParts().engine ? CurrentParts().engine() : std::make_unique<PLT_UPnPObject>();
        // The control point must see the devices this process hosts: our
        // server belongs in the server list (our renderer is hidden by uuid).
        upnp_->SetIgnoreLocalUUIDs(false);
    }
    if (!ctrlPoint_) {
        ctrlPoint_ = CurrentParts().ctrlPoint ? CurrentParts().ctrlPoint() : std::make_unique<PLT_MediaCtrlPoint>();
        upnp_->AddCtrlPoint(ctrlPoint_.get());
    }
    if (!upnp_->isRunning()) upnp_->start();
    ctrlPoint_->Discover();
    Post(lv::NotificationName::ServiceStart);
    lv::Log::info(kTag, "UPNP STARTED...");
}

void LVMediaManager::stop() {
    if (!upnp_) return;
    // Deselects while the control point still exists, so that HandleCmd_setmr(-1) reaches it. With
    // no renderer chosen this only sets the index to -1 and posts nothing.
    if (currentRendererIndex_ != -1) setMediaRenderer(-1);
    if (ctrlPoint_) {
        ctrlPoint_->setDelegate({});
        ctrlPoint_->close();
        upnp_->removeCtrlPoint(ctrlPoint_.get());
        ctrlPoint_.reset();
    }
    // The control point is gone by now, so its list reads as empty and no command goes out; the
    // call just clears currentServer_ and posts the change with a null value.
    setMediaServer(-1);
    removeServer();
    removeRenderer();
    if (upnp_->isRunning()) {
        upnp_->stop();
        upnp_.reset();
    }
    currentRendererIndex_ = 0;
    lv::Log::info(kTag, "UPNP STOPPED...");
}

bool LVMediaManager::isStarted() const { return upnp_ && upnp_->isRunning(); }

void LVMediaManager::DiscoverOnce() {
    if (ctrlPoint_) ctrlPoint_->DiscoverOnce();
}

// ---- built-in devices

void LVMediaManager::addServer() {
    if (!upnp_ || server_) return;
    server_ = std::make_unique<LVMediaServer>("$");
    upnp_->addDevice(server_.get());
}

void LVMediaManager::removeServer() {
    if (!upnp_ || !server_) return;
    upnp_->removeDevice(server_.get());
    server_.reset();
}

void LVMediaManager::addRenderer() {
    if (!upnp_ || renderer_) return;
    renderer_ = std::make_unique<LVMediaRenderer>();
    // The control point learns the uuid before the device joins the engine; the other way round
    // the renderer could turn up in the renderer list for a moment.
    if (ctrlPoint_) ctrlPoint_->IgnoreUUID(renderer_->serverUUID());
    upnp_->addDevice(renderer_.get());
}

void LVMediaManager::removeRenderer() {
    if (!upnp_ || !renderer_) return;
    upnp_->removeDevice(renderer_.get());
    renderer_->setDelegate({});
    renderer_.reset();
}

void LVMediaManager::setRendererDelegate(std::weak_ptr<LVMediaRendererDelegate> delegate) {
    if (renderer_) renderer_->setDelegate(std::move(delegate));
}

std::shared_ptr<LVMediaRendererDelegate> LVMediaManager::rendererDelegate() const {
    return renderer_ ? renderer_->delegate() : nullptr;
}

void LVMediaManager::setRendererStateVariable(const std::string& name, const std::string& value) {
    if (renderer_) renderer_->setStateVariable(name, value);
}

std::optional<std::string> LVMediaManager::ourServerName() {
    // Refreshed on each call while a server exists. Nothing else fills the kept name, so a server
    // that comes and goes without this being called leaves none behind.
    if (server_) KeptServerName() = server_->serverName();
    return KeptServerName();
}

std::optional<std::string> LVMediaManager::ourServerUUID() const {
    if (!server_) return std::nullopt;
    return server_->serverUUID();
}

// ---- control point access

void LVMediaManager::setCtrlPointDelegate(std::weak_ptr<PLT_MediaCtrlPointDelegate> delegate) {
    if (ctrlPoint_) ctrlPoint_->setDelegate(std::move(delegate));
}

lv::Array LVMediaManager::getMediaServerList() { return ctrlPoint_ ? ctrlPoint_->getMediaServerList() : lv::Array(); }
lv::Array LVMediaManager::getMediaRenderList() { return ctrlPoint_ ? ctrlPoint_->getMediaRenderList() : lv::Array(); }
std::int64_t LVMediaManager::getMediaServerCount() { return ctrlPoint_ ? ctrlPoint_->getMediaServerCount() : 0; }
std::int64_t LVMediaManager::getMediaRenderCount() { return ctrlPoint_ ? ctrlPoint_->getMediaRenderCount() : 0; }

lv::BrowseCollection LVMediaManager::getMediaCollection() {
    return ctrlPoint_ ? ctrlPoint_->getMediaCollection() : lv::BrowseCollection();
}

void LVMediaManager::CMD_cd(const std::string& command) {
    if (!ctrlPoint_) return;
    ctrlPoint_->HandleCmd_cd(command);
    ctrlPoint_->HandleCmd_pwd();
}

void LVMediaManager::CMD_cdup() {
    if (!ctrlPoint_) return;
    ctrlPoint_->HandleCmd_cdup();
    ctrlPoint_->HandleCmd_pwd();
}

void LVMediaManager::CMD_cdroot() {
    if (!ctrlPoint_) return;
    ctrlPoint_->HandleCmd_cdroot();
    ctrlPoint_->HandleCmd_pwd();
}

// ---- selection

bool LVMediaManager::Lists(const lv::Array& list, const lv::Dictionary& entry) {
    const std::string& uuid = entry.stringForKey("uuid");
    return std::any_of(list.begin(), list.end(), [&](const lv::Value& v) { return v["uuid"].asString() == uuid; });
}

void LVMediaManager::setMediaServer(std::int64_t index) {
    lv::Array list = getMediaServerList();
    // An index outside the list keeps the control point's selection too, so
    // that it never browses another server than the one shown as selected.
    if (ctrlPoint_ && (index == -1 || InList(index, list))) {
        ctrlPoint_->HandleCmd_setms(index);
        ctrlPoint_->HandleCmd_pwd();
    }
    if (index == -1) currentServer_.reset();
    else if (InList(index, list)) currentServer_ = list[static_cast<std::size_t>(index)].asDictionary();
    // Posted for an index outside the list too: with two servers and index 5 the selection stays
    // and observers get the name of the server still selected. A null value means none is.
    Post(lv::NotificationName::mediaServerChanged,
         currentServer_ ? lv::Value(currentServer_->stringForKey("name")) : lv::Value());
}

bool LVMediaManager::isOurMediaServer() {
    // Goes by the uuid of the living server, so it turns false once the server is removed,
    // although ourServerName() goes on giving its name.
    std::optional<std::string> uuid = ourServerUUID();
    return currentServer_ && uuid && currentServer_->stringForKey("uuid") == *uuid;
}

bool LVMediaManager::isOurMediaServerDetected() {
    std::optional<std::string> name = ourServerName();
    if (!name) return false;
    lv::Array list = getMediaServerList();
    return std::any_of(list.begin(), list.end(), [&](const lv::Value& v) { return v["name"].asString() == *name; });
}

bool LVMediaManager::selectOurMediaServer() {
    std::optional<std::string> name = ourServerName();
    if (!name) return false;
    lv::Array list = getMediaServerList();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i]["name"].asString() == *name) {
            setMediaServer(static_cast<std::int64_t>(i));
            return true;
        }
    }
    return false;
}

void LVMediaManager::prepareForSharingMediaType(lv::MediaTypeCode type) {
    lv::LVDataCenter& centre = lv::LVDataCenter::sharedInstance();
    centre.setCurrentMediaType(type);
    if (!lv::UserDefaults::standard().boolForKey(lv::SettingsKey::WorkAsServer)) centre.setSharingMediaType(type);
    if (isOurMediaServer()) CMD_cdroot();
    else selectOurMediaServer();
    switch (type) {
    case lv::MediaType::Photo:
    case lv::MediaType::Video:
    case lv::MediaType::Asset: CMD_cd("cd 0/Photos"); break;
    case lv::MediaType::Music:
        CMD_cd("cd 0/Music");
        CMD_cd("cd 0/Music/All Music");
        break;
    case lv::MediaType::Files: CMD_cd("cd 0/Files"); break;
    case lv::MediaType::Playlist:
        CMD_cd("cd 0/Music");
        CMD_cd("cd 0/Music/Playlists");
        break;
    default: break;
    }
}

void LVMediaManager::setMediaRenderer(std::int64_t index) {
    // Nothing to deselect: only the index is noted, with no command and no notification. This is
    // how stop() passes quietly when no renderer was chosen.
    if (index < 0 && !currentRenderer_) {
        currentRendererIndex_ = index;
        return;
    }
    lv::Array list = getMediaRenderList();
    bool inList = InList(index, list);
    // Only -1 or an entry of the list changes what the control point has
    // selected: the panel must never show a renderer the commands do not reach.
    if (ctrlPoint_ && (index == -1 || inList)) ctrlPoint_->HandleCmd_setmr(index);
    // The keys tell observers what happened: a first selection carries only newRenderer, a
    // deselection only oldRenderer, a switch both.
    lv::Dictionary change;
    if (currentRenderer_) change.set("oldRenderer", *currentRenderer_);
    currentRendererIndex_ = index;
    if (index == -1) {
        currentRenderer_.reset();
    } else {
        if (inList) {
            lv::Dictionary entry = list[static_cast<std::size_t>(index)].asDictionary();
            // Asks the control point about its current renderer, so it relies on HandleCmd_setmr
            // above having run for this index.
            std::optional<std::string> manufacturer =
                ctrlPoint_ ? ctrlPoint_->getCurrentMediaRendererManufacturerName() : std::nullopt;
            if (manufacturer) entry.set("manufacturer", *manufacturer);
            lv::UserDefaults& defaults = lv::UserDefaults::standard();
            // Remembered by name for setDefaultRenderer() in a later run, as an index means
            // nothing once the list is built anew.
            defaults.setObject(lv::Value(entry.stringForKey("name")), lv::SettingsKey::lastRendererName);
            defaults.synchronize();
            currentRenderer_ = std::move(entry);
        }
        // Nothing cached for this renderer yet: ask for its state and volume too.
        if (lastTransportState() == 0 && currentVolume() == 0) {
            getState();
            getVolume();
        }
        getPosition();
        getMediaInfo();
    }
    if (currentRenderer_) change.set("newRenderer", *currentRenderer_);
    Post(lv::NotificationName::RendererChanged, lv::Value(std::move(change)));
}

// Keeps a renderer already selected, else takes the remembered one, else the first. With three
// renderers listed and the third remembered, index 2 is selected; with a remembered name that is
// not listed, index 0. False comes back only for an empty list.
bool LVMediaManager::setDefaultRenderer() {
    if (hasMediaRenderer()) return true;
    lv::Array list = getMediaRenderList();
    if (list.empty()) return false;
    std::string last = lv::UserDefaults::standard().stringForKey(lv::SettingsKey::lastRendererName);
    std::int64_t index = 0;
    if (!last.empty()) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i]["name"].asString() == last) {
                index = static_cast<std::int64_t>(i);
                break;
            }
        }
    }
    setMediaRenderer(index);
    return true;
}

bool LVMediaManager::hasMediaRenderer() { return ctrlPoint_ && ctrlPoint_->hasMediaRenderer(); }

void LVMediaManager::OnMediaServerRemoved(const std::string& name) {
    // Two devices may share a friendly name: only the selected one leaving counts.
    if (currentServer_ && currentServer_->stringForKey("name") == name &&
        !Lists(getMediaServerList(), *currentServer_))
        setMediaServer(-1);
}

void LVMediaManager::OnMediaRendererRemoved(const std::string& name) {
    if (currentRenderer_ && currentRenderer_->stringForKey("name") == name &&
        !Lists(getMediaRenderList(), *currentRenderer_)) {
        setMediaRenderer(-1);
        currentRendererIndex_ = 0;
    }
}

// ---- transport

void LVMediaManager::playMedia() { if (ctrlPoint_) ctrlPoint_->HandleCmd_play(); }
void LVMediaManager::pauseMedia() { if (ctrlPoint_) ctrlPoint_->HandleCmd_pause(); }
void LVMediaManager::stopMedia() { if (ctrlPoint_) ctrlPoint_->HandleCmd_stop(); }
void LVMediaManager::seekMedia(std::int64_t seconds) { if (ctrlPoint_) ctrlPoint_->HandleCmd_seek(SeekCommand(seconds)); }
void LVMediaManager::setVolume(std::int64_t volume) { if (ctrlPoint_) ctrlPoint_->HandleCmd_set_volume(volume); }
void LVMediaManager::getVolume() { if (ctrlPoint_) ctrlPoint_->HandleCmd_get_volume(); }
void LVMediaManager::getPosition() { if (ctrlPoint_) ctrlPoint_->HandleCmd_get_position(); }
void LVMediaManager::getState() { if (ctrlPoint_) ctrlPoint_->HandleCmd_get_state(); }
void LVMediaManager::getMediaInfo() { if (ctrlPoint_) ctrlPoint_->HandleCmd_get_mediainfo(); }

void LVMediaManager::getStates() {
    getState();
    getVolume();
    getPosition();
}

// Whole hours, then the minutes and seconds left over: 3725 gives 1, 62 % 60 = 2 and 5, so "seek
// 01:02:05". Hours are not wrapped at a day and %02 is a minimum width, so 360000 gives "seek
// 100:00:00".
std::string LVMediaManager::SeekCommand(std::int64_t seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "seek %02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>((seconds / 60) % 60), static_cast<long long>(seconds % 60));
    return text;
}

int LVMediaManager::lastTransportState() { return ctrlPoint_ ? ctrlPoint_->lastTransportState() : 0; }
std::uint64_t LVMediaManager::currentTransportActions() { return ctrlPoint_ ? ctrlPoint_->currentTransportActions() : 0; }
std::int64_t LVMediaManager::currentVolume() { return ctrlPoint_ ? ctrlPoint_->currentVolume() : 0; }

// The setting decides first: when it is off, no Stop is wanted for any renderer. When on, an
// unknown renderer gets the Stop, and a known one gets it unless its name holds one of the brands
// below.
bool LVMediaManager::mustStopBeforePlay() {
    if (!lv::UserDefaults::standard().boolForKey(lv::SettingsKey::StopBeforePlay)) return false;
    if (!currentRenderer_) return true;
    std::string name = currentRenderer_->stringForKey("name");
    // The brands are in lower case and find is case-sensitive, so the name is lowered first. The
    // unsigned char matters because tolower is undefined for negative values, which bytes of a
    // UTF-8 name can be.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // These renderers take a new item while playing and mishandle a Stop first.
    for (const char* brand : {"windows", "samsung", "kodi"})
        if (name.find(brand) != std::string::npos) return false;
    return true;
}

bool LVMediaManager::SendStopIfNecessary() {
    bool stop = mustStopBeforePlay();
    if (stop) stopMedia();
    return stop;
}

// ---- pushing items

void LVMediaManager::Open(std::unique_ptr<PLT_MediaObject> object) {
    // The object lives only until this returns, so the control point gets a pointer that is good
    // for the length of the call. A null object, the server's sign that it could make none, ends
    // here.
    if (object && ctrlPoint_) ctrlPoint_->HandleCmd_open(object.get());
}

void LVMediaManager::OpenMediaFile(const lv::Dictionary& item) {
    if (server_) Open(server_->GetFileMediaObject(item));
}

void LVMediaManager::OpenAndPlayMediaFile(const lv::Dictionary& item) {
    bool stopped = SendStopIfNecessary();
    lv::RunLoop& loop = lv::RunLoop::main();
    // The item is copied because the caller's dictionary may be gone by then. Passing `this` as
    // the target lets the destructor cancel these steps; the nested ones need it as well.
    loop.schedule(lv::seconds(stopped ? 0.1 : 0.0), [this, item, &loop] {
        OpenMediaFile(item);
        loop.schedule(lv::seconds(0.5), [this] { playMedia(); }, this);
        loop.schedule(lv::seconds(1.5), [this] { getStates(); }, this);
    }, this);
}

void LVMediaManager::OpenPlaylist(const lv::MPMediaPlaylist& playlist) {
    if (server_) Open(server_->GetPlaylistMediaObject(playlist));
}

void LVMediaManager::OpenMusic(const lv::MPMediaItem& song) {
    if (server_) Open(server_->GetMusicMediaObject(song));
}

void LVMediaManager::OpenAsset(const lv::PHAsset& asset) {
    if (server_) Open(server_->GetAssetMediaObject(asset));
}

void LVMediaManager::OpenOnlineItem(const lv::Dictionary& item) {
    if (server_) Open(server_->GetOnlineMediaObject(item));
}

void LVMediaManager::OpenProxyItem(const lv::Dictionary& item) {
    if (server_) Open(server_->GetProxyMediaObject(item));
}

void LVMediaManager::OpenHLSItem(const lv::Dictionary& item) {
    if (server_) Open(server_->GetHLSMediaObject(item));
}

std::optional<std::string> LVMediaManager::GetMediaFileURL(const lv::Dictionary& item) {
    if (!server_) return std::nullopt;
    // Builds the same object as OpenMediaFile() but pushes nothing; the object is freed on return,
    // so the URI is handed out as a copy.
    std::unique_ptr<PLT_MediaObject> object = server_->GetFileMediaObject(item);
    if (!object || object->m_Resources.empty()) return std::nullopt;
    return object->m_Resources.front().m_Uri;
}
