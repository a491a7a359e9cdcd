#pragma once
// DIDL-Lite text of media objects: writing with a property filter, parsing
// peers' documents with the hardened XML parser, and the "h:mm:ss.000" time
// stamps of resource durations. Pure functions; callable from any thread.
#include "platform/kit/NPT_Results.h"
#include "platform/kit/PLT_MediaObjectList.h"

#include <cstdint>
#include <string>
#include <string_view>

class PLT_Didl {
public:
    static constexpr const char* HEADER =
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\""
        " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
        " xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\""
        " xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";
    static constexpr const char* FOOTER = "</DIDL-Lite>";

    // Documents from peers above this size are refused unparsed.
    static constexpr size_t MAX_DIDL_SIZE = 4 * 1024 * 1024;

    // Optional properties a filter can select. id, parentID, restricted,
    // dc:title, upnp:class and res@protocolInfo are always written.
    enum Filter : uint32_t {
        FILTER_CREATOR = 1u << 0,
        FILTER_DATE = 1u << 1,
        FILTER_ARTIST = 1u << 2,
        FILTER_ACTOR = 1u << 3,
        FILTER_AUTHOR = 1u << 4,
        FILTER_ALBUM = 1u << 5,
        FILTER_GENRE = 1u << 6,
        FILTER_ALBUM_ART_URI = 1u << 7,
        FILTER_ORIGINAL_TRACK = 1u << 8,
        FILTER_RES = 1u << 9,
        FILTER_RES_DURATION = 1u << 10,
        FILTER_RES_SIZE = 1u << 11,
        FILTER_RES_RESOLUTION = 1u << 12,
        FILTER_CHILD_COUNT = 1u << 13,
        FILTER_SEARCHABLE = 1u << 14,
        FILTER_ALL = 0xFFFFFFFFu,
    };

    // "*" selects everything; otherwise the comma-separated property names
    // (compared without regard to case; "res@..." implies "res"). Unknown
    // tokens, "ALLIP" among them, select nothing.
    static uint32_t ConvertFilterToMask(std::string_view filter);
    // The server's request for one resource per device address: the filter
    // contains "ALLIP" (exact case).
    static bool FilterHasAllIp(std::string_view filter) { return filter.find("ALLIP") != std::string_view::npos; }

    // Appends the object's "item" or "container" element (no header or footer).
    static NPT_Result ToDidl(const PLT_MediaObject& object, std::string_view filter, std::string& didl);
    static NPT_Result ToDidl(const PLT_MediaObject& object, uint32_t mask, std::string& didl);
    // HEADER + the object with filter "*" + FOOTER: the text push objects keep.
    static std::string BuildDidl(const PLT_MediaObject& object);

    // Parses a DIDL-Lite document into `objects` (appended in document order).
    // Each object keeps in m_Didl a complete document of its own: the root
    // element with the peer's namespace declarations around that one object.
    // Fails with NPT_ERROR_INVALID_PARAMETERS (-20000) for text that is not
    // DIDL-Lite, too large, or malformed; `objects` is then left unchanged.
    static NPT_Result FromDidl(std::string_view didl, PLT_MediaObjectList& objects);

    // Whole seconds as "h:mm:ss.000".
    static std::string FormatTimeStamp(uint32_t seconds);
    // "H+:MM:SS" with an optional fraction (".F+" or ".F0/F1") to whole seconds
    // (the fraction is dropped). Anything else fails with -20000.
    static NPT_Result ParseTimeStamp(std::string_view text, uint32_t& seconds);

    // XML text and attribute escaping; characters XML 1.0 cannot carry are dropped.
    static void AppendXmlEscape(std::string& out, std::string_view text);
    // "<name>text</name>" with the text escaped.
    static void AppendXmlElement(std::string& out, const char* name, std::string_view text);
};
