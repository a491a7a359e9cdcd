#pragma once
// Service descriptions for the fake devices of the kit's LAN tests.
#include <string>
#include <vector>

namespace kittest {

struct FakeAction {
    std::string name;
    std::vector<std::string> in, out;
};

// Every argument refers to a string variable of its own name.
inline std::string FakeScpd(const std::vector<FakeAction>& actions) {
    std::string list, vars;
    auto arg = [&](const std::string& name, const char* dir) {
        list += "<argument><name>" + name + "</name><direction>" + dir + "</direction><relatedStateVariable>A_ARG_" +
                name + "</relatedStateVariable></argument>";
        vars += "<stateVariable sendEvents=\"no\"><name>A_ARG_" + name + "</name><dataType>string</dataType></stateVariable>";
    };
    for (const auto& a : actions) {
        list += "<action><name>" + a.name + "</name><argumentList>";
        for (const auto& n : a.in) arg(n, "in");
        for (const auto& n : a.out) arg(n, "out");
        list += "</argumentList></action>";
    }
    return "<?xml version=\"1.0\"?><scpd xmlns=\"urn:schemas-upnp-org:service-1-0\"><specVersion><major>1</major>"
           "<minor>0</minor></specVersion><actionList>" + list + "</actionList><serviceStateTable>" + vars +
           "</serviceStateTable></scpd>";
}

} // namespace kittest
