/*
 * Turns the texts, lists and times a renderer reports into the application's numeric codes, bit
 * masks and records. The functions keep no state between calls, so they need no order and no lock.
 * Two text helpers and one table of action words serve the matching, while the state names are
 * compared whole. Text that is not recognised never raises an error: it yields an empty optional,
 * a zero, the Files type or a record with fewer keys.
 */
#include "cast/TransportReport.h"

#include <cctype>
#include <climits>

#include "platform/kit/PLT_Didl.h"

namespace lv {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix, bool ignore_case) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // The bytes go through unsigned char because tolower is undefined for negative values,
        // which a plain char can hold for non-ASCII UTF-8 text.
        char a = text[i], b = prefix[i];
        if (ignore_case) {
            a = static_cast<char>(std::tolower(static_cast<unsigned char>(a)));
            b = static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
        }
        if (a != b) return false;
    }
    return true;
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
    // Rejects a word longer than the text before the scan; the loop bound adds the word's length
    // to i instead of subtracting it, so the unsigned arithmetic cannot wrap.
    if (word.size() > text.size()) return false;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
        if (StartsWith(text.substr(i), word, true)) return true;
    return false;
}

// Both mask functions walk this table, so a new action word added here is recognised in events and
// in answer lists alike.
constexpr struct {
    const char* word;
    TransportActionMask bit;
} kActions[] = {{"Play", TransportAction::Play},
                {"Pause", TransportAction::Pause},
                {"Stop", TransportAction::Stop},
                {"Seek", TransportAction::Seek}};

} // namespace

std::optional<TransportStateCode> TransportReport::StateCodeFromText(std::string_view text) {
    static constexpr struct {
        const char* text;
        TransportStateCode code;
    } kStates[] = {{"TRANSITIONING", TransportState::Transitioning},
                   {"PLAYING", TransportState::Playing},
                   {"STOPPED", TransportState::Stopped},
                   {"PAUSED_PLAYBACK", TransportState::PausedPlayback},
                   {"NO_MEDIA_PRESENT", TransportState::NoMediaPresent},
                   {"ERROR_OCCURRED", TransportState::ErrorOccurred}};
    for (const auto& s : kStates)
        if (text == std::string_view(s.text)) return s.code;
    return std::nullopt;
}

std::optional<TransportStateCode> TransportReport::StateCodeFromStatus(std::string_view text) {
    if (text == std::string_view("ERROR_OCCURRED")) return TransportState::ErrorOccurred;
    return std::nullopt;
}

// Tries each table word against the whole text, so order and separators do not matter:
// "Play,Pause,Seek" gives 1 | 2 | 8 = 11, and an empty text gives 0.
TransportActionMask TransportReport::ActionMaskFromEvent(std::string_view text) {
    TransportActionMask mask = 0;
    for (const auto& a : kActions)
        if (ContainsNoCase(text, a.word)) mask |= a.bit;
    return mask;
}

TransportActionMask TransportReport::ActionMaskFromList(const NPT_List<NPT_String>& actions) {
    TransportActionMask mask = 0;
    for (const auto& a : kActions)
        if (actions.Find([&](const NPT_String& entry) { return entry == a.word; })) mask |= a.bit;
    return mask;
}

// Skips leading blanks, takes one optional sign, then reads digits up to the first other
// character: " 35%" gives 35 and "-7" gives -7.
std::int32_t TransportReport::VolumeFromText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping inside the loop keeps the long long from overflowing on a long digit run. The
        // negative limit is one larger, so "-2147483648" stays exact while "99999999999" becomes
        // 2147483647.
        if (value > INT_MAX) {
            value = negative ? static_cast<long long>(INT_MAX) + 1 : INT_MAX;
            break;
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

Array TransportReport::Position(std::int64_t rel_time_ns, std::int64_t duration_ns) {
    // Integer division drops the part below a millisecond: 1999999 ns becomes 1.
    return Array{Value(rel_time_ns / 1000000), Value(duration_ns / 1000000)};
}

MediaTypeCode TransportReport::ItemTypeFromClass(std::string_view cls) {
    if (StartsWith(cls, "object.item.imageItem", false)) return MediaType::Photo;
    if (StartsWith(cls, "object.item.videoItem", false)) return MediaType::Video;
    if (StartsWith(cls, "object.item.audioItem", false)) return MediaType::Music;
    return MediaType::Files;
}

Dictionary TransportReport::MediaInfo(std::string_view uri, std::string_view metadata) {
    Dictionary info;
    info.set("uri", Value(std::string(uri)));
    PLT_MediaObjectList objects;
    // The order of the tests matters: empty metadata is never parsed, and the list is examined
    // only after a successful parse. In each of these cases the record holds just "uri".
    if (metadata.empty() || NPT_FAILED(PLT_Didl::FromDidl(metadata, objects)) || objects.IsEmpty()) return info;
    const PLT_MediaObject& object = *objects.GetItem(0);
    const std::string& cls = object.m_ObjectClass;
    MediaTypeCode type = ItemTypeFromClass(cls);
    // Playlists are tested here and not in ItemTypeFromClass, which therefore reports a playlist
    // container as Files.
    if (type == MediaType::Files && StartsWith(cls, "object.container.playlistContainer", true))
        type = MediaType::Playlist;
    info.set("type", Value(type));
    info.set("title", Value(object.m_Title));
    if (!object.m_AlbumArts.empty()) info.set("thumb_uri", Value(object.m_AlbumArts.front().uri));
    return info;
}

} // namespace lv
