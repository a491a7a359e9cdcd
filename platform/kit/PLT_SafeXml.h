#pragma once
// Parsing of XML that arrives from peers (SOAP bodies, event messages), shared
// by the kit's codecs. Internal to the kit: callers use the codecs.
//
// The parser never reads a DTD nor expands an entity beyond the five
// predefined ones and character references; a document with a DOCTYPE is
// refused outright, as SOAP and GENA bodies never carry one. Input is bounded
// by the caller's limit before any parsing.
#include <cstddef>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace PLT_SafeXml {

// Parses `text` into `doc`. False for an empty or oversized text, malformed
// XML, a DOCTYPE, or a document without a root element.
bool Parse(std::string_view text, std::size_t maxBytes, pugi::xml_document& doc);

// The part of an element or attribute name after its prefix.
std::string_view LocalName(const char* qualifiedName);

// The namespace URI that an element's name is bound to, looked up through the
// xmlns declarations of the element and its ancestors ("" when unbound).
std::string NamespaceOf(pugi::xml_node element);

// True when `element` has the local name `local` in namespace `ns`.
bool Is(pugi::xml_node element, std::string_view ns, std::string_view local);

// The first child element with this local name and namespace, or an empty node.
pugi::xml_node Child(pugi::xml_node parent, std::string_view ns, std::string_view local);

// All character data directly inside `element` (text and CDATA pieces joined).
std::string Text(pugi::xml_node element);

// The attribute with this local name, whatever its prefix; empty when absent.
pugi::xml_attribute Attribute(pugi::xml_node element, std::string_view local);

// Serializes a document without indentation, prefixed by an XML declaration.
std::string Serialize(const pugi::xml_document& doc);

} // namespace PLT_SafeXml
