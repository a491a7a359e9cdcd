/*
 * Converts between a flat list of changed variables and the nested event XML, with a pugixml
 * document as the tree in both directions. Build gathers the entries under their instances, and
 * Parse flattens the tree into entries again. Parse compares local element names, so it does not
 * insist on a particular namespace prefix.
 */
#include "platform/kit/PLT_LastChange.h"

#include "platform/kit/PLT_SafeXml.h"

std::string PLT_LastChange::Build(std::string_view metadataNamespace, const PLT_LastChangeEntries& entries) {
    pugi::xml_document doc;
    pugi::xml_node event = doc.append_child("Event");
    event.append_attribute("xmlns") = std::string(metadataNamespace).c_str();
    std::vector<std::pair<std::string, pugi::xml_node>> instances;
    for (const PLT_LastChangeEntry& e : entries) {
        pugi::xml_node inst;
        // A pugi::xml_node is a light handle, so the copy kept in instances still points at the
        // element in doc. Ids 0, 1, 0 give two InstanceID elements, the first with two variables.
        for (auto& [id, node] : instances) {
            if (id == e.instanceId) inst = node;
        }
        if (!inst) {
            inst = event.append_child("InstanceID");
            inst.append_attribute("val") = e.instanceId.c_str();
            instances.emplace_back(e.instanceId, inst);
        }
        pugi::xml_node var = inst.append_child(e.name.c_str());
        if (!e.channel.empty()) var.append_attribute("channel") = e.channel.c_str();
        var.append_attribute("val") = e.value.c_str();
    }
    // The text travels inside a property value, so it carries no declaration.
    std::string out = PLT_SafeXml::Serialize(doc);
    // Cuts through the first newline. If there is none, npos + 1 wraps to 0 and the whole text is
    // kept.
    return out.substr(out.find('\n') + 1);
}

std::optional<PLT_LastChangeEntries> PLT_LastChange::Parse(std::string_view text) {
    pugi::xml_document doc;
    if (!PLT_SafeXml::Parse(text, kMaxBytes, doc)) return std::nullopt;
    pugi::xml_node event = doc.document_element();
    if (PLT_SafeXml::LocalName(event.name()) != "Event") return std::nullopt;
    PLT_LastChangeEntries out;
    for (pugi::xml_node inst : event.children()) {
        if (inst.type() != pugi::node_element || PLT_SafeXml::LocalName(inst.name()) != "InstanceID") continue;
        std::string id = PLT_SafeXml::Attribute(inst, "val").value();
        for (pugi::xml_node var : inst.children()) {
            if (var.type() != pugi::node_element) continue;
            out.push_back({id, std::string(PLT_SafeXml::LocalName(var.name())),
                           PLT_SafeXml::Attribute(var, "val").value(),
                           PLT_SafeXml::Attribute(var, "channel").value()});
        }
    }
    return out;
}
