// The DIDL objects of browse and search answers: containers, documents files
// and folders, songs, playlists and photo-library items, with resources for
// the address the request came in on (or every address with "ALLIP").
#include "server/LVMediaServerDelegate.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string_view>

#include "library/LVAssetHelper.h"
#include "library/LVMusicHelper.h"
#include "platform/kit/NPT_StringView.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_MediaContainer.h"
#include "platform/kit/PLT_MimeType.h"
#include "platform/kit/PLT_Soap.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AVAsset.h"
#include "platform/media/MediaProfile.h"
#include "platform/media/MusicTags.h"
#include "server/DocumentFileFacts.h"
#include "server/MediaObjectFields.h"
#include "server/ServerPath.h"
#include "shell/DocumentsPathScope.h"
#include "shell/LVDataCenter.h"
#include "shell/SettingsKeys.h"

using lv::MediaObjectFields;
using lv::ServerPath;

namespace {

constexpr const char* kUnknownArtist = "[Unknown Artist]";
constexpr const char* kUnknownSeries = "[Unknown Series]";
constexpr const char* kUnknownGenre = "[Unknown Genre]";
constexpr const char* kUnknownComposer = "[Unknown Composer]";

std::string titleOf(const std::string& name, bool keep_extension) {
    if (keep_extension) return name;
    auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string_view orElse(const std::string& value, const char* fallback) {
    return value.empty() ? std::string_view(fallback) : std::string_view(value);
}

void placeAt(PLT_MediaObject& object, const std::string& path) {
    object.m_ObjectID = ServerPath::objectId(path);
    object.m_ParentID = ServerPath::parentId(path);
}

// The device as the performer of what it publishes itself.
void deviceAsPerformer(PLT_MediaObject& object) {
    using F = MediaObjectFields;
    F::addPerson(object, F::deviceName(), "Performer", F::Artists | F::Actors | F::Authors);
}

// The file a server path names inside the documents folder, and its stat;
// none for a path that leads outside it or to nothing.
std::optional<std::string> documentsFile(const std::string& path, struct stat& st) {
    std::optional<std::string> file = lv::LVDataCenter::documentsPathForServerPath(path);
    if (!file || (!lv::DocumentsPathScope::statOfEntry(*file, st) && ::stat(file->c_str(), &st) != 0))
        return std::nullopt;
    return file;
}

} // namespace

bool LVMediaServerDelegate::AddBrowseResources(PLT_MediaItem& object, const std::string& relative_path,
                                               PLT_MediaItemResource res, const NPT_HttpRequestContext& context,
                                               bool allip, bool album_art, std::string_view item_path,
                                               const PLT_ProtocolInfo& item_info)
{
    // Kept between items: refilling a list of the same length reuses its nodes.
    thread_local NPT_List<NPT_IpAddress> addresses;
    if (!ServerPath::browseAddresses(context, addresses)) return false;
    if (addresses.IsEmpty()) return true;  // an item without resource
    object.m_Resources.assign(1, std::move(res));
    // The protocol information follows from the extension alone.
    const bool same_type = NPT_StringView::EqualsNoCase(PLT_MimeType::GetExtension(item_path),
                                                        PLT_MimeType::GetExtension(relative_path));
    AddResources(object, addresses, context.GetLocalAddress().GetPort(), NPT_String(relative_path), &context, allip,
                 album_art, same_type ? &item_info : nullptr);
    return true;
}

LVMediaServerDelegate::ObjectPtr LVMediaServerDelegate::BuildContainer(const std::string& title,
                                                                       const std::string& path, bool with_count,
                                                                       bool keep_extension)
{
    auto container = std::make_unique<PLT_MediaContainer>();
    if (NPT_String(path).Compare(m_FileRoot, true) == 0) container->m_Title = "Root";
    else if (!title.empty()) container->m_Title = title;
    else container->m_Title = titleOf(ServerPath::lastComponent(path), keep_extension);
    if (container->m_Title.empty()) return nullptr;
    if (with_count) container->m_ChildrenCount = int32_t(lv::LVDataCenter::sharedInstance().getMediaCountInDir(path));
    placeAt(*container, path);
    return container;
}

LVMediaServerDelegate::ObjectPtr LVMediaServerDelegate::BuildFileItem(const std::string& path,
                                                                      const NPT_HttpRequestContext& context,
                                                                      bool with_count, bool keep_extension,
                                                                      bool allip)
{
    // Never a file outside the documents folder, whatever the path holds.
    struct stat st {};
    std::optional<std::string> file = documentsFile(path, st);
    if (!file) return nullptr;
    return BuildFileItemOf(path, *file, st, context, with_count, keep_extension, allip);
}

LVMediaServerDelegate::ObjectPtr LVMediaServerDelegate::BuildFileItemOf(const std::string& path,
                                                                        const std::string& file_path,
                                                                        const struct stat& st,
                                                                        const NPT_HttpRequestContext& context,
                                                                        bool with_count, bool keep_extension,
                                                                        bool allip)
{
    const std::string* file = &file_path;
    std::string name = ServerPath::lastComponent(path);
    if (!S_ISREG(st.st_mode)) {
        auto container = std::make_unique<PLT_MediaContainer>();
        container->m_Title = titleOf(name, keep_extension);
        if (container->m_Title.empty()) container->m_Title = "Root";
        if (with_count)
            container->m_ChildrenCount = int32_t(lv::LVDataCenter::sharedInstance().getMediaCountInDir(path));
        placeAt(*container, path);
        return container;
    }
    PLT_ProtocolInfo info;
    auto item = MediaObjectFields::newItem(titleOf(name, keep_extension), path, &context, &info);
    if (!item) return nullptr;
    // What opening the file tells comes from the index of file facts; the
    // first file of a folder it does not know sends the rest to be read ahead.
    lv::DocumentFileFacts::Facts facts;
    if (lv::DocumentFileFacts::hasFacts(name)) {
        auto& index = lv::DocumentFileFacts::shared();
        auto known = index.knownFactsOf(*file, st);
        if (!known) {
            index.readAhead(std::filesystem::path(*file).parent_path().string());
            known = index.factsOf(*file, st);
        }
        facts = std::move(*known);
    }
    // An MP4's name tells no profile: its streams do (the media profiles keep
    // theirs per file version too, for a name the facts did not take for MP4).
    if (NPT_StringView::EqualsNoCase(info.GetContentType(), "video/mp4"))
        info = MediaObjectFields::withDlnaProfile(
            info, facts.mp4Profile.empty() ? lv::MediaProfile::dlnaProfileOfMP4(*file) : facts.mp4Profile);
    PLT_MediaItemResource res;
    // A photo served resized has a size nobody knows before it is made; a
    // JPEG's profile follows the pixels it is served with.
    lv::CGSize served;
    if (!MediaObjectFields::documentPhotoIsResized(
            *file, facts.sizeKnown, facts.width, facts.height,
            lv::UserDefaults::standard().integerForKey(lv::SettingsKey::PhotoSizeType), &served))
        res.m_Size = std::uint64_t(st.st_size);
    info = MediaObjectFields::withJpegProfile(info, served);
    std::string ext = ServerPath::lowerAscii(ServerPath::extensionOf(name));
    bool art = ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "gif" || ext == "mp4" || ext == "mov" ||
               ext == "mp3";
    // Songs and videos carry their duration; a song's album art is its
    // embedded picture, so one without any names none (it would answer 404).
    const lv::MediaTypeCode kind = lv::LVDataCenter::getMediaTypeForFile(name);
    if (kind == lv::MediaType::Music || kind == lv::MediaType::Video) {
        if (facts.seconds) res.m_Duration = *facts.seconds;
        if (art && kind == lv::MediaType::Music) art = facts.picture;
    }
    if (!AddBrowseResources(*item, ServerPath::relativePath(path), std::move(res), context, allip, art, path, info))
        return nullptr;
    item->m_Date = MediaObjectFields::didlDate(lv::Date(double(st.st_mtim.tv_sec)));
    item->m_Creator = MediaObjectFields::deviceName();
    placeAt(*item, path);
    return item;
}

std::optional<std::uint64_t> LVMediaServerDelegate::FileTextVariant(const NPT_HttpRequestContext& context,
                                                                     bool allip, std::uint32_t mask)
{
    // The addresses the items' resources name, in the order they name them.
    NPT_List<NPT_IpAddress> addresses;
    if (!ServerPath::browseAddresses(context, addresses)) return std::nullopt;
    std::string variant = std::to_string(mask) + (allip ? " all " : " one ") +
                          std::to_string(context.GetLocalAddress().GetPort());
    for (const NPT_IpAddress& ip : addresses) (variant += ' ') += ip.ToString().GetChars();
    // The creator, the photo size setting (sizes and profiles of photos) and
    // the local time's offset (dates).
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    (variant += '\n') += MediaObjectFields::deviceName();
    (variant += '\n') += std::to_string(lv::UserDefaults::standard().integerForKey(lv::SettingsKey::PhotoSizeType));
    (variant += ' ') += std::to_string(long(local.tm_gmtoff));
    return m_FileTexts.variantOf(variant);
}

NPT_Result LVMediaServerDelegate::AppendFileObject(std::string& out, const std::string& path,
                                                   const NPT_HttpRequestContext& context, bool allip,
                                                   std::uint32_t mask, std::optional<std::uint64_t> variant,
                                                   bool& appended, const std::string* known_file,
                                                   const struct stat* known_st)
{
    appended = false;
    std::optional<std::string> resolved;
    const std::string* file = known_file;
    struct stat st {};
    if (file && known_st) {
        st = *known_st;
    } else {
        resolved = documentsFile(path, st);
        if (!resolved) return NPT_SUCCESS;
        file = &*resolved;
    }
    // Folders carry their count of children, which changes without their own times: built each time.
    const bool kept = variant && S_ISREG(st.st_mode);
    if (kept && m_FileTexts.appendTo(out, *variant, *file, st)) {
        appended = true;
        return NPT_SUCCESS;
    }
    ObjectPtr object = BuildFileItemOf(path, *file, st, context, true, false, allip);
    if (!object) return NPT_SUCCESS;
    thread_local std::string didl, escaped;
    didl.clear();
    NPT_Result result = PLT_Didl::ToDidl(*object, mask, didl);
    if (NPT_FAILED(result)) return result;
    escaped.clear();
    PLT_Soap::AppendEscapedText(escaped, didl);
    out += escaped;
    if (kept) m_FileTexts.keep(*variant, *file, st, escaped);
    appended = true;
    return NPT_SUCCESS;
}

LVMediaServerDelegate::ObjectPtr LVMediaServerDelegate::BuildMusicItem(const lv::MPMediaItem& song,
                                                                       const std::string& path,
                                                                       const NPT_HttpRequestContext& context,
                                                                       bool allip, const std::string* ext)
{
    if (!song) return nullptr;
    PLT_ProtocolInfo info;
    auto item = MediaObjectFields::newItem(song.title(), path, &context, &info);
    if (!item) return nullptr;
    PLT_MediaItemResource res;
    // What a renderer will receive, not an estimate, whenever the library knows it.
    res.m_Size = MediaObjectFields::songSize(song);
    if (auto seconds = MediaObjectFields::wholeSeconds(song.playbackDuration())) res.m_Duration = *seconds;
    std::string relative = ServerPath::songRelativePath(
        std::to_string(song.persistentID()) + "." +
        (ext ? *ext : lv::LVMusicHelper::sharedInstance().getMusicFileExt(song)));
    if (!AddBrowseResources(*item, relative, std::move(res), context, allip, true, path, info)) return nullptr;
    if (auto released = song.releaseDate()) item->m_Date = MediaObjectFields::didlDate(*released);

    const std::string_view artist = orElse(song.artist(), kUnknownArtist);
    const std::string_view albumArtist = orElse(song.albumArtist(), kUnknownArtist);
    const std::string_view composer = orElse(song.composer(), kUnknownComposer);
    using F = MediaObjectFields;
    item->m_Creator = artist;
    // Each list's own size ahead: no regrowing for every song of a page.
    item->m_Artists.reserve(2);
    item->m_Actors.reserve(3);
    item->m_Authors.reserve(3);
    F::addPerson(*item, albumArtist, "AlbumArtist", F::Artists | F::Actors | F::Authors);
    F::addPerson(*item, artist, "Performer", F::Artists | F::Actors | F::Authors);
    F::addPerson(*item, composer, "Composer", F::Actors | F::Authors);
    item->m_Album = orElse(song.albumTitle(), kUnknownSeries);
    item->m_Genres.emplace_back(orElse(song.genre(), kUnknownGenre));
    placeAt(*item, path);
    return item;
}

LVMediaServerDelegate::ObjectPtr LVMediaServerDelegate::BuildPlaylistItem(const lv::MPMediaPlaylist& playlist,
                                                                          const std::string& path,
                                                                          const NPT_HttpRequestContext& context,
                                                                          bool allip)
{
    if (!playlist || playlist.name().empty()) return nullptr;
    auto info = PLT_ProtocolInfo::GetProtocolInfo(path, true, &context);
    if (!info.IsValid()) return nullptr;
    auto item = std::make_unique<PLT_MediaItem>();
    item->m_Title = playlist.name();
    item->m_ObjectClass = "object.item.audioItem.musicTrack";
    if (!AddBrowseResources(*item, ServerPath::playlistRelativePath(playlist.persistentID()), {}, context, allip,
                            false, path, info))
        return nullptr;
    item->m_Creator = MediaObjectFields::playlistCreator();
    deviceAsPerformer(*item);
    item->m_ParentID = ServerPath::parentId(path);
    item->m_ObjectID = ServerPath::playlistObjectId(item->m_ParentID, playlist.persistentID());
    return item;
}

LVMediaServerDelegate::ObjectPtr LVMediaServerDelegate::BuildAssetItem(const lv::PHAsset& asset,
                                                                       const std::string& path,
                                                                       const NPT_HttpRequestContext& context,
                                                                       bool allip)
{
    if (!asset) return nullptr;
    PLT_ProtocolInfo info;
    auto item = MediaObjectFields::newItem(lv::LVAssetHelper::serverTitleForAsset(asset), path, &context, &info);
    if (!item) return nullptr;
    if (asset.mediaType() == lv::PHAssetMediaType::Image)
        info = MediaObjectFields::withJpegProfile(info, MediaObjectFields::servedPhotoSize(asset));
    if (!AddBrowseResources(*item, ServerPath::relativePath(path), MediaObjectFields::assetResource(asset), context,
                            allip, true, path, info))
        return nullptr;
    if (asset.creationDate()) item->m_Date = MediaObjectFields::didlDate(*asset.creationDate());
    item->m_Creator = MediaObjectFields::deviceName();
    deviceAsPerformer(*item);
    item->m_Album = kUnknownSeries;
    item->m_Genres.push_back(kUnknownGenre);
    placeAt(*item, path);
    // The server id holds a "/" of its own: the parent is the folder that
    // lists the item, not the first half of its id.
    const std::string id = lv::LVAssetHelper::serverIDForAsset(asset);
    if (path.size() > id.size() + 1 && path.ends_with(id) && path[path.size() - id.size() - 1] == '/')
        item->m_ParentID = ServerPath::objectId(path.substr(0, path.size() - id.size() - 1));
    return item;
}
