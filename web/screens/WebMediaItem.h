#pragma once
// A medium the browser detected in a page: a mutable dictionary with string
// keys, booleans as numbers, an absent flag meaning NO. The screen lists
// them in `mediaItems` (newest last, no two of one "media_url") and plays
// one as `currentItem`; both hold the same shared record, so a change made
// while the item plays (its relay's file name, a saved path) shows in the
// list too. The media server's push objects read the record as a Dictionary.
//
// Main thread only, except that a request's completion may fill a new item
// that nothing else sees yet.
#include <memory>
#include <utility>
#include <vector>

#include <optional>

#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Value.h"
#include "platform/net/M3U8PlaylistModel.h"

namespace lv {

struct WebMediaItem : Dictionary {
    using Dictionary::Dictionary;
    WebMediaItem() = default;
    explicit WebMediaItem(Dictionary values) : Dictionary(std::move(values)) {}
    // "hls_model": the parsed playlist of an HLS item once it was retrieved
    // (the master with its variants, and the main media playlist).
    std::optional<M3U8PlaylistModel> hlsModel;
};
using WebMediaItemRef = std::shared_ptr<WebMediaItem>;
using WebMediaItemList = std::vector<WebMediaItemRef>;

// The record's keys.
namespace WebMediaKey {
inline constexpr const char* title = "title";
inline constexpr const char* media_url = "media_url";
// 1 photo, 2 video, 3 audio.
inline constexpr const char* media_type = "media_type";
inline constexpr const char* duration = "duration";
inline constexpr const char* file_name = "file_name";
inline constexpr const char* thumbnail_url = "thumbnail_url";
inline constexpr const char* file_ext = "file_ext";
// The badge text: "MP3", "M4A", "MP4", "HLS", "JPG", "PNG", "GIF", "BMP" or "LIVE".
inline constexpr const char* file_type = "file_type";
inline constexpr const char* hls = "hls";
inline constexpr const char* hls_live = "hls_live";
inline constexpr const char* hls_proxy = "hls_proxy";
inline constexpr const char* hls_proxy_stream = "hls_proxy_stream";
inline constexpr const char* hls_proxy_files = "hls_proxy_files";
inline constexpr const char* local_proxy = "local_proxy";
inline constexpr const char* local_connected = "local_connected";
inline constexpr const char* save_to_files = "save_to_files";
inline constexpr const char* file_downloaded = "file_downloaded";
inline constexpr const char* file_ts = "file_ts";
inline constexpr const char* file_downloaded_ts = "file_downloaded_ts";
inline constexpr const char* processed = "processed";
} // namespace WebMediaKey

enum class WebMediaType : int { Photo = 1, Video = 2, Audio = 3 };

} // namespace lv
