/*
 * Turns device data and browsed media objects into Dictionary records with string keys. Collection
 * walks a browse result and has BrowseItem build one record for each object, which in turn uses
 * FormatCount for child counts and DateFromText for dates. RendererInfo extends the record that
 * ServerInfo makes. The functions keep no state between calls, and most details an object lacks
 * are left out of its record, so a reader must expect absent keys.
 */
#include "cast/CastRecords.h"

#include <ctime>
#include <memory>

#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include "cast/TransportReport.h"
#include "platform/foundation/Log.h"
#include "platform/kit/NPT_Time.h"
#include "platform/kit/PLT_MediaContainer.h"
#include "shell/MediaTypeCode.h"

namespace lv {

namespace {
constexpr const char* kTag = "CP";

bool StartsWith(const std::string& text, const char* prefix, bool ignore_case) {
    return NPT_String::CompareN(text.c_str(), prefix, std::char_traits<char>::length(prefix), ignore_case) == 0;
}

// The size check must come first: for a text shorter than the suffix the unsigned subtraction
// would wrap round.
bool EndsWith(const std::string& text, const char* suffix) {
    std::string_view s(suffix);
    return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

// Empty text and text that is not valid UTF-8 both become "Unknown".
std::string TextOrUnknown(const NPT_String& text) {
    return text.IsEmpty() || !text.IsValidUtf8() ? std::string("Unknown") : std::string(text.GetChars());
}
} // namespace

Dictionary CastRecords::ServerInfo(const PLT_DeviceData& device) {
    Dictionary info;
    info.set("name", Value(TextOrUnknown(device.GetFriendlyName())));
    info.set("uuid", Value(TextOrUnknown(device.GetUUID())));
    info.set("icon", Value(std::string(device.GetIconUrl().GetChars())));
    return info;
}

Dictionary CastRecords::RendererInfo(const PLT_DeviceData& device) {
    Dictionary info = ServerInfo(device);
    info.set("host", Value(std::string(device.GetURLBase().GetHost().GetChars())));
    return info;
}

// Formats by ICU's default locale, so 1234567 becomes "1,234,567" under US English; if no
// formatter can be made, the plain digits are returned.
std::string CastRecords::FormatCount(std::int32_t count) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(status));
    if (U_FAILURE(status) || !format) return std::to_string(count);
    icu::UnicodeString text;
    format->format(count, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Tries every format without stopping at a match, so the last one that parses decides the result.
// Text that none accepts gives nullopt.
std::optional<Date> CastRecords::DateFromText(const std::string& text) {
    std::optional<Date> date;
    for (NPT_DateTime::Format format : {NPT_DateTime::FORMAT_ANSI, NPT_DateTime::FORMAT_W3C,
                                        NPT_DateTime::FORMAT_RFC_1123, NPT_DateTime::FORMAT_RFC_1036}) {
        NPT_DateTime parsed;
        if (NPT_FAILED(parsed.FromString(text.c_str(), format))) continue;
        std::tm tm{};
        // tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
        tm.tm_year = parsed.m_Year - 1900;
        tm.tm_mon = parsed.m_Month - 1;
        tm.tm_mday = parsed.m_Day;
        tm.tm_hour = parsed.m_Hours;
        tm.tm_min = parsed.m_Minutes;
        tm.tm_sec = parsed.m_Seconds;
        // A negative value makes mktime, which reads the fields as local time, work out itself
        // whether summer time applies.
        tm.tm_isdst = -1;
        std::time_t t = std::mktime(&tm);
        if (t == static_cast<std::time_t>(-1)) continue;
        date = Date(static_cast<double>(t));
    }
    return date;
}

Dictionary CastRecords::BrowseItem(const PLT_MediaObject& object, std::size_t index, std::size_t count,
                                   bool has_delegate) {
    Dictionary item;
    std::string title = NPT_String::IsValidUtf8(object.m_Title.data(), object.m_Title.size()) ? object.m_Title
                                                                                              : std::string("Unknown");
    item.set("Title", Value(title));
    Log::debug(kTag, "#%d [title] = %s", static_cast<int>(index), title.c_str());

    MediaTypeCode type = MediaType::None;
    const std::string& cls = object.m_ObjectClass;
    if (StartsWith(cls, "object.container", false)) {
        item.set("IsContainer", Value(true));
        // The class string alone does not prove the C++ type, so the cast may give null; the
        // record is then still a container but has no count.
        const auto* container = dynamic_cast<const PLT_MediaContainer*>(&object);
        // A negative count sets neither key. A count of 1234 on "Music" gives "Music (1,234)"
        // under US English.
        if (container && container->m_ChildrenCount >= 0) {
            item.set("ChildrenCount", Value(container->m_ChildrenCount));
            item.set("TitleWithCount", Value(title + " (" + FormatCount(container->m_ChildrenCount) + ")"));
            // An empty container that is the only entry of its list loses the title with "(0)" but
            // keeps ChildrenCount.
            if (container->m_ChildrenCount == 0 && count == 1) item.remove("TitleWithCount");
        }
        if (StartsWith(cls, "object.container.playlistContainer", true)) type = MediaType::Playlist;
    } else {
        type = has_delegate ? TransportReport::ItemTypeFromClass(cls) : MediaType::Files;
        // Overrides the type chosen above, with or without a delegate. The match is
        // case-sensitive, unlike the playlist container test.
        if (EndsWith(object.m_ObjectID, ".m3u")) type = MediaType::Playlist;
    }
    item.set("Type", Value(type));

    if (!object.m_Resources.empty()) {
        // Only the first resource is used; any others are ignored.
        const PLT_MediaItemResource& res = object.m_Resources.front();
        std::string url = res.m_Uri;
        // Makes a GIF recognisable from its URL: a resource of type image/gif at "/img/42" is
        // recorded as "/img/42.gif", while a URL with ".gif" anywhere in it is left alone.
        if (res.m_ProtocolInfo.GetContentType().find("image/gif") != std::string::npos &&
            url.find(".gif") == std::string::npos)
            url += ".gif";
        item.set("url", Value(url));
        if (!res.m_Resolution.empty()) item.set("resolution", Value(res.m_Resolution));
        // Keeps 1 second up to 23:59:59 (86399); 0 or 86400 leaves the key out.
        if (res.HasDuration() && res.m_Duration >= 1 && res.m_Duration <= 86399)
            item.set("duration", Value(res.m_Duration));
        if (res.HasSize() && res.m_Size != 0) item.set("size", Value(res.m_Size));
    }
    // Unlike the optional keys, this one is set even without album art, to an empty string.
    item.set("album_art_url", Value(object.m_AlbumArts.empty() ? std::string() : object.m_AlbumArts.front().uri));
    // A creator of "Unknown" counts as missing, so the first artist is taken instead if there is
    // one.
    if (!object.m_Creator.empty() && object.m_Creator != "Unknown")
        item.set("creator", Value(object.m_Creator));
    else if (!object.m_Artists.empty())
        item.set("creator", Value(object.m_Artists.front().name));
    if (!object.m_Date.empty())
        if (std::optional<Date> date = DateFromText(object.m_Date)) item.set("date", Value(*date));
    item.set("ID", Value(object.m_ObjectID));
    Log::debug(kTag, "%s", object.m_ObjectID.c_str());
    return item;
}

// A null list gives an empty collection. Objects keep the list's order and are stored with their
// object ID; the list's full size goes to BrowseItem so that it can tell a sole entry.
BrowseCollection CastRecords::Collection(const PLT_MediaObjectList* list, bool has_delegate) {
    BrowseCollection collection;
    if (!list) return collection;
    std::size_t index = 0;
    for (const auto& object : *list) {
        collection.setObject(Value(BrowseItem(*object, index, list->GetItemCount(), has_delegate)), object->m_ObjectID);
        ++index;
    }
    return collection;
}

} // namespace lv
