// The title, file-name and typing rules of detected media, and the shapes of
// the page script's messages and answers.
#include "web/screens/WebMediaRules.h"

#include <cctype>
#include <cmath>
#include <charconv>

#include "platform/foundation/Json.h"
#include "platform/foundation/Utf8.h"
#include "platform/net/URL.h"
#include "platform/net/URLResponse.h"
#include "shell/LVHelper.h"

namespace lv::WebMediaRules {

namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit: 'b' is 98 - 97 + 10 = 11.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX sequences decoded; a "%" that starts none stays as it is.
std::string percentDecoded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a "%" or "%4" at the very end is copied as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%41" gives 4 * 16 + 1 = 65, the letter "A". The result is not looked at again,
                // so "%2541" becomes "%41" and no more.
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    // Checked only once the text is complete, as one character can span several escapes: "%C3%A9"
    // is two bytes of a single letter.
    return validUtf8(out);
}

// The last "/"-separated element, trailing slashes ignored.
std::string lastPathComponent(std::string_view text) {
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    // The loop above stops at one character, so a text of slashes alone, such as "///", ends up
    // here.
    if (text == "/") return "/";
    auto slash = text.rfind('/');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

// The extra 1 is the dot: "clip.mp4" keeps 8 - 3 - 1 = 4 characters, "clip".
std::string withoutExtension(const std::string& name) {
    std::string ext = LVHelper::pathExtension(name);
    return ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
}

// std::tolower is undefined for negative values, which bytes of UTF-8 text can be where char is
// signed; hence the cast.
std::string lowered(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Counts the bytes that start a UTF-8 character and skips continuation bytes (binary 10xxxxxx), so
// a two-byte "é" counts once.
std::size_t characterCount(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The HLS flag is only ever set here: a type without it leaves an earlier flag in place.
void setType(WebMediaItem& item, const char* ext, const char* type, bool hls) {
    item.set(WebMediaKey::file_ext, Value(ext));
    item.set(WebMediaKey::file_type, Value(type));
    if (hls) item.set(WebMediaKey::hls, Value(true));
}

// The type's extension on a "file_name" that has none.
void addExtension(WebMediaItem& item) {
    // Needs "file_ext" to be set already, so it runs after setType. "clip" with "mp4" becomes
    // "clip.mp4"; a name that is missing or has an extension stays.
    const std::string& ext = item.stringForKey(WebMediaKey::file_ext);
    const Value& name = item.get(WebMediaKey::file_name);
    if (ext.empty() || !name.isString() || !LVHelper::pathExtension(name.asString()).empty()) return;
    // The added extension can push a name over the length limit, so it is shortened again.
    item.set(WebMediaKey::file_name, Value(safeFileName(name.asString() + "." + ext)));
}

// One typing rule. It applies only to items of its mediaType and matches when either needle occurs
// anywhere in the text; needle2 is null where one is enough.
struct Row {
    int mediaType;
    const char* needle;
    const char* needle2;
    const char* ext;
    const char* type;
    bool hls;
};

// The order counts, as the first matching row of the item's media type wins: a photo at
// "a.jpg?from=b.png" is typed JPG.
constexpr Row kByAddress[] = {
    {3, ".mp3", nullptr, "mp3", "MP3", false}, {3, ".m4a", nullptr, "m4a", "M4A", false},
    {2, ".mp4", nullptr, "mp4", "MP4", false}, {2, ".m3u8", nullptr, "m3u8", "HLS", true},
    {1, ".jpg", nullptr, "jpg", "JPG", false}, {1, ".png", nullptr, "png", "PNG", false},
    {1, ".gif", nullptr, "gif", "GIF", false},
};

// The needles are in lower case and the search respects case, so a type must arrive lowered, as
// readMediaPlayingParams returns it. Parameters after the type do no harm: "video/mp4; codecs=x"
// still matches.
constexpr Row kByMIME[] = {
    {1, "image/jpeg", nullptr, "jpg", "JPG", false},
    {1, "image/png", nullptr, "png", "PNG", false},
    {1, "image/gif", nullptr, "gif", "GIF", false},
    {1, "image/bmp", nullptr, "bmp", "BMP", false},
    {2, "video/mp4", nullptr, "mp4", "MP4", false},
    {2, "x-mpegurl", "apple.mpegurl", "m3u8", "HLS", true},
    {3, "audio/mpeg", nullptr, "mp3", "MP3", false},
    {3, "audio/mp4", "audio/x-m4a", "m4a", "M4A", false},
};

// The size is a template parameter so that both tables, of different lengths, go through the same
// loop.
template <std::size_t N>
void applyFirst(WebMediaItem& item, const Row (&rows)[N], const std::string& text) {
    // "media_type" must be filled in beforehand, as it selects the rows that are tried.
    const std::int64_t mediaType = item.integerForKey(WebMediaKey::media_type);
    for (const Row& r : rows) {
        if (r.mediaType != mediaType) continue;
        if (text.find(r.needle) != std::string::npos || (r.needle2 && text.find(r.needle2) != std::string::npos)) {
            setType(item, r.ext, r.type, r.hls);
            break;
        }
    }
    // Runs without a match too: a "file_ext" from an earlier call can still complete the name.
    addExtension(item);
}

} // namespace

std::string mediaFileNameFromUrl(const std::string& url) {
    const std::string decoded = percentDecoded(url);
    std::string name = lastPathComponent(decoded);
    const std::string ext = LVHelper::pathExtension(name);
    const auto query = decoded.find('?');
    // A short extension is believed even when it comes from the query: "get?file=a.mp3" keeps its
    // name. None, or one of five or more characters, suggests that the query got in the way.
    if ((ext.empty() || ext.size() >= 5) && query != std::string::npos)
        name = lastPathComponent(std::string_view(decoded).substr(0, query));
    return safeFileName(name);
}

std::string safeFileName(const std::string& name) {
    constexpr std::size_t kMax = 255;
    // Both kinds of slash separate, so "a/b\c.mp4" gives "c.mp4".
    const std::size_t slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::string ext = LVHelper::pathExtension(base);
    // The limit is in bytes. With "mp4" the stem gets at most 255 - 3 - 1 = 251, and 251 + 1 + 3
    // is 255 again. The "+ 2" leaves room for the dot and at least one byte of stem.
    if (base.size() > kMax && !ext.empty() && ext.size() + 2 <= kMax) {
        // The stem is cut on a UTF-8 character boundary; the extension stays whole.
        std::size_t n = kMax - ext.size() - 1;
        while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80) --n;
        base = base.substr(0, n) + "." + ext;
    }
    // A long name without a usable extension arrives here uncut.
    return URLResponse::safeFileName(base);
}

bool isWebAddress(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) return false;
    const std::string scheme = lowered(url.substr(0, colon));
    return (scheme == "http" || scheme == "https") && url.compare(colon, 3, "://") == 0;
}

// A playlist MIME type decides alone, whatever the address looks like; the address is consulted
// only without one.
bool looksLikeHLS(const std::string& url, const std::string& mimeType) {
    const std::string type = lowered(mimeType);
    if (type.find("mpegurl") != std::string::npos) return true;
    // Query and fragment are cut off first, so "a.mp4?next=b.m3u8" is not taken for a playlist.
    std::string path = url.substr(0, url.find_first_of("?#"));
    static constexpr std::string_view kExt = ".m3u8";
    // The length test comes first because the subtraction would wrap around on a shorter path. A
    // bare ".m3u8" does not count.
    return path.size() > kExt.size() && lowered(path.substr(path.size() - kExt.size())) == kExt;
}

// Returns nothing if the text is no playlist at all. A media playlist, which names no variants,
// still gives a result, with an empty list.
std::optional<OfferedPlaylist> readOfferedPlaylist(const std::string& body, const std::string& url) {
    std::string_view text(body);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    if (text.substr(0, 7) != "#EXTM3U") return std::nullopt;
    OfferedPlaylist playlist;
    auto base = URL::withString(url);
    // Ties a stream tag to the address on a later line; blank lines and other tags in between do
    // not break the tie.
    bool variantFollows = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // `text` moves on before the line is examined, so each `continue` below still makes
        // progress; a last line without a line break empties it.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
        if (line.empty()) continue;
        if (line.front() == '#') {
            if (line.substr(0, 18) == "#EXT-X-STREAM-INF:") playlist.master = variantFollows = true;
            // Renditions (audio, subtitles) and I-frame lists name theirs in an attribute.
            if (line.substr(0, 13) == "#EXT-X-MEDIA:" || line.substr(0, 26) == "#EXT-X-I-FRAME-STREAM-INF:") {
                playlist.master = true;
                // The 5 skips URI=" itself. With the tag's quote at `at` + 4 and the address
                // a.m3u8, the closing quote is at `at` + 11 and the length is 11 - 5 = 6. A tag
                // without the attribute marks a master but adds no address.
                const auto at = line.find("URI=\"");
                const auto end = at == std::string_view::npos ? at : line.find('"', at + 5);
                if (base && end != std::string_view::npos)
                    if (auto uri = URL::withString(std::string(line.substr(at + 5, end - at - 5)), *base))
                        playlist.variants.push_back(uri->absoluteString());
            }
            continue;
        }
        // An address that no stream tag announced is a media segment, not a variant.
        if (!variantFollows) continue;
        // One tag covers one address, so the next address needs its own.
        variantFollows = false;
        // Without a parsed playlist address nothing can be resolved; the playlist may still be
        // marked as a master.
        if (!base) continue;
        if (auto variant = URL::withString(std::string(line), *base)) playlist.variants.push_back(variant->absoluteString());
    }
    return playlist;
}

std::string mediaTitleFromUrl(const std::string& url, const std::string& pageTitle) {
    // A page title of 15 characters or more is telling enough alone. A shorter one gets the file
    // name added: "Home" and "clip.mp4" give "Home - clip".
    if (characterCount(pageTitle) > 14) return pageTitle;
    const std::string name = withoutExtension(mediaFileNameFromUrl(url));
    if (!name.empty()) return pageTitle.empty() ? name : pageTitle + " - " + name;
    // With no file name the page title stands alone, and the whole address is the last resort.
    return pageTitle.empty() ? url : pageTitle;
}

void updateMediaItemFileTypeByMediaURL(WebMediaItem& item) {
    applyFirst(item, kByAddress, item.stringForKey(WebMediaKey::media_url));
}

void updateMediaItemFileTypeWithMIMEType(WebMediaItem& item, const std::string& mimeType) {
    // A matching row replaces what the address suggested earlier; without a match that stays.
    applyFirst(item, kByMIME, mimeType);
}

std::optional<ScriptMessage> readScriptMessage(const Value& body) {
    const Dictionary* d = body.dictionaryPtr();
    if (!d) return std::nullopt;
    const Value& method = d->get("method");
    if (!method.isString()) return std::nullopt;
    ScriptMessage m;
    m.method = method.asString();
    // Taken over in any shape: whoever uses the parameters checks them, as readMediaPlayingParams
    // does.
    m.params = d->get("params");
    // An ID that is not a string reads as none.
    if (const Value& id = d->get("callBackID"); id.isString()) m.callBackID = id.asString();
    return m;
}

std::optional<MediaPlaying> readMediaPlayingParams(const Value& params) {
    const Dictionary* d = params.dictionaryPtr();
    if (!d) return std::nullopt;
    const Value& url = d->get("url");
    // The address is the only field a message must have; the others are left unset when they are
    // absent or of the wrong type.
    if (!url.isString() || url.asString().empty()) return std::nullopt;
    MediaPlaying m;
    m.url = url.asString();
    // JSON carries Infinity as null: a live stream reads as no duration.
    if (const Value& v = d->get("duration"); (v.isInteger() || v.isReal())) {
        double seconds = v.asDouble();
        if (std::isfinite(seconds) && seconds >= 0) m.duration = seconds;
    }
    // The presence of the key decides, not its value.
    m.isVideo = d->contains("is_video");
    if (const Value& p = d->get("poster"); p.isString()) m.poster = p.asString();
    if (const Value& t = d->get("type"); t.isString()) m.mimeType = lowered(t.asString());
    return m;
}

// Returns only the inside of the literal; the caller adds the quotes. Each input character is
// handled once, so the backslashes added here are not escaped again: it's becomes it\'s.
std::string javaScriptSingleQuoted(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; continue;
        case '\'': out += "\\'"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        default: break;
        }
        // U+2028 and U+2029 end a line in a script too: E2 80 A8 / E2 80 A9.
        if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // Skips the other two bytes of the three-byte character.
            i += 2;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

std::string answerText(const Value& answer) {
    if (answer.isDictionary() || answer.isArray()) {
        std::string json = Json::write(answer, true);
        std::string out;
        // Line breaks inside JSON strings are written as escapes, so only those of the layout are
        // dropped and the answer fits on one line.
        for (char c : json)
            if (c != '\n') out.push_back(c);
        return out;
    }
    if (answer.isString()) return answer.asString();
    return Json::write(answer);
}

std::string methodCallbackScript(const std::string& callBackID, const std::string& answer) {
    // The ID becomes a string, the answer goes in as script text, so a dictionary arrives as an
    // object: theApp.methodCallback('7', {"return":true});
    return "theApp.methodCallback('" + javaScriptSingleQuoted(callBackID) + "', " + answer + ");";
}

std::string longPressProbeScript(double x, double y) {
    // "%f" of the C library, whatever the process's locale says of decimal points.
    auto fixed = [](double v) {
        char buf[64];
        // Six decimals, always with a point: 12.5 becomes "12.500000". A decimal comma would break
        // the script.
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
        return std::string(buf, r.ptr);
    };
    // The script settles on `item` in steps: the element at the point, else its first direct IMG
    // child; an element without children that is neither image nor frame is taken out of the page,
    // and the one beneath it is looked up. The "IFRAME:" prefix lets onLongPressProbeResult tell a
    // frame from an image.
    return "var x = " + fixed(x) + ", y = " + fixed(y) + ";" +
           "var item = document.elementFromPoint(x, y);if (item.nodeName == 'IFRAME') 'IFRAME:' + item.src;"
           "if (item.nodeName != 'IMG') {  var child = item.firstChild;  while(child) {    if (child.nodeName == "
           "'IMG') { item = child; break; }    child = child.nextSibling;  }}if (item.nodeName != 'IMG' && "
           "item.nodeName != 'IFRAME' && item.children.length == 0) {  item.parentNode.removeChild(item); item = "
           "document.elementFromPoint(x, y);}if (item.nodeName == 'IMG') item.src;" +
           // A statement that does not run ends a script with undefined, so
           // the frame's answer above never comes out: say the result last.
           "item.nodeName == 'IFRAME' ? 'IFRAME:' + item.src : (item.nodeName == 'IMG' ? item.src : undefined);";
}

} // namespace lv::WebMediaRules
