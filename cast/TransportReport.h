#pragma once
// The application's transport codes and records, and how renderer answers
// and events turn into them. Pure functions; callable from any thread.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/kit/NPT_List.h"
#include "platform/kit/NPT_String.h"
#include "shell/MediaTypeCode.h"

namespace lv {

using TransportStateCode = std::int32_t;
namespace TransportState {
constexpr TransportStateCode NoMediaPresent = 0;
constexpr TransportStateCode Transitioning = 1;
constexpr TransportStateCode Stopped = 2;
constexpr TransportStateCode Playing = 3;
constexpr TransportStateCode PausedPlayback = 4;
constexpr TransportStateCode ErrorOccurred = 5;
} // namespace TransportState

using TransportActionMask = std::uint64_t;
namespace TransportAction {
constexpr TransportActionMask Play = 1;
constexpr TransportActionMask Pause = 2;
constexpr TransportActionMask Stop = 4;
constexpr TransportActionMask Seek = 8;
} // namespace TransportAction

class TransportReport {
public:
    // The code of a "TransportState" text, compared exactly; nothing for a
    // text outside the six the renderers send.
    static std::optional<TransportStateCode> StateCodeFromText(std::string_view text);
    // "TransportStatus": ERROR_OCCURRED gives 5, anything else nothing.
    static std::optional<TransportStateCode> StateCodeFromStatus(std::string_view text);
    // An evented "CurrentTransportActions" text: a bit for every action word
    // found anywhere in the text, ignoring case.
    static TransportActionMask ActionMaskFromEvent(std::string_view text);
    // A GetCurrentTransportActions answer: a bit for every entry equal to an
    // action word.
    static TransportActionMask ActionMaskFromList(const NPT_List<NPT_String>& actions);
    // A "Volume" text read as a leading integer; 0 when it is not a number.
    static std::int32_t VolumeFromText(std::string_view text);
    // TransportPosition: [relative time, duration] in milliseconds.
    static Array Position(std::int64_t rel_time_ns, std::int64_t duration_ns);
    // The MediaTypeCode of an item's UPnP class: the image, video and audio
    // classes and their subclasses (compared with case), otherwise Files.
    static MediaTypeCode ItemTypeFromClass(std::string_view upnp_class);
    // TransportMediaInfo: "uri" always; "type", "title" and "thumb_uri" from
    // the first object of the metadata when it parses as DIDL-Lite.
    static Dictionary MediaInfo(std::string_view uri, std::string_view metadata);
};

} // namespace lv
