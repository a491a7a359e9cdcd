#pragma once
// The LastChange event text of AVTransport and RenderingControl: an <Event>
// in the service's metadata namespace holding, per InstanceID, one element
// per changed variable with its value in "val" (and, for RenderingControl
// variables such as Volume, the channel in "channel"). Pure codec.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PLT_LastChangeEntry {
    std::string instanceId;  // "0" for the services the kit hosts
    std::string name;
    std::string value;
    std::string channel;     // empty when the variable has no channel
    bool operator==(const PLT_LastChangeEntry&) const = default;
};
using PLT_LastChangeEntries = std::vector<PLT_LastChangeEntry>;

class PLT_LastChange {
public:
    static constexpr std::size_t kMaxBytes = 1u << 20;
    static constexpr const char* kAVTransportNamespace = "urn:schemas-upnp-org:metadata-1-0/AVT/";
    static constexpr const char* kRenderingControlNamespace = "urn:schemas-upnp-org:metadata-1-0/RCS/";

    // Entries of one instance are grouped under one InstanceID element, in
    // the order their instance first appears; within it, in the given order.
    static std::string Build(std::string_view metadataNamespace, const PLT_LastChangeEntries& entries);
    // Every entry in document order; elements without "val" give an empty
    // value. Nothing for oversized or malformed text or a root other than Event.
    static std::optional<PLT_LastChangeEntries> Parse(std::string_view text);
};
