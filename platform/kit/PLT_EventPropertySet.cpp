/*
 * Converts a list of evented variables to a GENA property set document and back, leaving the
 * parsing limits and namespace matching to PLT_SafeXml.
 */
#include "platform/kit/PLT_EventPropertySet.h"

#include "platform/kit/PLT_SafeXml.h"

std::string PLT_EventPropertySet::Build(const PLT_Arguments& variables) {
    pugi::xml_document doc;
    pugi::xml_node set = doc.append_child("e:propertyset");
    set.append_attribute("xmlns:e") = kNamespace;
    for (const PLT_Argument& v : variables) {
        // The name becomes an element name, so it must be a valid XML name.
        set.append_child("e:property").append_child(v.name.c_str()).text().set(v.value.c_str());
    }
    return PLT_SafeXml::Serialize(doc);
}

std::optional<PLT_Arguments> PLT_EventPropertySet::Parse(std::string_view body) {
    pugi::xml_document doc;
    if (!PLT_SafeXml::Parse(body, kMaxBodyBytes, doc)) return std::nullopt;
    pugi::xml_node set = doc.document_element();
    if (!PLT_SafeXml::Is(set, kNamespace, "propertyset")) return std::nullopt;
    PLT_Arguments out;
    for (pugi::xml_node prop : set.children()) {
        if (!PLT_SafeXml::Is(prop, kNamespace, "property")) continue;
        for (pugi::xml_node var : prop.children()) {
            if (var.type() != pugi::node_element) continue;
            out.push_back({std::string(PLT_SafeXml::LocalName(var.name())), PLT_SafeXml::Text(var)});
        }
    }
    // A property set without variables gives an empty list, which differs from the nullopt of a
    // refused document.
    return out;
}
