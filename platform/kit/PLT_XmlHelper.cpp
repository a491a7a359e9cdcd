/*
 * Reads and writes XML through pugixml, matching elements by the part of the name after any
 * prefix. Parse fills a document that the caller owns, lookups search only the direct children of
 * a node, and AddText and Serialize build a document and write it out. A missing element gives a
 * null node or an empty string, so lookups can be chained without a check between them.
 */
#include "platform/kit/PLT_XmlHelper.h"

#include <cstring>
#include <sstream>

namespace PLT_XmlHelper {

const char* LocalName(const pugi::xml_node& node) {
    const char* name = node.name();
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool IsNamed(const pugi::xml_node& node, const char* local_name) {
    return node.type() == pugi::node_element && std::strcmp(LocalName(node), local_name) == 0;
}

pugi::xml_node Child(const pugi::xml_node& node, const char* local_name) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(LocalName(c), local_name) == 0) return c;
    return pugi::xml_node();
}

NPT_String ChildText(const pugi::xml_node& node, const char* local_name) {
    pugi::xml_node c = Child(node, local_name);
    if (!c) return NPT_String();
    // The cut comes before the trim, so leading spaces count toward the limit and the result can
    // be shorter than it.
    NPT_String text(c.child_value());
    if (text.GetLength() > MAX_TEXT_LENGTH) text.SetLength(MAX_TEXT_LENGTH);
    text.Trim();
    return text;
}

bool HasChild(const pugi::xml_node& node, const char* local_name) { return Child(node, local_name); }

bool Parse(pugi::xml_document& doc, const char* data, std::size_t size) {
    if (!data || size == 0 || size > MAX_DOCUMENT_SIZE) return false;
    unsigned int options = pugi::parse_default & ~pugi::parse_doctype & ~pugi::parse_pi;
    // load_buffer parses a private copy, so the caller may release data once this returns.
    pugi::xml_parse_result r = doc.load_buffer(data, size, options, pugi::encoding_utf8);
    return static_cast<bool>(r);
}

NPT_String Serialize(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return NPT_String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + out.str());
}

pugi::xml_node AddText(pugi::xml_node parent, const char* name, const char* text) {
    pugi::xml_node n = parent.append_child(name);
    // The text goes in raw; pugixml escapes markup characters when the document is saved.
    n.append_child(pugi::node_pcdata).set_value(text ? text : "");
    return n;
}

} // namespace PLT_XmlHelper
