// The content directory: Browse (metadata and children) and Search over the
// data centre's tree of photos, music and documents.
#include "server/LVMediaServerDelegate.h"

#include <sys/stat.h>

#include <cinttypes>
#include <unordered_set>
#include <vector>

#include "library/LVAssetHelper.h"
#include "library/LVMusicHelper.h"
#include "library/SongFileScope.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathComponents.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_Soap.h"
#include "server/PageSlices.h"
#include "server/SearchCriteria.h"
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

std::optional<std::string> LVMediaServerDelegate::ListedChildPath(const std::string& folder,
                                                                  const lv::FolderContentEntry& entry,
                                                                  std::string* ext)
{
    switch (entry.type) {
    case 0:
        if (entry.ID) return folder + "/" + std::to_string(*entry.ID);
        return folder + "/" + (entry.name.empty() ? std::string("All") : entry.name);
    case 7:
        if (!entry.asset) return std::nullopt;
        return folder + "/" + lv::LVAssetHelper::serverIDForAsset(entry.asset);
    case 3: {
        if (!entry.media) return std::nullopt;
        std::string id = std::to_string(entry.media.persistentID());
        if (entry.pl_no) id = std::to_string(*entry.pl_no) + "_" + id;
        std::string found = lv::LVMusicHelper::sharedInstance().getMusicFileExt(entry.media);
        std::string child = folder + "/" + id + "." + found;
        if (ext) *ext = std::move(found);
        return child;
    }
    case 6:
        if (!entry.playlist) return std::nullopt;
        return folder + "/playlist.m3u";
    case 5:
        return folder + "/" + entry.name;
    default:
        return std::nullopt;
    }
}

LVMediaServerDelegate::ObjectPtr LVMediaServerDelegate::BuildListedObject(const std::string& child,
                                                                          const lv::FolderContentEntry& entry,
                                                                          const NPT_HttpRequestContext& context,
                                                                          bool allip, const std::string& ext)
{
    switch (entry.type) {
    case 0: {
        std::string title = entry.ID ? entry.name : lv::LVDataCenter::sharedInstance().getTitleForDir(child).value_or("");
        return BuildContainer(title.empty() ? "All" : title, child, true, false);
    }
    case 7: return BuildAssetItem(entry.asset, child, context, allip);
    case 3: return BuildMusicItem(entry.media, child, context, allip, ext.empty() ? nullptr : &ext);
    case 6: return BuildPlaylistItem(entry.playlist, child, context, allip);
    case 5: return BuildFileItem(child, context, true, false, allip);
    default: return nullptr;
    }
}

LVMediaServerDelegate::ObjectPtr LVMediaServerDelegate::BuildListedContainer(const std::string& path,
                                                                             const NPT_HttpRequestContext& context,
                                                                             bool allip)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return nullptr;
    const std::string folder = path.substr(0, slash);
    auto& center = lv::LVDataCenter::sharedInstance();
    constexpr long kPage = 500;
    for (long start = 0;; start += kPage) {
        auto entries = center.getFolderContent(folder, start, kPage);
        if (!entries || entries->empty()) return nullptr;
        for (const lv::FolderContentEntry& entry : *entries) {
            if (entry.type != 0) continue;
            if (ListedChildPath(folder, entry, nullptr) == path) return BuildListedObject(path, entry, context, allip, {});
        }
        // The root answers all it has at once, whatever the count asked.
        if (long(entries->size()) < kPage || folder == "$") return nullptr;
    }
}

NPT_Result LVMediaServerDelegate::OnBrowseMetadata(PLT_ActionReference& action, const char* object_id,
                                                   const char* filter, NPT_UInt32, NPT_UInt32, const char*,
                                                   const NPT_HttpRequestContext& context)
{
    auto noSuchObject = [&] {
        lv::Log::info(kTag, "LVMediaServerDelegate::OnBrowseMetadata - ObjectID %s not found.",
                      object_id ? object_id : "");
        action->SetError(701, "No Such Object");
        return NPT_FAILURE;
    };
    NPT_String mapped;
    if (NPT_FAILED(GetFilePath(object_id, mapped))) return noSuchObject();
    ObjectPtr object = BuildObjectAt(mapped.std(), context, PLT_Didl::FilterHasAllIp(filter ? filter : ""));
    if (!object) return noSuchObject();
    std::string didl = PLT_Didl::HEADER;
    NPT_Result result = PLT_Didl::ToDidl(*object, filter ? filter : "", didl);
    if (NPT_FAILED(result)) return result;
    didl += PLT_Didl::FOOTER;
    return answer(action, std::move(didl), 1, 1);
}

LVMediaServerDelegate::ObjectPtr LVMediaServerDelegate::BuildObjectAt(const std::string& path,
                                                                      const NPT_HttpRequestContext& context, bool allip)
{
    auto noSuchObject = [] { return ObjectPtr(); };
    // What the root does not list under the current sharing is not there at any depth.
    if (IsHiddenBySharing(path)) return noSuchObject();
    // "$/Videos" is the photo library's video album: its objects are looked
    // up there, and keep their own ids.
    std::string lookup = path;
    if (path == "$/Videos" || path.starts_with("$/Videos/")) lookup = "$/Photos/0/1" + path.substr(8);
    std::vector<std::string> parts = split(path);
    std::vector<std::string> lookup_parts = split(lookup);
    const std::string& last = parts.back();
    const std::string top = parts.size() >= 2 ? parts[1] : std::string();

    ObjectPtr object;
    if (NPT_String(path).Compare(m_FileRoot, true) == 0 || path == "$/Pictures") {
        // The root, and the alias "16" that names an empty folder.
        object = BuildContainer(lv::LVDataCenter::sharedInstance().getTitleForDir(path).value_or(""), path, true, false);
    } else if (top == "Music" && parts.size() >= 4 && contains(last, ".")) {
        // A song or a playlist, whatever the length of its extension.
        auto& music = lv::LVMusicHelper::sharedInstance();
        if (equalsIgnoringCase(lv::ServerPath::extensionOf(last), "m3u")) {
            lv::MPMediaPlaylist playlist = music.getPlaylistFromPath(path);
            if (!playlist) return noSuchObject();
            object = BuildPlaylistItem(playlist, path, context, allip);
        } else {
            lv::MPMediaItem song = music.getMPMediaItemFromPath(path);
            if (!song) return noSuchObject();
            object = BuildMusicItem(song, path, context, allip);
        }
    } else if ((top == "Photos" || top == "Videos") && lookup_parts.size() >= 5 && lookup_parts.back().size() >= 3 &&
               contains(lookup_parts.back(), ".")) {
        lv::PHAsset asset = lv::LVAssetHelper::getAssetForSeverPath(lv::ServerPath::withoutExtension(lookup));
        if (!asset) return noSuchObject();
        object = BuildAssetItem(asset, path, context, allip);
    } else if (top == "Files" && parts.size() >= 3) {
        // A path that leaves the documents folder, or names nothing, is no object.
        if (!lv::LVDataCenter::documentsPathForServerPath(path)) return noSuchObject();
        object = BuildFileItem(path, context, true, false, allip);
    } else {
        // A folder: the object its parent's listing shows, or none at all.
        object = BuildListedContainer(path, context, allip);
    }
    return object;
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
    // A documents folder: its files' stats are kept while it reports no change.
    std::optional<std::string> folder_file;
    bool watched = false;
    if (entries && !entries->empty() && folder.starts_with("$/Files")) {
        folder_file = lv::LVDataCenter::documentsPathForServerPath(folder);
        watched = folder_file && m_FolderWatch.watch(*folder_file);
        NoteDocumentsBrowsed();
    }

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
        // Documents files' texts are kept per file version for requests alike,
        // and their entries looked up by name in their folder, resolved once.
        std::optional<std::optional<std::uint64_t>> file_variant;
        for (std::size_t i = slice.begin; i < slice.end; ++i) {
            const lv::FolderContentEntry& entry = (*entries)[i];
            std::string ext;
            std::optional<std::string> child = ListedChildPath(folder, entry, &ext);
            if (!child) continue;  // no library object behind it: left out, the page goes on
            if (entry.type == lv::MediaType::Files) {
                if (!file_variant) file_variant = FileTextVariant(context, allip, mask);
                struct stat st {};
                std::optional<std::string> file;
                if (folder_file && watched && m_FolderWatch.statOf(*folder_file, entry.name, st)) {
                    file.emplace().reserve(folder_file->size() + 1 + entry.name.size());
                    (*file += *folder_file) += '/';
                    *file += entry.name;
                } else if (folder_file) {
                    const std::uint64_t mark = m_FolderWatch.mark();
                    file = lv::LVDataCenter::documentsEntryOf(*folder_file, entry.name, st);
                    if (file && watched) m_FolderWatch.remember(*folder_file, entry.name, st, mark);
                }
                bool appended = false;
                slice.result = AppendFileObject(slice.didl, *child, context, allip, mask, *file_variant, appended,
                                                file ? &*file : nullptr, &st);
                if (NPT_FAILED(slice.result)) return;
                if (appended) ++slice.returned;
                continue;
            }
            ObjectPtr object = BuildListedObject(*child, entry, context, allip, ext);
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
    // An empty page of a folder that is not there at all: no such object.
    if ((!entries || entries->empty()) && !BuildObjectAt(folder, context, false)) {
        lv::Log::info(kTag, "ObjectID '%s' not found or not allowed", object_id ? object_id : "");
        action->SetError(701, "No Such Object");
        return NPT_FAILURE;
    }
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
                                                    const char*, const NPT_HttpRequestContext& context)
{
    auto criteria = lv::SearchCriteria::parse(search_criteria ? search_criteria : "");
    if (!criteria) {
        action->SetError(708, "Unsupported or invalid search criteria");
        return NPT_FAILURE;
    }
    NPT_String mapped;
    if (NPT_FAILED(GetFilePath(container_id, mapped)) || !BuildObjectAt(mapped.std(), context, false)) {
        action->SetError(710, "No Such Container.");
        return NPT_FAILURE;
    }
    const std::string filter_text = filter ? filter : "";
    const bool allip = PLT_Didl::FilterHasAllIp(filter_text);
    const std::uint32_t mask = PLT_Didl::ConvertFilterToMask(filter_text);
    auto& center = lv::LVDataCenter::sharedInstance();
    lv::ServerPath::AddressScope addressScope;
    lv::DocumentsPathScope documentsScope;
    lv::SongFileScope songScope;

    // Everything below the container, each library object once (a song is
    // listed under "All Music" and again under its album, artist and genre;
    // a photo in several albums), folders before what they hold.
    constexpr std::size_t kMaxDepth = 32;
    constexpr std::size_t kMaxVisited = 200000;
    constexpr long kPage = 500;
    std::unordered_set<std::string> seen;
    std::vector<std::pair<std::string, std::size_t>> folders{{mapped.std(), 0}};
    std::size_t visited = 0;
    unsigned long matches = 0, returned = 0;
    std::string didl = PLT_Didl::HEADER;
    std::string object_didl;
    while (!folders.empty() && visited < kMaxVisited) {
        auto [folder, depth] = std::move(folders.back());
        folders.pop_back();
        std::vector<std::pair<std::string, std::size_t>> below;
        for (long start = 0; visited < kMaxVisited; start += kPage) {
            auto entries = center.getFolderContent(folder, start, kPage);
            if (!entries || entries->empty()) break;
            for (const lv::FolderContentEntry& entry : *entries) {
                if (++visited > kMaxVisited) break;
                std::string ext;
                std::optional<std::string> child = ListedChildPath(folder, entry, &ext);
                if (!child) continue;
                std::string key;
                switch (entry.type) {
                case 3: key = "s" + std::to_string(entry.media.persistentID()); break;
                case 6: key = "p" + std::to_string(entry.playlist.persistentID()); break;
                case 7: key = "a" + entry.asset.localIdentifier(); break;
                default: key = "f" + *child; break;
                }
                if (!seen.insert(std::move(key)).second) continue;
                ObjectPtr object = BuildListedObject(*child, entry, context, allip, ext);
                if (!object) continue;
                const bool is_folder = object->IsContainer();
                if (is_folder && depth + 1 < kMaxDepth) below.emplace_back(*child, depth + 1);
                if (!criteria->matches(object->m_ObjectClass)) continue;
                ++matches;
                if (matches <= starting_index || (requested_count != 0 && returned >= requested_count)) continue;
                object_didl.clear();
                NPT_Result result = PLT_Didl::ToDidl(*object, mask, object_didl);
                if (NPT_FAILED(result)) return result;
                didl += object_didl;
                ++returned;
            }
            // The root answers all it has at once, whatever the count asked.
            if (long(entries->size()) < kPage || folder == "$") break;
        }
        // Walked in listing order: the first folder of a listing comes next.
        folders.insert(folders.end(), below.rbegin(), below.rend());
    }
    didl += PLT_Didl::FOOTER;
    lv::Log::info(kTag, "Search from %s below %s returning %lu of %lu matches",
                  context.GetLocalAddress().GetIpAddress().ToString().GetChars(), mapped.GetChars(), returned, matches);
    return answer(action, std::move(didl), returned, matches);
}
