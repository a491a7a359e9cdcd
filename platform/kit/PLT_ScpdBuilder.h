#pragma once
// Writes the service description (SCPD) of a service the kit hosts from a
// compact table of actions and state variables, so each AV service states
// its interface once, readably, and the XML is always well formed.
#include <string>
#include <vector>

struct PLT_ScpdArgument {
    const char* name;
    bool in;  // direction "in" when true, "out" otherwise
    const char* relatedStateVariable;
};

struct PLT_ScpdAction {
    const char* name;
    std::vector<PLT_ScpdArgument> arguments;
};

struct PLT_ScpdVariable {
    const char* name;
    const char* dataType;  // "string", "ui4", "i2", "boolean", ...
    bool sendEvents = false;
    const char* defaultValue = nullptr;         // omitted when null
    std::vector<const char*> allowedValues = {};
    // allowedValueRange, written when `rangeMinimum` is set.
    const char* rangeMinimum = nullptr;
    const char* rangeMaximum = nullptr;
    const char* rangeStep = nullptr;
};

class PLT_ScpdBuilder {
public:
    // A complete SCPD document (UPnP 1.0 spec version) with an XML declaration.
    static std::string Build(const std::vector<PLT_ScpdAction>& actions,
                             const std::vector<PLT_ScpdVariable>& variables);
};
