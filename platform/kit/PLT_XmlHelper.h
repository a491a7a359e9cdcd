#pragma once
// pugixml helpers shared by the kit's parsers. Documents from peers are parsed
// without DTDs and without entity expansion (pugixml knows only the five
// predefined entities and character references), from a buffer whose size the
// caller has already capped. Element names are matched by local name, so any
// namespace prefix a peer uses is accepted.
#include <pugixml.hpp>

#include "platform/kit/NPT_String.h"

namespace PLT_XmlHelper {

// The largest document the kit parses from a peer.
constexpr std::size_t MAX_DOCUMENT_SIZE = 1024 * 1024;
// Text longer than this in one element is cut (descriptions carry short texts).
constexpr std::size_t MAX_TEXT_LENGTH = 4096;

const char* LocalName(const pugi::xml_node& node);
// True when the element's local name is `local_name`.
bool IsNamed(const pugi::xml_node& node, const char* local_name);
pugi::xml_node Child(const pugi::xml_node& node, const char* local_name);
// Trimmed text of the child element, capped; empty when absent.
NPT_String ChildText(const pugi::xml_node& node, const char* local_name);
bool HasChild(const pugi::xml_node& node, const char* local_name);
// Parses a peer's document (no DOCTYPE processing, no entity expansion).
bool Parse(pugi::xml_document& doc, const char* data, std::size_t size);
// Writes a document with an XML declaration, UTF-8.
NPT_String Serialize(const pugi::xml_document& doc);
// Appends <name>text</name> to `parent`.
pugi::xml_node AddText(pugi::xml_node parent, const char* name, const char* text);

} // namespace PLT_XmlHelper
