#pragma once
// The built-in media server's delegate: it names every object of the server's
// tree (ids to paths), builds the media objects the control point pushes,
// answers the content directory and serves the resources over HTTP.
//
// Threads: the push builders run on the main thread inside LVMediaServer's
// push entry points, right after m_ServerPort was written there. Browse,
// Search and ServeFile run on the device's HTTP connection threads, several
// at once. m_ServeLock serialises the library and resizing work of ServeFile;
// m_CacheLock guards the one-entry response cache (m_LastServedPath,
// m_LastServedData) alone. Lock order: m_ServeLock, then m_CacheLock; the
// cache lock is never held while waiting on anything.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Dictionary.h"
#include "platform/kit/PLT_FileMediaServerDelegate.h"
#include "platform/kit/PLT_MediaItem.h"
#include "platform/media/MPMediaItem.h"
#include "platform/media/PHAsset.h"

class LVMediaServerDelegate : public PLT_FileMediaServerDelegate {
public:
    // `url_root` "/" and `file_root` "$" in the application.
    LVMediaServerDelegate(const char* url_root, const char* file_root);
    ~LVMediaServerDelegate() override;

    // Object id to server path: no id -20000; "4" and "13" are "0/Music", "15"
    // "0/Videos", "16" "0/Pictures"; otherwise "$" + the id without its
    // leading "0" (an id not starting with "0" is appended whole).
    NPT_Result GetFilePath(const char* object_id, NPT_String& file_path) override;

    // A resource request for `file_path` ("$/..."). Until resource serving
    // exists every path answers 404.
    NPT_Result ServeFile(const NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                         NPT_HttpResponse& response, const NPT_String& file_path) override;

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
    // relay's and the HLS relay's item.
    ItemPtr BuildOnlineMediaObject(const lv::Dictionary& item);
    ItemPtr BuildProxyMediaObject(const lv::Dictionary& item);
    ItemPtr BuildHLSMediaObject(const lv::Dictionary& item);

    // The device's HTTP port, written before each push object is built.
    std::atomic<NPT_UInt16> m_ServerPort{0};

protected:
    // Web items differ only by their resource's folder ("Online", "url", "hls").
    ItemPtr BuildWebMediaObject(const lv::Dictionary& item, const char* kind, bool direct_allowed);
    // The resource for `relative_path` on the first push address, album art
    // after it when `album_art`; `res` carries size, duration and resolution.
    void AddPushResource(PLT_MediaItem& object, const std::string& relative_path, PLT_MediaItemResource res,
                         bool album_art);
    static void KeepDidl(PLT_MediaItem& object);

    std::mutex m_ServeLock;
    std::mutex m_CacheLock;
    NPT_String m_LastServedPath;
    std::shared_ptr<const std::vector<std::uint8_t>> m_LastServedData;
};
