#pragma once
// The body of a GENA NOTIFY: an e:propertyset with one e:property per
// evented state variable. Pure codec: no I/O, no state, any thread.
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/kit/PLT_Soap.h"  // PLT_Argument, PLT_Arguments

class PLT_EventPropertySet {
public:
    static constexpr std::size_t kMaxBodyBytes = 1u << 20;
    static constexpr const char* kNamespace = "urn:schemas-upnp-org:event-1-0";
    static constexpr const char* kContentType = "text/xml; charset=\"utf-8\"";

    // Variables are written in the order given, one per property.
    static std::string Build(const PLT_Arguments& variables);
    // The variables of a property set in document order (several variables
    // inside one property are accepted, as some stacks send them that way).
    // Nothing for oversized, malformed or foreign documents.
    static std::optional<PLT_Arguments> Parse(std::string_view body);
};
