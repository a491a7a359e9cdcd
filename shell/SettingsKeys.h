#pragma once
// Literal keys of the standard user defaults. The registered ones (with
// their defaults) are set up by SettingsRegistry; the others read as NO, 0
// or nil until something writes them.
namespace lv::SettingsKey {

// Registered at every launch, in this order (see SettingsRegistry).
inline constexpr char AutoSetRenderer[] = "AutoSetRenderer";
inline constexpr char AutoTS2MP4[] = "AutoTS2MP4";
inline constexpr char PlayVideoUsingAVPlayer[] = "PlayVideoUsingAVPlayer";
inline constexpr char StopBeforePlay[] = "StopBeforePlay";
inline constexpr char StopOnQuit[] = "StopOnQuit";
inline constexpr char WorkAsServer[] = "WorkAsServer";
inline constexpr char WorkAsRenderer[] = "WorkAsRenderer";
inline constexpr char DeviceName[] = "DeviceName";
// The UDNs of the built-in server and renderer, made once (strings).
inline constexpr char MediaServerUUID[] = "MediaServerUUID";
inline constexpr char MediaRendererUUID[] = "MediaRendererUUID";
inline constexpr char PhotoSizeType[] = "PhotoSizeType";
inline constexpr char VideoSizeType[] = "VideoSizeType";
inline constexpr char RotatePortraitVideo[] = "RotatePortraitVideo";
inline constexpr char SlideshowInterval[] = "SlideshowInterval";
inline constexpr char SuccessCount[] = "SuccessCount";
inline constexpr char AppRated[] = "AppRated";
inline constexpr char newsUrl[] = "newsUrl";
inline constexpr char AppVersion[] = "AppVersion";

// Not registered: absent means NO, 0 or nil.
inline constexpr char AppleLanguages[] = "AppleLanguages";        // array of language codes
inline constexpr char ConvertMusicToMP3[] = "ConvertMusicToMP3";  // BOOL
inline constexpr char lastPlayedMedia[] = "lastPlayedMedia";      // dictionary
inline constexpr char lastRateAskTime[] = "lastRateAskTime";      // date
inline constexpr char lastRendererName[] = "lastRendererName";    // string
inline constexpr char LastPasteUrl[] = "LastPasteUrl";            // string
inline constexpr char LastWebUrl[] = "LastWebUrl";                // string

// Used by other subsystems only; named here so that nothing else reuses them.
inline constexpr char WebViewUserAgent[] = "WebViewUserAgent";
inline constexpr char lockedFolders[] = "lockedFolders";
inline constexpr char Username[] = "Username";
inline constexpr char Password[] = "Password";
inline constexpr char paintCount[] = "paintCount";
inline constexpr char paintColor[] = "paintColor";
inline constexpr char paintTextColor[] = "paintTextColor";

} // namespace lv::SettingsKey
