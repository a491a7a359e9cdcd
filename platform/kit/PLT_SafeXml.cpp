/*
 * Wraps pugixml for reading XML by namespace and writing it compactly. Parse fills a document that
 * the caller owns, and the lookups return nodes that point into it, so it must outlive them. Child
 * relies on Is, which compares the local name and the namespace URI, so a peer may choose its
 * prefixes freely.
 */
#include "platform/kit/PLT_SafeXml.h"

#include <cstring>
#include <sstream>

namespace PLT_SafeXml {

namespace {

// parse_doctype makes a DOCTYPE appear as a node; without it pugixml would skip it silently and
// the check in Parse would never fire. parse_ws_pcdata_single keeps blank text that is an
// element's only content.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype;

class StringWriter final : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

private:
    std::string& out_;
};

} // namespace

// On false, doc may still hold what was parsed, so callers must not use it. pugixml copies the
// buffer, so text need not outlive the call.
bool Parse(std::string_view text, std::size_t maxBytes, pugi::xml_document& doc) {
    if (text.empty() || text.size() > maxBytes) return false;
    pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size(), kParseOptions);
    if (!result) return false;
    for (pugi::xml_node node : doc.children()) {
        if (node.type() == pugi::node_doctype) return false;
    }
    return static_cast<bool>(doc.document_element());
}

std::string_view LocalName(const char* qualifiedName) {
    std::string_view name(qualifiedName ? qualifiedName : "");
    std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string NamespaceOf(pugi::xml_node element) {
    std::string_view name(element.name());
    std::size_t colon = name.find(':');
    std::string attr = colon == std::string_view::npos
        ? std::string("xmlns")
        : "xmlns:" + std::string(name.substr(0, colon));
    // The nearest declaration wins. For "s:Body" the walk looks for "xmlns:s" on the element and
    // then upwards, ending at the document node, which is not an element.
    for (pugi::xml_node n = element; n && n.type() == pugi::node_element; n = n.parent()) {
        pugi::xml_attribute a = n.attribute(attr.c_str());
        if (a) return a.value();
    }
    return {};
}

bool Is(pugi::xml_node element, std::string_view ns, std::string_view local) {
    // The name is compared first, so ancestors are walked only for elements whose local name fits.
    return element.type() == pugi::node_element && LocalName(element.name()) == local &&
           NamespaceOf(element) == ns;
}

pugi::xml_node Child(pugi::xml_node parent, std::string_view ns, std::string_view local) {
    for (pugi::xml_node c : parent.children()) {
        if (Is(c, ns, local)) return c;
    }
    return {};
}

std::string Text(pugi::xml_node element) {
    std::string out;
    // Text inside child elements is left out: "<a>x<b>y</b>z</a>" gives "xz".
    for (pugi::xml_node c : element.children()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
    }
    return out;
}

pugi::xml_attribute Attribute(pugi::xml_node element, std::string_view local) {
    for (pugi::xml_attribute a : element.attributes()) {
        if (LocalName(a.name()) == local) return a;
    }
    return {};
}

std::string Serialize(const pugi::xml_document& doc) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    StringWriter writer(out);
    // The declaration is already in out; without format_no_declaration pugixml would add a second
    // one.
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out;
}

} // namespace PLT_SafeXml
