/*
 * Turns tables of actions and variables into a service description by appending to one string in
 * document order. Build writes the fixed frame and the nesting itself and leaves each leaf element
 * to a small helper. Entries come out in the order of the tables, and optional parts are left out
 * when their field is null or their list is empty.
 */
#include "platform/kit/PLT_ScpdBuilder.h"

#include "platform/kit/PLT_Didl.h"

namespace {

// Writes one leaf on its own line; the indent is purely for readability.
void element(std::string& out, const char* indent, const char* name, const char* text) {
    out += indent;
    PLT_Didl::AppendXmlElement(out, name, text);
    out += '\n';
}

} // namespace

std::string PLT_ScpdBuilder::Build(const std::vector<PLT_ScpdAction>& actions,
                                   const std::vector<PLT_ScpdVariable>& variables) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">\n"
        "  <specVersion>\n    <major>1</major>\n    <minor>0</minor>\n  </specVersion>\n"
        "  <actionList>\n";
    for (const auto& a : actions) {
        out += "    <action>\n";
        element(out, "      ", "name", a.name);
        // An action without arguments gets no argumentList element at all, rather than an empty
        // one.
        if (!a.arguments.empty()) {
            out += "      <argumentList>\n";
            for (const auto& g : a.arguments) {
                out += "        <argument>\n";
                element(out, "          ", "name", g.name);
                element(out, "          ", "direction", g.in ? "in" : "out");
                element(out, "          ", "relatedStateVariable", g.relatedStateVariable);
                out += "        </argument>\n";
            }
            out += "      </argumentList>\n";
        }
        out += "    </action>\n";
    }
    out += "  </actionList>\n  <serviceStateTable>\n";
    for (const auto& v : variables) {
        out += v.sendEvents ? "    <stateVariable sendEvents=\"yes\">\n" : "    <stateVariable sendEvents=\"no\">\n";
        element(out, "      ", "name", v.name);
        element(out, "      ", "dataType", v.dataType);
        // Null and empty differ here: null omits the element, while an empty string is still
        // passed on as a default.
        if (v.defaultValue) element(out, "      ", "defaultValue", v.defaultValue);
        if (!v.allowedValues.empty()) {
            out += "      <allowedValueList>\n";
            for (const char* value : v.allowedValues) element(out, "        ", "allowedValue", value);
            out += "      </allowedValueList>\n";
        }
        // The minimum decides whether there is a range, so a maximum or step given without it is
        // ignored. With "-32767" and "32767" and no step, only minimum and maximum are written.
        if (v.rangeMinimum) {
            out += "      <allowedValueRange>\n";
            element(out, "        ", "minimum", v.rangeMinimum);
            if (v.rangeMaximum) element(out, "        ", "maximum", v.rangeMaximum);
            if (v.rangeStep) element(out, "        ", "step", v.rangeStep);
            out += "      </allowedValueRange>\n";
        }
        out += "    </stateVariable>\n";
    }
    out += "  </serviceStateTable>\n</scpd>\n";
    return out;
}
