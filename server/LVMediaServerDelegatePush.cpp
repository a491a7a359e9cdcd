// The media objects the control point pushes to a renderer: one item with one
// resource for the first device address and its own DIDL-Lite text.
#include "server/LVMediaServerDelegate.h"

#include "library/LVAssetHelper.h"
#include "library/LVMusicHelper.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_UPnPMessageHelper.h"
#include "server/MediaObjectFields.h"
#include "server/ServerPath.h"

using lv::MediaObjectFields;
using lv::ServerPath;

namespace {

// The object's id and parent by the tree's rules.
void placeAt(PLT_MediaObject& object, const std::string& path) {
    object.m_ObjectID = ServerPath::objectId(path);
    object.m_ParentID = ServerPath::parentId(path);
}

// An empty optional leaves m_Duration as the resource's own default, so an unknown length is not
// written as zero seconds.
PLT_MediaItemResource resourceWithDuration(std::optional<std::uint32_t> seconds) {
    PLT_MediaItemResource res;
    if (seconds) res.m_Duration = *seconds;
    return res;
}

} // namespace

// The text is a snapshot of the object as it stands, so the builders call this as their last step.
// A field changed afterwards would not show in m_Didl until this runs again.
void LVMediaServerDelegate::KeepDidl(PLT_MediaItem& object)
{
    object.m_Didl = PLT_Didl::BuildDidl(object);
}

// `res` comes in with what the caller already knows, such as duration or size, and becomes the one
// resource AddResources then works on. With no address the object keeps the resources it had, and
// the builder still returns it.
void LVMediaServerDelegate::AddPushResource(PLT_MediaItem& object, const std::string& relative_path,
                                            PLT_MediaItemResource res, bool album_art)
{
    NPT_List<NPT_IpAddress> addresses = ServerPath::pushAddresses();
    if (addresses.IsEmpty()) return;  // nothing a renderer could reach
    // Replaces any earlier resources with exactly one, and has to come before AddResources so that
    // the caller's values are in place when it runs.
    object.m_Resources.assign(1, std::move(res));
    AddResources(object, addresses, m_ServerPort.load(), NPT_String(relative_path), nullptr, false, album_art);
}

// Null means the dictionary has no `svrPath` or the kit finds no valid protocol info for it. A
// missing duration or device address does not stop the build.
LVMediaServerDelegate::ItemPtr LVMediaServerDelegate::BuildFileMediaObject(const lv::Dictionary& item)
{
    const std::string& path = item.stringForKey("svrPath");
    if (path.empty()) return nullptr;
    // Serves here only as a test of whether the type is known; the value itself is not passed on.
    auto info = PLT_ProtocolInfo::GetProtocolInfo(path, true, nullptr);
    if (!info.IsValid()) return nullptr;

    auto object = std::make_unique<PLT_MediaItem>();
    object->m_Title = ServerPath::withoutExtension(ServerPath::lastComponent(path));
    object->m_ObjectClass = PLT_MediaObject::GetUPnPClass(path, nullptr);
    std::optional<std::uint32_t> duration;
    if (item.contains("duration")) duration = MediaObjectFields::wholeSeconds(item.doubleForKey("duration"));
    AddPushResource(*object, ServerPath::relativePath(path), resourceWithDuration(duration), true);
    // Drawings of the paint view carry the moment they are cast.
    auto paint = path.find("Paint/");
    // The match must lie past the start of the path: "$/Files/Paint/a.png" matches at 8 and gets a
    // date, while "Paint/a.png" matches at 0 and does not.
    if (paint != std::string::npos && paint > 0) object->m_Date = MediaObjectFields::didlDateNow();
    object->m_Creator = MediaObjectFields::deviceName();
    placeAt(*object, path);
    KeepDidl(*object);
    return object;
}

// A song needs a title and a server id, or there is no object. Artist, album, genre and the other
// tags are optional, and empty ones are skipped so that no blank entries reach the DIDL text.
LVMediaServerDelegate::ItemPtr LVMediaServerDelegate::BuildMusicMediaObject(const lv::MPMediaItem& song)
{
    if (!song || song.title().empty()) return nullptr;
    std::string serverID = lv::LVMusicHelper::serverIDForMusic(song);
    if (serverID.empty()) return nullptr;
    std::string path = "$/Music/" + serverID;
    auto object = MediaObjectFields::newItem(song.title(), path, nullptr);
    if (!object) return nullptr;
    PLT_MediaItemResource res = resourceWithDuration(MediaObjectFields::wholeSeconds(song.playbackDuration()));
    // What a renderer will receive, so it neither stops early nor waits for
    // bytes that never come.
    res.m_Size = MediaObjectFields::songSize(song, false);
    // `res` is moved away here, so its duration and size must be set before this call.
    AddPushResource(*object, ServerPath::songRelativePath(serverID), std::move(res), true);
    if (auto released = song.releaseDate()) object->m_Date = MediaObjectFields::didlDate(*released);

    using F = MediaObjectFields;
    if (!song.artist().empty()) {
        object->m_Creator = song.artist();
        F::addPerson(*object, song.artist(), "Performer", F::Artists | F::Actors | F::Authors);
    }
    // Unlike the artist above, the album artist is only added as a person and does not touch
    // m_Creator.
    if (!song.albumArtist().empty())
        F::addPerson(*object, song.albumArtist(), "AlbumArtist", F::Artists | F::Actors | F::Authors);
    if (!song.composer().empty()) F::addPerson(*object, song.composer(), "Composer", F::Actors | F::Authors);
    if (!song.albumTitle().empty()) object->m_Album = song.albumTitle();
    if (!song.genre().empty()) object->m_Genres.push_back(song.genre());
    // Parent and object id are written out under "0/Music" instead of going through placeAt; both
    // must be set before KeepDidl puts them into the text.
    object->m_ParentID = "0/Music";
    object->m_ObjectID = "0/Music/" + serverID;
    KeepDidl(*object);
    return object;
}

LVMediaServerDelegate::ItemPtr LVMediaServerDelegate::BuildPlaylistMediaObject(const lv::MPMediaPlaylist& playlist)
{
    if (!playlist || playlist.name().empty()) return nullptr;
    // A playlist has a name but no file extension to go by, so its protocol info is looked up by
    // MIME type.
    auto info = PLT_ProtocolInfo::GetProtocolInfoFromMimeType("audio/x-mpegurl", true, nullptr);
    if (!info.IsValid()) return nullptr;

    auto object = std::make_unique<PLT_MediaItem>();
    object->m_Title = playlist.name();
    NPT_List<NPT_IpAddress> addresses;
    // The resource is built here directly, without AddPushResource, from the first address in the
    // list. If the lookup fails or the list is empty, the item is still returned, just without a
    // resource.
    if (NPT_SUCCEEDED(PLT_UPnPMessageHelper::GetIPAddresses(addresses))) {
        object->m_ObjectClass = "object.item.audioItem.musicTrack";
        if (!addresses.IsEmpty()) {
            PLT_MediaItemResource res;
            res.m_ProtocolInfo = info;
            res.m_Uri = ServerPath::resourceUri(*this, *addresses.begin(), m_ServerPort.load(),
                                                ServerPath::playlistRelativePath(playlist.persistentID()));
            object->m_Resources.push_back(std::move(res));
        }
    }
    std::string device = MediaObjectFields::deviceName();
    object->m_Creator = MediaObjectFields::playlistCreator();
    using F = MediaObjectFields;
    F::addPerson(*object, device, "Performer", F::Artists | F::Actors | F::Authors);
    object->m_ParentID = "0/Music/Playlists";
    object->m_ObjectID = ServerPath::playlistObjectId("0/Music/Playlists", playlist.persistentID());
    KeepDidl(*object);
    return object;
}

LVMediaServerDelegate::ItemPtr LVMediaServerDelegate::BuildAssetMediaObject(const lv::PHAsset& asset)
{
    if (!asset) return nullptr;
    bool video = asset.mediaType() == lv::PHAssetMediaType::Video;
    // Only videos go under "$/Videos/"; every other media type is placed under "$/Photos/".
    std::string path = (video ? "$/Videos/" : "$/Photos/") + lv::LVAssetHelper::serverIDForAsset(asset);
    auto object = MediaObjectFields::newItem(lv::LVAssetHelper::serverTitleForAsset(asset), path, nullptr);
    if (!object) return nullptr;
    // Has to run before the JPEG profile step, which rewrites the protocol info of the resources
    // left by this call and does nothing if there are none.
    AddPushResource(*object, ServerPath::relativePath(path), MediaObjectFields::assetResource(asset), true);
    // A photo's profile follows the pixels it goes out with (known without reading it).
    if (asset.mediaType() == lv::PHAssetMediaType::Image)
        for (PLT_MediaItemResource& res : object->m_Resources)
            res.m_ProtocolInfo = MediaObjectFields::withJpegProfile(res.m_ProtocolInfo, MediaObjectFields::servedPhotoSize(asset));
    if (asset.creationDate()) object->m_Date = MediaObjectFields::didlDate(*asset.creationDate());
    object->m_Creator = MediaObjectFields::deviceName();
    placeAt(*object, path);
    KeepDidl(*object);
    return object;
}

// Shared by the online, proxy and HLS builders. `kind` goes into the relative path, the parent id
// and the object id; `direct_allowed` decides whether the item may point straight at its
// `media_url`. The file name must have a type the kit knows, or the result is null.
LVMediaServerDelegate::ItemPtr LVMediaServerDelegate::BuildWebMediaObject(const lv::Dictionary& item,
                                                                          const char* kind, bool direct_allowed)
{
    const std::string& file_name = item.stringForKey("file_name");
    auto info = PLT_ProtocolInfo::GetProtocolInfo(file_name, true, nullptr);
    if (!info.IsValid()) return nullptr;

    auto object = std::make_unique<PLT_MediaItem>();
    const std::string& title = item.stringForKey("title");
    object->m_Title = title.empty() ? ServerPath::withoutExtension(file_name) : title;
    object->m_ObjectClass = PLT_MediaObject::GetUPnPClass(file_name, nullptr);
    // Names the kit cannot type are typed by what the page said they are.
    if (object->m_ObjectClass == "object.item") {
        // 1 gives a photo and 3 a music track; any other value counts as video.
        switch (item.integerForKey("media_type")) {
        case 1: object->m_ObjectClass = "object.item.imageItem.photo"; break;
        case 3: object->m_ObjectClass = "object.item.audioItem.musicTrack"; break;
        default: object->m_ObjectClass = "object.item.videoItem"; break;
        }
    }
    PLT_MediaItemResource res;
    if (item.contains("duration")) {
        // The seconds are optional even when the key is present, so a value wholeSeconds turns
        // down leaves the duration unset.
        if (auto seconds = MediaObjectFields::wholeSeconds(item.doubleForKey("duration"))) res.m_Duration = *seconds;
    }
    // The mere presence of `file_downloaded`, whatever its value, sends the item down the
    // device-served branch even when direct links are allowed.
    if (direct_allowed && !item.contains("file_downloaded")) {
        // The renderer fetches the page's own medium; no device address is needed.
        const std::string& url = item.stringForKey("media_url");
        // An empty URL gives an item without a resource, not a failed build.
        if (!url.empty()) {
            res.m_ProtocolInfo = info;
            res.m_Uri = url;
            object->m_Resources.push_back(std::move(res));
        }
    } else {
        // Album art is switched off for this call; the art comes from the page's thumbnail below.
        AddPushResource(*object, ServerPath::webRelativePath(kind, file_name), std::move(res), false);
    }
    const lv::Value& thumbnail = item.get("thumbnail_url");
    if (thumbnail.isString() && !thumbnail.asString().empty()) {
        const std::string& uri = thumbnail.asString();
        // ".png" counts anywhere in the address, so "a.png?w=200" is PNG_SM; everything else is
        // declared JPEG_SM.
        object->m_AlbumArts.push_back({uri, uri.find(".png") != std::string::npos ? "PNG_SM" : "JPEG_SM"});
    }
    const std::string& author = item.stringForKey("author");
    if (!author.empty()) {
        object->m_Creator = author;
        using F = MediaObjectFields;
        F::addPerson(*object, author, "Performer", F::Artists | F::Authors);
    }
    object->m_ParentID = ServerPath::webParentId(kind);
    object->m_ObjectID = ServerPath::webObjectId(kind, file_name);
    KeepDidl(*object);
    return object;
}

LVMediaServerDelegate::ItemPtr LVMediaServerDelegate::BuildOnlineMediaObject(const lv::Dictionary& item)
{
    ItemPtr object = BuildWebMediaObject(item, "Online", true);
    // The file is recorded only once the object exists, so a rejected item leaves no entry. The
    // condition is the same key that made BuildWebMediaObject choose a device address over the
    // direct link.
    if (object && item.contains("file_downloaded"))
        RecordCastFile(item.stringForKey("file_name"), item.stringForKey("file_downloaded"));
    return object;
}

LVMediaServerDelegate::ItemPtr LVMediaServerDelegate::BuildProxyMediaObject(const lv::Dictionary& item)
{
    // With direct links off, the resource comes from AddPushResource, so without a device address
    // the item has none.
    return BuildWebMediaObject(item, "url", false);
}

LVMediaServerDelegate::ItemPtr LVMediaServerDelegate::BuildHLSMediaObject(const lv::Dictionary& item)
{
    // The file name is checked as for the other kinds, and "hls" keeps these items' paths and ids
    // apart from theirs.
    return BuildWebMediaObject(item, "hls", false);
}
