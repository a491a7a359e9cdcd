#pragma once
// The built-in media server's delegate: it names every object of the server's
// tree (ids to paths), builds the media objects the control point pushes,
// answers the content directory and serves the resources over HTTP.
//
// Threads: the push builders run on the main thread inside LVMediaServer's
// push entry points, right after m_ServerPort was written there. Browse,
// Search and ServeFile run on the device's HTTP connection threads, several
// at once. m_ServeLock serialises the library and resizing work of ServeFile
// (never a wait for a conversion or for the photo library's answer);
// m_CacheLock guards the one-entry response cache (m_LastServedPath,
// m_LastServedData) alone. Lock order: m_ServeLock, then m_CacheLock; the
// cache lock is never held while waiting on anything.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Dictionary.h"
#include "platform/kit/NPT_InputStream.h"
#include "platform/kit/NPT_Time.h"
#include "platform/kit/PLT_FileMediaServerDelegate.h"
#include "platform/kit/PLT_MediaItem.h"
#include "platform/media/MPMediaItem.h"
#include "platform/media/PHAsset.h"
#include "server/DocumentDidlCache.h"
#include "server/DocumentFolderWatch.h"
#include "shell/FolderContentEntry.h"

class LVMediaServerDelegate : public PLT_FileMediaServerDelegate {
public:
    // `url_root` "/" and `file_root` "$" in the application.
    LVMediaServerDelegate(const char* url_root, const char* file_root);
    ~LVMediaServerDelegate() override;

    // Object id to server path: no id -20000; "4" and "13" are "0/Music", "15"
    // "0/Videos", "16" "0/Pictures"; otherwise "$" + the id without its
    // leading "0" (an id not starting with "0" is appended whole).
    NPT_Result GetFilePath(const char* object_id, NPT_String& file_path) override;

    // A resource request for `file_path` ("$/..."): the bytes from the
    // thumbnails, the photo or music library, the cache folder, downloaded web
    // media or the documents folder, with ranges and DLNA headers.
    NPT_Result ServeFile(const NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                         NPT_HttpResponse& response, const NPT_String& file_path) override;

    // ---- the content directory (HTTP threads) ----
    NPT_Result OnBrowseMetadata(PLT_ActionReference& action, const char* object_id, const char* filter,
                                NPT_UInt32 starting_index, NPT_UInt32 requested_count, const char* sort_criteria,
                                const NPT_HttpRequestContext& context) override;
    NPT_Result OnBrowseDirectChildren(PLT_ActionReference& action, const char* object_id, const char* filter,
                                      NPT_UInt32 starting_index, NPT_UInt32 requested_count,
                                      const char* sort_criteria, const NPT_HttpRequestContext& context) override;
    NPT_Result OnSearchContainer(PLT_ActionReference& action, const char* container_id, const char* search_criteria,
                                 const char* filter, NPT_UInt32 starting_index, NPT_UInt32 requested_count,
                                 const char* sort_criteria, const NPT_HttpRequestContext& context) override;

    // ---- objects of browse answers (HTTP threads) ----
    // Each returns a new object with resources for the request's own address
    // first (every address with `allip`) at the request's port, or null.
    using ObjectPtr = std::unique_ptr<PLT_MediaObject>;
    // A folder titled `title` (else its last component; "Root" for the root).
    ObjectPtr BuildContainer(const std::string& title, const std::string& path, bool with_count, bool keep_extension);
    // An item or folder below "$/Files"; null for a path that names nothing or
    // lies outside the documents folder.
    ObjectPtr BuildFileItem(const std::string& path, const NPT_HttpRequestContext& context, bool with_count,
                            bool keep_extension, bool allip);
    // `ext`: the song's served extension when the caller found it already.
    ObjectPtr BuildMusicItem(const lv::MPMediaItem& song, const std::string& path,
                             const NPT_HttpRequestContext& context, bool allip, const std::string* ext = nullptr);
    ObjectPtr BuildPlaylistItem(const lv::MPMediaPlaylist& playlist, const std::string& path,
                                const NPT_HttpRequestContext& context, bool allip);
    ObjectPtr BuildAssetItem(const lv::PHAsset& asset, const std::string& path, const NPT_HttpRequestContext& context,
                             bool allip);

    // ---- objects for pushing (main thread) ----
    // Each returns a new item with its resource for the first device address
    // at m_ServerPort and its complete DIDL-Lite text, or null when nothing
    // can be pushed (invalid protocol information, empty title or name).
    using ItemPtr = std::unique_ptr<PLT_MediaItem>;
    // A `CastFileItem`: "svrPath" (required), "duration" (seconds, optional).
    ItemPtr BuildFileMediaObject(const lv::Dictionary& item);
    ItemPtr BuildMusicMediaObject(const lv::MPMediaItem& song);
    ItemPtr BuildPlaylistMediaObject(const lv::MPMediaPlaylist& playlist);
    ItemPtr BuildAssetMediaObject(const lv::PHAsset& asset);
    // `WebMediaItem`s: a downloaded or direct web medium, the progressive
    // relay's and the HLS relay's item. A downloaded medium (its
    // "file_downloaded" a file of the temporary folder with one link) is
    // recorded: "$/Online/" serves that file and no other.
    ItemPtr BuildOnlineMediaObject(const lv::Dictionary& item);
    ItemPtr BuildProxyMediaObject(const lv::Dictionary& item);
    ItemPtr BuildHLSMediaObject(const lv::Dictionary& item);

    // The device's HTTP port, written before each push object is built.
    std::atomic<NPT_UInt16> m_ServerPort{0};

    // The body of a generated response, shared with the one-entry cache.
    using Body = std::shared_ptr<const std::vector<std::uint8_t>>;
    // Forgets the cached body (the content directory does at every children browse).
    void DropCachedBody();

    // A stopping device: every request waiting here (for m_ServeLock, a
    // conversion, the photo library) gives up at once, so the stop is quick.
    void OnDeviceStopping() override;
    void OnDeviceStarting() override;

protected:
    // ---- serving (LVMediaServerDelegateServe.cpp) ----
    // Takes m_ServeLock into `lock`; false when the device stops first.
    bool LockServe(std::unique_lock<std::timed_mutex>& lock);
    bool Stopping() const { return m_Stopping.load(); }
    // The one-entry cache, keyed by the path and the "PhotoSizeType" the body was made for.
    void NoteRequestedPath(const NPT_String& path, long long photo_size);
    Body CachedBody(const NPT_String& path, long long photo_size);
    void KeepBody(const NPT_String& path, long long photo_size, Body body);
    // The original or converted file of a video, or 503 while its conversion
    // runs; NPT_ERROR_NOT_IMPLEMENTED when neither can be served (the caller
    // streams the asset). Not under m_ServeLock: it waits.
    NPT_Result ServeVideoAsset(const NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                               NPT_HttpResponse& response, const lv::PHAsset& asset);
    // A photo's original bytes or its rendering at the "PhotoSizeType" size. Under m_ServeLock.
    Body PhotoAssetBody(const lv::PHAsset& asset);
    // A documents photo resized for "PhotoSizeType"; null when it is served as it is.
    Body ResizedFileBody(const std::string& file);
    // The headers the kit gives files, for a body made here.
    NPT_Result ServeStream(const NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                           NPT_HttpResponse& response, const NPT_String& file_path, NPT_InputStreamReference& stream,
                           NPT_TimeStamp modified);

    // Resources of a browse item; false when the addresses cannot be read.
    // `item_info` is the protocol information newItem found for `item_path`:
    // it serves the resources too when both names end in the same extension.
    bool AddBrowseResources(PLT_MediaItem& object, const std::string& relative_path, PLT_MediaItemResource res,
                            const NPT_HttpRequestContext& context, bool allip, bool album_art,
                            std::string_view item_path, const PLT_ProtocolInfo& item_info);
    // The path of a listing entry of `folder`; none for an entry without its
    // library object or of no listed type. `ext`: a song's served extension.
    static std::optional<std::string> ListedChildPath(const std::string& folder, const lv::FolderContentEntry& entry,
                                                      std::string* ext);
    // BuildFileItem for the documents file `file` at `path`, as `st` describes it.
    ObjectPtr BuildFileItemOf(const std::string& path, const std::string& file, const struct stat& st,
                              const NPT_HttpRequestContext& context, bool with_count, bool keep_extension, bool allip);
    // What a documents file's text in a children browse depends on besides
    // the file, as a number of m_FileTexts; none when the addresses cannot be read.
    std::optional<std::uint64_t> FileTextVariant(const NPT_HttpRequestContext& context, bool allip,
                                                 std::uint32_t mask);
    // Appends the escaped DIDL-Lite text of the documents entry at `path` as
    // a children browse lists it (`appended`: false for an entry that is no
    // object); a file's text is kept in m_FileTexts under `variant`, and a
    // file whose version is unchanged is not built again.
    // `file` and `st`: the entry's documents path and stat when the caller has them.
    NPT_Result AppendFileObject(std::string& out, const std::string& path, const NPT_HttpRequestContext& context,
                                bool allip, std::uint32_t mask, std::optional<std::uint64_t> variant,
                                bool& appended, const std::string* file = nullptr,
                                const struct stat* st = nullptr);
    // The object a listing shows for `entry` at `child`.
    ObjectPtr BuildListedObject(const std::string& child, const lv::FolderContentEntry& entry,
                                const NPT_HttpRequestContext& context, bool allip, const std::string& ext);
    // The object at `path` as BrowseMetadata answers it; null when the path
    // names nothing (an unknown id).
    ObjectPtr BuildObjectAt(const std::string& path, const NPT_HttpRequestContext& context, bool allip);
    // The folder `path` as its parent's listing shows it; null when the
    // parent lists no such folder.
    ObjectPtr BuildListedContainer(const std::string& path, const NPT_HttpRequestContext& context, bool allip);
    // A path below a top folder the current sharing type does not publish.
    static bool IsHiddenBySharing(const std::string& path);

    // Web items differ only by their resource's folder ("Online", "url", "hls").
    ItemPtr BuildWebMediaObject(const lv::Dictionary& item, const char* kind, bool direct_allowed);
    // The resource for `relative_path` on the first push address, album art
    // after it when `album_art`; `res` carries size, duration and resolution.
    void AddPushResource(PLT_MediaItem& object, const std::string& relative_path, PLT_MediaItemResource res,
                         bool album_art);
    static void KeepDidl(PLT_MediaItem& object);
    // The files of the temporary folder pushed for a cast, by name: the
    // file a name stood for then (device and inode), the oldest forgotten
    // past a few hundred. Guarded by m_OnlineLock alone.
    void RecordCastFile(const std::string& name, const std::string& downloaded);
    std::optional<std::string> CastFileNamed(const std::string& name);

    friend struct LVMediaServerDelegateTestAccess;
    std::timed_mutex m_ServeLock;
    std::mutex m_CacheLock;
    std::atomic<bool> m_Stopping{false};
    NPT_String m_LastServedPath;
    long long m_LastServedPhotoSize = 0;
    Body m_LastServedData;
    std::mutex m_OnlineLock;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> m_CastFiles;
    std::deque<std::string> m_CastFileOrder;
    lv::DocumentDidlCache m_FileTexts;
    lv::DocumentFolderWatch m_FolderWatch;

    // The documents' kept texts and stats serve a controller paging through
    // a folder; once no children browse of documents came for a while they
    // go, and an idle server holds no copy of its folders' answers.
    std::atomic<std::chrono::nanoseconds::rep> m_DocumentsQuiet{std::chrono::nanoseconds(std::chrono::seconds(30)).count()};
    // Any thread: a children browse of a documents folder.
    void NoteDocumentsBrowsed();
    // Main loop: drops the kept texts and stats once browses have been quiet.
    void DropQuietDocuments();
    std::atomic<std::int64_t> m_DocumentsBrowsedAt{0};  // the main loop's clock
    std::atomic<bool> m_DropScheduled{false};
};
