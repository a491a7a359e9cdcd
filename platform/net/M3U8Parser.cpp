/*
 * Walks the text once, line by line, and fills a master and a media playlist side by side. A tag
 * line sets fields or leaves an entry pending, and the next line without a leading # is the URI
 * that completes it. The helpers above the parser turn pieces of a line into values, and a piece
 * they cannot read mostly leaves a default or drops one entry. A missing header, an overlong line
 * or too many entries ends the parse with an error instead. Sequence numbers wait until the whole
 * text has been read.
 */
#include "platform/net/M3U8Parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/net/URL.h"

namespace lv {
namespace {

Error parseError(long code, const char* text) { return Error{M3U8ErrorDomain, code, text}; }

// substr clamps to the length of s, so a text shorter than the prefix compares unequal instead of
// reading past its end.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Carriage returns go only at the back, which is what lets CRLF playlists match tags such as
// #EXT-X-ENDLIST that are compared whole.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A decimal number of the whole text; nullopt otherwise (or not finite).
std::optional<double> number(std::string_view s) {
    s = trim(s);
    if (s.empty() || s.size() > 64) return std::nullopt;
    // strtod needs a terminated string, which a view into the playlist is not. The length limit
    // above keeps this copy small.
    std::string copy(s);
    char* end = nullptr;
    double v = std::strtod(copy.c_str(), &end);
    // The end pointer must reach the end of the copy, so "9.5s" is refused instead of being read
    // as 9.5.
    if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Whole text or nothing: "12a", an empty text and a value beyond 64 bits all give nullopt. A minus
// sign is accepted, so callers check the range themselves.
std::optional<std::int64_t> integer(std::string_view s) {
    s = trim(s);
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// The attribute list of a tag: NAME=value pairs, values possibly quoted.
std::vector<std::pair<std::string, std::string>> attributes(std::string_view s) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    // At most 64 pairs are read from one tag; whatever follows them is ignored.
    while (i < s.size() && out.size() < 64) {
        while (i < s.size() && (s[i] == ',' || s[i] == ' ')) ++i;
        std::size_t eq = s.find('=', i);
        if (eq == std::string_view::npos) break;
        std::string name(trim(s.substr(i, eq - i)));
        std::size_t v = eq + 1;
        std::string value;
        // Quoted values are cut at the closing quote, not at a comma, so CODECS="avc1,mp4a" stays
        // one value. Without a closing quote the value runs to the end, and i then passes
        // s.size(), which ends the loop.
        if (v < s.size() && s[v] == '"') {
            std::size_t close = s.find('"', v + 1);
            if (close == std::string_view::npos) close = s.size();
            value = std::string(s.substr(v + 1, close - v - 1));
            i = close + 1;
        } else {
            std::size_t comma = s.find(',', v);
            if (comma == std::string_view::npos) comma = s.size();
            value = std::string(trim(s.substr(v, comma - v)));
            i = comma;
        }
        out.emplace_back(std::move(name), std::move(value));
    }
    return out;
}

M3U8Resolution resolution(const std::string& s) {
    M3U8Resolution r;
    // For "1280x720" the x is at index 4, giving 1280 and 720. If either side is unreadable or not
    // positive, both stay 0, so a half-filled size is not returned.
    std::size_t x = s.find_first_of("xX");
    if (x == std::string::npos) return r;
    auto w = integer(std::string_view(s).substr(0, x));
    auto h = integer(std::string_view(s).substr(x + 1));
    if (w && h && *w > 0 && *h > 0) {
        r.width = static_cast<double>(*w);
        r.height = static_cast<double>(*h);
    }
    return r;
}

// Without a base, only a URI that is absolute by itself resolves. On nullopt the parser drops the
// entry and reads on.
std::optional<std::string> resolve(std::string_view uri, const std::optional<URL>& base) {
    std::string ref(uri);
    if (base) {
        if (auto u = URL::withString(ref, *base)) return u->absoluteString();
        return std::nullopt;
    }
    if (auto u = URL::withString(ref)) return u->absoluteString();
    return std::nullopt;
}

} // namespace

std::vector<M3U8Variant> M3U8MasterPlaylist::variantsSortedByBandwidth(bool ascending) const {
    std::vector<M3U8Variant> out = variants;
    // The comparisons are strict, as stable_sort requires. Sorting works on a copy, so the
    // playlist keeps its own order.
    std::stable_sort(out.begin(), out.end(), [ascending](const M3U8Variant& a, const M3U8Variant& b) {
        return ascending ? a.bandwidth < b.bandwidth : a.bandwidth > b.bandwidth;
    });
    return out;
}

std::variant<M3U8PlaylistModel, Error> M3U8Parser::parse(std::string_view text, const std::string& baseURL) {
    // The byte order mark has to go first, or the header line would not equal #EXTM3U.
    if (startsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
    std::optional<URL> base = URL::withString(baseURL);

    M3U8MasterPlaylist master;
    M3U8MediaPlaylist media;
    // An unparsable base URL is kept here as given, while base stays empty for resolve.
    master.originalURL = media.originalURL = base ? base->absoluteString() : baseURL;
    bool isMaster = false, isMedia = false, sawHeader = false;

    // What the next URI line completes. Skip makes that line vanish together with its unreadable
    // tag; None means no tag introduced it.
    enum class Pending { None, Variant, Segment, Skip };
    Pending pending = Pending::None;
    M3U8Variant variant;
    M3U8Segment segment;

    std::size_t pos = 0;
    // pos may equal the size: that is the empty last line after a final newline, or an empty text.
    // The loop leaves through the breaks taken when no newline was found.
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        // Measured before trimming, so blanks and a carriage return count towards the limit.
        if (end - pos > kMaxLineLength) return parseError(LineTooLong, "M3U8 line too long");
        std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) {
            if (nl == std::string_view::npos) break;
            continue;
        }
        if (!sawHeader) {
            // Blank lines may precede the header, but the first line with content must be exactly
            // this tag.
            if (line != "#EXTM3U") return parseError(NotM3U8, "Not an M3U8 playlist");
            sawHeader = true;
            continue;
        }
        if (line.front() == '#') {
            if (startsWith(line, "#EXT-X-STREAM-INF:")) {
                isMaster = true;
                variant = M3U8Variant{};
                // A newer entry tag replaces one still waiting for its URI. Other tags leave
                // pending alone, so they may stand between an entry tag and its URI.
                pending = Pending::Variant;
                for (auto& [name, value] : attributes(line.substr(18))) {
                    if (name == "BANDWIDTH") {
                        auto b = integer(value);
                        // A negative or unreadable bandwidth leaves 0, and the variant is still
                        // kept.
                        if (b && *b >= 0) variant.bandwidth = *b;
                    } else if (name == "RESOLUTION") {
                        variant.resolution = resolution(value);
                    } else if (name == "CODECS") {
                        variant.codecs = value;
                    }
                }
            } else if (startsWith(line, "#EXTINF:")) {
                isMedia = true;
                std::string_view rest = line.substr(8);
                std::size_t comma = rest.find(',');
                // "9.5,Intro" gives 9.5 and the title "Intro". With no comma, substr takes the
                // whole rest as the duration.
                auto duration = number(rest.substr(0, comma));
                // A duration of -1 fails this test, so its URI is skipped.
                if (duration && *duration >= 0) {
                    segment = M3U8Segment{};
                    segment.duration = *duration;
                    if (comma != std::string_view::npos) segment.title = std::string(trim(rest.substr(comma + 1)));
                    pending = Pending::Segment;
                } else {
                    pending = Pending::Skip;  // the URI that follows belongs to a broken entry
                }
            } else if (startsWith(line, "#EXT-X-TARGETDURATION:")) {
                isMedia = true;
                if (auto d = number(line.substr(22)); d && *d >= 0) media.targetDuration = *d;
            } else if (startsWith(line, "#EXT-X-MEDIA-SEQUENCE:")) {
                isMedia = true;
                if (auto s = integer(line.substr(22)); s && *s >= 0) {
                    media.mediaSequence = *s;
                    media.hasMediaSequence = true;
                }
            } else if (line == "#EXT-X-ENDLIST") {
                isMedia = true;
                // Reading goes on after this tag, so later segments are still added.
                media.endList = true;
            } else if (startsWith(line, "#EXT-X-KEY:")) {
                // Once set, the flag stays set: a later METHOD=NONE does not clear it. The key,
                // map and byte range tags do not set isMedia, so by themselves they produce no
                // media playlist.
                for (auto& [name, value] : attributes(line.substr(11)))
                    if (name == "METHOD" && value != "NONE") media.encrypted = true;
            } else if (startsWith(line, "#EXT-X-MAP:")) {
                media.hasMap = true;
            } else if (startsWith(line, "#EXT-X-BYTERANGE:")) {
                media.hasByteRanges = true;
            }
            // Other tags (discontinuities, media groups) are not needed here.
        } else {
            if (pending == Pending::Variant) {
                if (auto uri = resolve(line, base)) {
                    // Checked after resolving, so dropped URIs do not count. Reaching the limit
                    // fails the whole parse instead of returning a shortened list.
                    if (master.variants.size() >= kMaxVariants) return parseError(TooManyEntries, "Too many M3U8 variants");
                    variant.URI = *uri;
                    // The moved-from variant is not read again, because the next stream tag
                    // assigns a fresh one before pending returns to Variant.
                    master.variants.push_back(std::move(variant));
                }
            } else if (pending == Pending::Segment) {
                if (auto uri = resolve(line, base)) {
                    if (media.segments.size() >= kMaxSegments) return parseError(TooManyEntries, "Too many M3U8 segments");
                    segment.URI = *uri;
                    media.segments.push_back(std::move(segment));
                }
            }
            // One tag serves one URI line, even when that URI did not resolve.
            pending = Pending::None;
        }
        if (nl == std::string_view::npos) break;
    }
    if (!sawHeader) return parseError(NotM3U8, "Not an M3U8 playlist");

    // Done after the loop because the tag may come after segments. A media sequence of 7 numbers
    // three segments 7, 8 and 9.
    if (media.hasMediaSequence)
        for (std::size_t i = 0; i < media.segments.size(); ++i)
            media.segments[i].sequence = media.mediaSequence + static_cast<std::int64_t>(i);

    M3U8PlaylistModel model;
    // A text with a header but no recognised playlist tag succeeds with both members empty.
    if (isMaster) model.masterPlaylist = std::move(master);
    if (isMedia) model.mainMediaPlaylist = std::move(media);
    return model;
}

} // namespace lv
