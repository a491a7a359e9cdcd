#pragma once
// The browser's rules for a detected medium that need no page: its title and
// file name from the address, its type from the address or from a MIME type,
// what a page script's message may carry, and the page call that answers a
// request.
//
// Thread-safe (no shared state).
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "web/screens/WebMediaItem.h"

namespace lv {

namespace WebMediaRules {

// The title of the medium at `url` on a page titled `pageTitle`: the page
// title when it is longer than 14 characters, else "<page> - <name>" with the
// file name without extension (the name alone without a page title, the page
// title without a name, the address without either).
std::string mediaTitleFromUrl(const std::string& url, const std::string& pageTitle);

// The last path component of the percent-decoded address; when it has no
// extension or one of 5 or more characters and the address has a query, the
// last component of the part before the first "?". Reduced to one safe file
// name as below: empty when nothing usable remains.
std::string mediaFileNameFromUrl(const std::string& url);

// `name` as one safe file name: its last component, without control
// characters, not "." or "..", and at most 255 bytes, a longer name cut
// before its extension (on a character boundary) so that it keeps it.
std::string safeFileName(const std::string& name);

// Whether the address is one of the web (http or https, in any case): the
// only media a page may have listed, cast or fetched; a page's "file:" or
// other addresses would hand this machine's files out.
bool isWebAddress(const std::string& url);

// Whether a resource looks like an HLS playlist by its MIME type (any case)
// or by its address (a path ending in ".m3u8", any case).
bool looksLikeHLS(const std::string& url, const std::string& mimeType);

// A playlist a page loaded, read far enough to tell a master playlist (with
// the absolute addresses of the playlists it names: its variants, renditions
// and I-frame lists) from a media playlist; nullopt when the body is no
// playlist.
struct OfferedPlaylist {
    bool master = false;
    std::vector<std::string> variants;
};
std::optional<OfferedPlaylist> readOfferedPlaylist(const std::string& body, const std::string& url);

// Typing by substrings of "media_url" for the item's "media_type" (".mp3",
// ".m4a", ".mp4", ".m3u8", ".jpg", ".png", ".gif", case-sensitive), then the
// extension added to an extension-less "file_name".
void updateMediaItemFileTypeByMediaURL(WebMediaItem& item);
// Typing by a lower-case MIME type, then the extension as above.
void updateMediaItemFileTypeWithMIMEType(WebMediaItem& item, const std::string& mimeType);

// A message posted to "theApp", as far as it has the expected shape: a
// dictionary body with a string "method"; "callBackID" kept only when a string.
struct ScriptMessage {
    std::string method;
    Value params;
    std::optional<std::string> callBackID;
};
std::optional<ScriptMessage> readScriptMessage(const Value& body);

// What "OnMediaPlaying" reports, as far as it can be used: nullopt unless the
// params are a dictionary with a string "url" that is not empty.
struct MediaPlaying {
    std::string url;
    std::optional<double> duration;  // a finite number of 0 or more
    bool isVideo = false;            // "is_video" present, whatever its value
    std::string poster;              // empty when none or not a string
    std::string mimeType;            // "type": the type the page gave, lower-cased; empty when none
};
std::optional<MediaPlaying> readMediaPlayingParams(const Value& params);

// `text` as the body of a JavaScript single-quoted string literal: backslash,
// quote and the line terminators (CR, LF, U+2028, U+2029) escaped.
std::string javaScriptSingleQuoted(const std::string& text);
// The answer's text: a dictionary or array as JSON on one line, anything
// else as its plain text form.
std::string answerText(const Value& answer);
// "theApp.methodCallback('<id>', <answer>);" with the ID escaped.
std::string methodCallbackScript(const std::string& callBackID, const std::string& answer);

// The probe the long press evaluates at a point of the page, in points.
std::string longPressProbeScript(double x, double y);

} // namespace WebMediaRules

} // namespace lv
