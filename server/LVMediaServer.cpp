/*
 * Builds one media-connect device and the delegate that answers for it, then keeps both until
 * destruction. The constructor configures the device before wrapping it in the counted reference
 * handed to the base class. The push entry points share one path: copy the device's current port
 * into the delegate, then let the delegate build the object. Teardown runs the other way, device
 * before delegate.
 */
#include "server/LVMediaServer.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "server/DeviceIdentity.h"
#include "server/DocumentFileFacts.h"
#include "server/MediaObjectFields.h"
#include "shell/SettingsKeys.h"

namespace {
constexpr const char* kManufacturerURL = "https://www.orvanta.com/";
constexpr const char* kModelURL = "https://www.orvanta.com/lumivo/";
}

LVMediaServer::LVMediaServer(const char* file_root)
{
    std::string name = lv::Bundle::mainBundle().displayName() + ": " + lv::MediaObjectFields::deviceName();
    std::string uuid = lv::DeviceIdentity::uuid(lv::SettingsKey::MediaServerUUID);
    // The last argument lets the kit bind another port when kPort is taken, so 1314 is a
    // preference and the real port has to be asked for.
    _connect = new PLT_MediaConnect(name.c_str(), false, uuid.c_str(), kPort, true);
    _connect->SetByeByeFirst(false);
    _connect->m_Manufacturer = "Orvanta";
    _connect->m_ManufacturerURL = kManufacturerURL;
    _connect->m_ModelDescription = "Lumivo Media Server Device";
    _connect->m_ModelName = "Lumivo MediaServer";
    _connect->m_ModelURL = kModelURL;
    // A null root falls back to "$", the prefix the delegate's server paths start with.
    _delegate = std::make_unique<LVMediaServerDelegate>("/", file_root ? file_root : "$");
    _connect->SetDelegate(_delegate.get());
    // While the program shares its media, the documents' facts a browse will
    // ask for are indexed in the background, as a media server's scan does;
    // what an earlier run indexed is not read again, and the walk stops with
    // the server. Not sharing, only the program's own browses meet a folder,
    // and they read it then.
    if (lv::UserDefaults::standard().boolForKey(lv::SettingsKey::WorkAsServer))
        lv::DocumentFileFacts::shared().indexAhead(lv::Sandbox::documentsPath(), 1000);
    // The count starts here: wrapping the raw pointer in a second reference would delete the
    // device twice.
    PLT_DeviceHostReference device(_connect);
    setDevice(&device);
    _connect->SetIconVariant(1);
    serverName_ = _connect->GetFriendlyName().std();
    serverUUID_ = _connect->GetUUID().std();
}

LVMediaServer::~LVMediaServer()
{
    // The device holds only a bare pointer to the delegate, so it is detached before either goes
    // away.
    if (_connect) _connect->SetDelegate(nullptr);
    setDevice(nullptr);
    _connect = nullptr;
    _delegate.reset();
}

// Pushed resources name m_ServerPort, which stays 0 until the first call: with 1314 taken and 1320
// bound, they must say 1320.
void LVMediaServer::StorePort()
{
    _delegate->m_ServerPort.store(_connect->GetPort());
}

std::unique_ptr<PLT_MediaObject> LVMediaServer::GetAssetMediaObject(const lv::PHAsset& asset)
{
    StorePort();
    // A null from the builder passes through the conversion to the base type unchanged.
    return _delegate->BuildAssetMediaObject(asset);
}

std::unique_ptr<PLT_MediaObject> LVMediaServer::GetMusicMediaObject(const lv::MPMediaItem& song)
{
    StorePort();
    return _delegate->BuildMusicMediaObject(song);
}

std::unique_ptr<PLT_MediaObject> LVMediaServer::GetPlaylistMediaObject(const lv::MPMediaPlaylist& playlist)
{
    StorePort();
    return _delegate->BuildPlaylistMediaObject(playlist);
}

std::unique_ptr<PLT_MediaObject> LVMediaServer::GetFileMediaObject(const lv::Dictionary& castFileItem)
{
    StorePort();
    return _delegate->BuildFileMediaObject(castFileItem);
}

std::unique_ptr<PLT_MediaObject> LVMediaServer::GetOnlineMediaObject(const lv::Dictionary& webMediaItem)
{
    StorePort();
    return _delegate->BuildOnlineMediaObject(webMediaItem);
}

std::unique_ptr<PLT_MediaObject> LVMediaServer::GetProxyMediaObject(const lv::Dictionary& webMediaItem)
{
    StorePort();
    return _delegate->BuildProxyMediaObject(webMediaItem);
}

std::unique_ptr<PLT_MediaObject> LVMediaServer::GetHLSMediaObject(const lv::Dictionary& webMediaItem)
{
    // As in each entry point, the store comes first because the builder reads the port.
    StorePort();
    return _delegate->BuildHLSMediaObject(webMediaItem);
}
