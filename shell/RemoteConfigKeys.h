#pragma once
// Keys of the remote configuration. Their shipped defaults are the bundle
// resource "RemoteConfigDefaults.plist": "news_url" and "web_homepage" empty
// (no news page; the browser's own home page), "save_web_media" YES.
namespace lv::RemoteConfigKey {

inline constexpr char news_url[] = "news_url";              // string
inline constexpr char web_homepage[] = "web_homepage";      // string
inline constexpr char save_web_media[] = "save_web_media";  // BOOL

// Name of the bundle resource holding the defaults (type "plist").
inline constexpr char DefaultsResource[] = "RemoteConfigDefaults";

} // namespace lv::RemoteConfigKey
