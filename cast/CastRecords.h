#pragma once
// The dictionaries the control point hands to the screens: ServerInfo and
// RendererInfo for devices, BrowseItem for one object of a browse result and
// BrowseCollection for the whole result. Pure functions over kit records;
// the caller holds whatever lock guards the record.
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/kit/PLT_DeviceData.h"
#include "platform/kit/PLT_MediaObjectList.h"
#include "shell/NSOrderedDictionary.h"

namespace lv {

// Object id -> BrowseItem, in the order of the result list.
using BrowseCollection = NSOrderedDictionary<std::string, Value>;

class CastRecords {
public:
    // {"name", "uuid", "icon"}.
    static Dictionary ServerInfo(const PLT_DeviceData& device);
    // ServerInfo's keys and "host", the host of the device's URL base.
    static Dictionary RendererInfo(const PLT_DeviceData& device);
    // One object of a result of `count` objects at position `index`.
    // `has_delegate`: the control point has a delegate (items are typed only then).
    static Dictionary BrowseItem(const PLT_MediaObject& object, std::size_t index, std::size_t count,
                                 bool has_delegate);
    // Every object of `list` in order; a later object with an id already
    // present replaces that entry's item and keeps its place.
    static BrowseCollection Collection(const PLT_MediaObjectList* list, bool has_delegate);
    // A date text (ANSI C, W3C, RFC 1123, RFC 1036; the last that parses
    // wins) as that wall-clock time in the local time zone.
    static std::optional<Date> DateFromText(const std::string& text);
    // A decimal number with the grouping separators of the current locale.
    static std::string FormatCount(std::int32_t count);
};

} // namespace lv
