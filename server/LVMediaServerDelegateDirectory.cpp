// The content directory: Browse (metadata and children) and Search over the
// data centre's tree of photos, music and documents.
#include "server/LVMediaServerDelegate.h"

#include <cinttypes>
#include <vector>

#include "library/LVAssetHelper.h"
#include "library/LVMusicHelper.h"
#include "library/SongFileScope.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathComponents.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_Soap.h"
#include "server/PageSlices.h"
#include "server/ServerPath.h"
#include "shell/DocumentsPathScope.h"
#include "shell/LVDataCenter.h"

namespace {

constexpr const char* kTag = "server";

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::vector<std::string> split(const std::string& path) { return lv::pathComponents(path); }

bool equalsIgnoringCase(const std::string& a, const char* b) { return NPT_String(a).Compare(b, true) == 0; }

std::string Escaped(std::string_view text) {
    std::string out;
    PLT_Soap::AppendEscapedText(out, text);
    return out;
}

// `didl`: the DIDL-Lite text, or with `escaped` that text already escaped as element text.
NPT_Result answer(PLT_ActionReference& action, std::string&& didl, unsigned long returned, unsigned long total,
                  bool escaped = false) {
    NPT_Result r;
    r = escaped ? action->SetArgumentEscapedValue("Result", std::move(didl))
                : action->SetArgumentValue("Result", std::move(didl));
    if (NPT_FAILED(r)) return r;
    if (NPT_FAILED(r = action->SetArgumentValue("NumberReturned", std::to_string(returned).c_str()))) return r;
    if (NPT_FAILED(r = action->SetArgumentValue("TotalMatches", std::to_string(total).c_str()))) return r;
    return action->SetArgumentValue("UpdateId", "1");
}

} // namespace

bool LVMediaServerDelegate::IsHiddenBySharing(const std::string& path)
{
    std::vector<std::string> parts = split(path);
    if (parts.size() < 2) return false;
    const std::string& top = parts[1];
    if (top != "Photos" && top != "Videos" && top != "Music" && top != "Files") return false;
    return !lv::LVDataCenter::isTopFolderShared(top, lv::LVDataCenter::sharedInstance().sharingMediaType());
}

NPT_Result LVMediaServerDelegate::OnBrowseMetadata(PLT_ActionReference& action, const char* object_id,
                                                   const char* filter, NPT_UInt32, NPT_UInt32, const char*,
                                                   const NPT_HttpRequestContext& context)
{
    NPT_String mapped;
    if (NPT_FAILED(GetFilePath(object_id, mapped))) {
        lv::Log::info(kTag, "LVMediaServerDelegate::OnBrowseMetadata - ObjectID %s not found.",
                      object_id ? object_id : "");
        action->SetError(701, "No Such Object");
        return NPT_FAILURE;
    }
    std::string path = mapped.std();
    if (contains(path, "$/Videos")) path = lv::ServerPath::replaceAll(path, "/Videos", "/Photos/0/1");
    // What the root does not list under the current sharing is not there at any depth.
    if (IsHiddenBySharing(path)) {
        action->SetError(701, "No Such Object");
        return NPT_FAILURE;
    }
    std::vector<std::string> parts = split(path);
    const std::string& last = parts.back();
    bool allip = PLT_Didl::FilterHasAllIp(filter ? filter : "");

    ObjectPtr object;
    if (contains(path, "$/Music")) {
        std::string ext = lv::ServerPath::extensionOf(last);
        if (ext.size() == 3) {
            auto& music = lv::LVMusicHelper::sharedInstance();
            if (equalsIgnoringCase(ext, "m3u")) {
                lv::MPMediaPlaylist playlist = music.getPlaylistFromPath(path);
                if (!playlist) return NPT_ERROR_NO_SUCH_ITEM;
                object = BuildPlaylistItem(playlist, path, context, allip);
            } else {
                lv::MPMediaItem song = music.getMPMediaItemFromPath(path);
                if (!song) return NPT_ERROR_NO_SUCH_ITEM;
                object = BuildMusicItem(song, path, context, allip);
            }
        }
    } else if (contains(path, "$/Photos")) {
        if (parts.size() >= 5 && last.size() >= 3 && contains(last, ".")) {
            lv::PHAsset asset = lv::LVAssetHelper::getAssetForSeverPath(lv::ServerPath::withoutExtension(path));
            if (!asset) return NPT_ERROR_NO_SUCH_ITEM;
            object = BuildAssetItem(asset, path, context, allip);
        }
    } else if (contains(path, "$/Files") && parts.size() >= 3) {
        // A path that leaves the documents folder names nothing at all.
        if (!lv::LVDataCenter::documentsPathForServerPath(path)) {
            action->SetError(701, "No Such Object");
            return NPT_FAILURE;
        }
        object = BuildFileItem(path, context, true, false, allip);
    }
    if (!object) {
        auto title = lv::LVDataCenter::sharedInstance().getTitleForDir(path);
        object = BuildContainer(title.value_or(""), path, true, false);
        if (!object) return NPT_FAILURE;
    }
    std::string didl = PLT_Didl::HEADER;
    NPT_Result result = PLT_Didl::ToDidl(*object, filter ? filter : "", didl);
    if (NPT_FAILED(result)) return result;
    didl += PLT_Didl::FOOTER;
    return answer(action, std::move(didl), 1, 1);
}

NPT_Result LVMediaServerDelegate::OnBrowseDirectChildren(PLT_ActionReference& action, const char* object_id,
                                                         const char* filter, NPT_UInt32 starting_index,
                                                         NPT_UInt32 requested_count, const char*,
                                                         const NPT_HttpRequestContext& context)
{
    // Only the cache's own lock: a conversion holding m_ServeLock must not hold up a browse.
    DropCachedBody();
    NPT_String mapped;
    if (NPT_FAILED(GetFilePath(object_id, mapped))) {
        lv::Log::info(kTag, "ObjectID '%s' not found or not allowed", object_id ? object_id : "");
        action->SetError(701, "No Such Object");
        return NPT_FAILURE;
    }
    const std::string folder = mapped.std();
    const std::string filter_text = filter ? filter : "";
    const bool allip = PLT_Didl::FilterHasAllIp(filter_text);
    auto& center = lv::LVDataCenter::sharedInstance();
    auto entries = center.getFolderContent(folder, long(starting_index), long(requested_count));
    const std::uint32_t mask = PLT_Didl::ConvertFilterToMask(filter_text);

    // One run of the page's entries, written into its own text, already
    // escaped as the SOAP answer carries it (on the thread that wrote it).
    struct Slice {
        std::size_t begin = 0, end = 0;
        std::string didl;
        unsigned long returned = 0;
        NPT_Result result = NPT_SUCCESS;
    };
    auto buildSlice = [&](Slice& slice) {
        // Every object of the slice carries the same addresses: read them once.
        lv::ServerPath::AddressScope addressScope;
        // ...and the folders the slice's files are in.
        lv::DocumentsPathScope documentsScope;
        // ...and each song's file once for its id, extension and size.
        lv::SongFileScope songScope;
        // About what one song's object takes once escaped, so that a slice grows its text at most once or twice.
        slice.didl.reserve((slice.end - slice.begin) * 1400 + 64);
        // Each object is written here, then escaped onto the slice's text.
        std::string object_didl;
        object_didl.reserve(2048);
        for (std::size_t i = slice.begin; i < slice.end; ++i) {
            const lv::FolderContentEntry& entry = (*entries)[i];
            std::string child = folder;
            ObjectPtr object;
            switch (entry.type) {
            case 0: {
                std::string title;
                if (entry.ID) {
                    child += "/" + std::to_string(*entry.ID);
                    title = entry.name;
                } else {
                    child += "/" + (entry.name.empty() ? std::string("All") : entry.name);
                    title = center.getTitleForDir(child).value_or("");
                }
                object = BuildContainer(title.empty() ? "All" : title, child, true, false);
                break;
            }
            case 7:
                // An entry whose library object is gone is left out; the page goes on.
                if (!entry.asset) continue;
                child += "/" + lv::LVAssetHelper::serverIDForAsset(entry.asset);
                object = BuildAssetItem(entry.asset, child, context, allip);
                break;
            case 3: {
                if (!entry.media) continue;
                std::string id = std::to_string(entry.media.persistentID());
                if (entry.pl_no) id = std::to_string(*entry.pl_no) + "_" + id;
                const std::string ext = lv::LVMusicHelper::sharedInstance().getMusicFileExt(entry.media);
                child += "/" + id + "." + ext;
                object = BuildMusicItem(entry.media, child, context, allip, &ext);
                break;
            }
            case 6:
                if (!entry.playlist) continue;
                child += "/playlist.m3u";
                object = BuildPlaylistItem(entry.playlist, child, context, allip);
                break;
            case 5:
                child += "/" + entry.name;
                object = BuildFileItem(child, context, true, false, allip);
                break;
            default:
                continue;
            }
            if (!object) continue;
            object_didl.clear();
            slice.result = PLT_Didl::ToDidl(*object, mask, object_didl);
            if (NPT_FAILED(slice.result)) return;
            PLT_Soap::AppendEscapedText(slice.didl, object_didl);
            ++slice.returned;
        }
    };

    // A long page is written in a few slices side by side (the builders share
    // nothing but what they read) and joined in order.
    const std::size_t entryCount = entries ? entries->size() : 0;
    const unsigned slices = lv::PageSlices::sliceCount(entryCount);
    std::vector<Slice> parts(slices);
    for (unsigned i = 0; i < slices; ++i) {
        parts[i].begin = entryCount * i / slices;
        parts[i].end = entryCount * (i + 1) / slices;
    }
    if (!lv::PageSlices::run(slices, [&](unsigned i) { buildSlice(parts[i]); })) return NPT_ERROR_OUT_OF_MEMORY;

    static const std::string header = Escaped(PLT_Didl::HEADER), footer = Escaped(PLT_Didl::FOOTER);
    std::string didl;
    std::size_t size = header.size() + footer.size();
    for (const Slice& part : parts) size += part.didl.size();
    didl.reserve(size);
    didl += header;
    unsigned long returned = 0;
    for (Slice& part : parts) {
        if (NPT_FAILED(part.result)) return part.result;
        didl += part.didl;
        part.didl = std::string();  // a page's text is held once more at most
        returned += part.returned;
    }
    didl += footer;
    unsigned long total = 0;
    if (entries && !entries->empty()) {
        long count = center.getMediaCountInDir(folder);
        total = count > 0 ? (unsigned long)count : returned;
    } else {
        returned = 0;
    }
    lv::Log::info(kTag, "BrowseDirectChildren from %s returning %u-%lu/%lu objects (%lu out of %u requested)",
                  context.GetLocalAddress().GetIpAddress().ToString().GetChars(), starting_index,
                  (unsigned long)starting_index + returned, total, returned, requested_count);
    return answer(action, std::move(didl), returned, total, true);
}

NPT_Result LVMediaServerDelegate::OnSearchContainer(PLT_ActionReference& action, const char* container_id,
                                                    const char* search_criteria, const char* filter,
                                                    NPT_UInt32 starting_index, NPT_UInt32 requested_count,
                                                    const char* sort_criteria, const NPT_HttpRequestContext& context)
{
    std::string criteria = search_criteria ? search_criteria : "";
    if (criteria == "Unknownfieldname") {
        action->SetError(708, "Unsupported or invalid search criteria");
        return NPT_FAILURE;
    }
    NPT_String path;
    if (NPT_FAILED(GetFilePath(container_id, path))) {
        action->SetError(710, "No Such Container.");
        return NPT_FAILURE;
    }
    std::string id = container_id;
    if (id == "0") {
        lv::MediaTypeCode type = lv::MediaType::None;
        if (contains(criteria, "audioItem")) type = lv::MediaType::Music;
        else if (contains(criteria, "videoItem")) type = lv::MediaType::Video;
        else if (contains(criteria, "imageItem")) type = lv::MediaType::Photo;
        id = "0" + lv::LVDataCenter::sharedInstance().getMainObjectIdForMediaType(type);
    }
    return OnBrowseDirectChildren(action, id.c_str(), filter, starting_index, requested_count, sort_criteria, context);
}
