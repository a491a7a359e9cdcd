/*
 * Turns media objects into DIDL-Lite XML and reads such XML back into objects. On the way out,
 * filter text becomes a bit mask, the mask decides which optional attributes and elements ToDidl
 * appends to the caller's string, and the values pass through AppendXmlEscape. On the way in,
 * FromDidl parses with pugixml, picks out the object elements by local name and lets ParseObject
 * fill each one. Parsed objects collect in a local list and reach the caller's list in a single
 * step at the end. Durations go through the two time stamp functions, which are inverses for whole
 * seconds.
 */
#include "platform/kit/PLT_Didl.h"

#include "platform/kit/NPT_StringView.h"
#include "platform/kit/PLT_MediaContainer.h"
#include "platform/kit/PLT_MediaItem.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

constexpr NPT_Result kOk = NPT_SUCCESS;
constexpr NPT_Result kInvalidParameters = NPT_ERROR_INVALID_PARAMETERS;

// One filter token and the mask bits it sets. A token may set two bits, and several spellings may
// share one.
struct FilterName {
    const char* name;
    uint32_t bits;
};

// The res@ tokens carry FILTER_RES as well, because ToDidl writes resource attributes only inside
// its res block: "res@size" alone gives 0x200 | 0x800 = 0xA00. Plain "res" sets no attribute bit,
// so duration, size and resolution then stay out.
constexpr FilterName kFilterNames[] = {
    {"dc:creator", PLT_Didl::FILTER_CREATOR},
    {"dc:date", PLT_Didl::FILTER_DATE},
    {"upnp:artist", PLT_Didl::FILTER_ARTIST},
    {"upnp:actor", PLT_Didl::FILTER_ACTOR},
    {"upnp:author", PLT_Didl::FILTER_AUTHOR},
    {"upnp:album", PLT_Didl::FILTER_ALBUM},
    {"upnp:genre", PLT_Didl::FILTER_GENRE},
    {"upnp:albumArtURI", PLT_Didl::FILTER_ALBUM_ART_URI},
    {"upnp:albumArtURI@dlna:profileID", PLT_Didl::FILTER_ALBUM_ART_URI},
    {"upnp:originalTrackNumber", PLT_Didl::FILTER_ORIGINAL_TRACK},
    {"res", PLT_Didl::FILTER_RES},
    {"res@protocolInfo", PLT_Didl::FILTER_RES},
    {"res@duration", PLT_Didl::FILTER_RES | PLT_Didl::FILTER_RES_DURATION},
    {"res@size", PLT_Didl::FILTER_RES | PLT_Didl::FILTER_RES_SIZE},
    {"res@resolution", PLT_Didl::FILTER_RES | PLT_Didl::FILTER_RES_RESOLUTION},
    {"childCount", PLT_Didl::FILTER_CHILD_COUNT},
    {"@childCount", PLT_Didl::FILTER_CHILD_COUNT},
    {"container@childCount", PLT_Didl::FILTER_CHILD_COUNT},
    {"searchable", PLT_Didl::FILTER_SEARCHABLE},
    {"@searchable", PLT_Didl::FILTER_SEARCHABLE},
    {"container@searchable", PLT_Didl::FILTER_SEARCHABLE},
};

// The leading space lets calls follow the element name directly. The value is escaped, quotes
// included, so it cannot end the attribute early; the name goes out as it is and must already be a
// valid XML name.
void AppendAttribute(std::string& out, const char* name, std::string_view value)
{
    out += ' ';
    out += name;
    out += "=\"";
    PLT_Didl::AppendXmlEscape(out, value);
    out += '"';
}

// Writes one element per person, so an empty list leaves no trace. The role attribute is left out
// when empty.
void AppendPeople(std::string& out, const char* name, const std::vector<PLT_PersonRole>& people)
{
    for (const auto& p : people) {
        out += '<';
        out += name;
        if (!p.role.empty()) AppendAttribute(out, "role", p.role);
        out += '>';
        PLT_Didl::AppendXmlEscape(out, p.name);
        out += "</";
        out += name;
        out += '>';
    }
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when invalid.
size_t Utf8Sequence(std::string_view s, size_t i, uint32_t& cp)
{
    auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    if (c < 0x80) { cp = c; return 1; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return 0;
    // A sequence cut off by the end of the text is refused here, before the loop below would read
    // past the view.
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Indexed by sequence length: the smallest code point that needs that many bytes. This refuses
    // overlong forms, such as C0 AF, which decodes to 0x2F although two bytes start at 0x80.
    // Surrogates are refused too: ED A0 80 decodes to 0xD800.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Peers choose their own prefixes, so matching uses what follows the last colon: "dc:title" and
// "title" both give "title". The result points into the argument and lives only as long as it
// does.
const char* LocalName(const char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// The comparison is case-sensitive and looks at the local name alone, not at the namespace the
// prefix is bound to.
bool IsNamed(const pugi::xml_node& node, const char* local)
{
    return std::strcmp(LocalName(node.name()), local) == 0;
}

// Returns the first match in document order. Without one, the empty attribute tests false and its
// value() is "", so callers may read the value without checking first.
pugi::xml_attribute FindAttribute(const pugi::xml_node& node, const char* local)
{
    for (auto a : node.attributes())
        if (std::strcmp(LocalName(a.name()), local) == 0) return a;
    return {};
}

// The whole trimmed text must be the number, and overflow fails as well. With "12abc" from_chars
// stores 12 and stops at the "a", so the result is false although value has already changed.
template <typename T>
bool ParseNumber(std::string_view text, T& value)
{
    text = NPT_StringView::Trim(text);
    if (text.empty()) return false;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && p == text.data() + text.size();
}

// Anything but "1" or "true" counts as false, including empty text.
bool ParseBool(std::string_view text)
{
    text = NPT_StringView::Trim(text);
    return text == "1" || NPT_StringView::EqualsNoCase(text, "true");
}

// Fills the fields that items and containers share. A repeated single-valued element overwrites
// the earlier one, while artists, genres, album arts and resources accumulate in document order.
// Unknown elements are passed over.
void ParseObject(const pugi::xml_node& node, PLT_MediaObject& object)
{
    // A missing id or parentID gives an empty string rather than a failure.
    object.m_ObjectID = FindAttribute(node, "id").value();
    object.m_ParentID = FindAttribute(node, "parentID").value();
    // When the attribute is absent the object keeps the value it was constructed with.
    if (auto r = FindAttribute(node, "restricted")) object.m_Restricted = ParseBool(r.value());
    for (auto child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        const char* name = LocalName(child.name());
        std::string text = child.text().get();
        if (!std::strcmp(name, "title")) object.m_Title = text;
        else if (!std::strcmp(name, "class")) object.m_ObjectClass = std::string(NPT_StringView::Trim(text));
        else if (!std::strcmp(name, "creator")) object.m_Creator = text;
        else if (!std::strcmp(name, "date")) object.m_Date = std::string(NPT_StringView::Trim(text));
        else if (!std::strcmp(name, "artist")) object.m_Artists.push_back({text, FindAttribute(child, "role").value()});
        else if (!std::strcmp(name, "actor")) object.m_Actors.push_back({text, FindAttribute(child, "role").value()});
        else if (!std::strcmp(name, "author")) object.m_Authors.push_back({text, FindAttribute(child, "role").value()});
        else if (!std::strcmp(name, "album")) object.m_Album = text;
        else if (!std::strcmp(name, "genre")) object.m_Genres.push_back(text);
        else if (!std::strcmp(name, "albumArtURI"))
            object.m_AlbumArts.push_back(
                {std::string(NPT_StringView::Trim(text)), FindAttribute(child, "profileID").value()});
        else if (!std::strcmp(name, "originalTrackNumber")) ParseNumber(text, object.m_OriginalTrackNumber);
        else if (!std::strcmp(name, "res")) {
            PLT_MediaItemResource res;
            res.m_Uri = std::string(NPT_StringView::Trim(text));
            res.m_ProtocolInfo = PLT_ProtocolInfo(FindAttribute(child, "protocolInfo").value());
            // A duration that cannot be parsed leaves the resource's initial value in place, and
            // the resource itself is still kept.
            if (auto d = FindAttribute(child, "duration")) {
                uint32_t seconds;
                if (PLT_Didl::ParseTimeStamp(d.value(), seconds) == kOk) res.m_Duration = seconds;
            }
            if (auto s = FindAttribute(child, "size")) {
                uint64_t size;
                // A number equal to the kUnsetSize marker is passed over like unreadable text, so
                // a peer's size cannot be mistaken for the marker.
                if (ParseNumber(std::string_view(s.value()), size) && size != PLT_MediaItemResource::kUnsetSize)
                    res.m_Size = size;
            }
            res.m_Resolution = FindAttribute(child, "resolution").value();
            object.m_Resources.push_back(std::move(res));
        }
    }
}

// The node's prefixes are declared on the root, so copying the node alone would leave them
// unbound. The new root repeats the old name and attributes, then takes a deep copy of this one
// object without its siblings.
std::string OwnDocument(const pugi::xml_node& root, const pugi::xml_node& node)
{
    pugi::xml_document doc;
    auto copy = doc.append_child(root.name());
    for (auto a : root.attributes()) copy.append_attribute(a.name()) = a.value();
    copy.append_copy(node);
    std::ostringstream out;
    // Raw format adds no indentation or line breaks, so the whitespace in the stored text is the
    // peer's own.
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

} // namespace

// Text must not be a view into out, since appending can move out's buffer. "a<b" goes out as the
// run "a", then "&lt;", then the run "b".
void PLT_Didl::AppendXmlEscape(std::string& out, std::string_view text)
{
    // Printable ASCII other than the five characters XML gives entities.
    static constexpr struct PlainTable {
        // With 256 entries any byte cast to unsigned char is a valid index. Bytes from 0x80 up
        // stay false and so reach the UTF-8 decoder; 0x7F counts as plain.
        bool plain[256] = {};
        constexpr PlainTable() {
            for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
        }
    } kPlain;
    for (size_t i = 0; i < text.size();) {
        // Plain printable ASCII goes out as one run; the rest one sequence at a time.
        size_t run = i;
        while (i < text.size() && kPlain.plain[static_cast<unsigned char>(text[i])]) ++i;
        out.append(text.data() + run, i - run);
        // Utf8Sequence reads the byte at i without a check, so the loop has to end here when a run
        // reaches the end.
        if (i == text.size()) break;
        uint32_t cp;
        size_t len = Utf8Sequence(text, i, cp);
        if (len == 0) {  // not UTF-8: drop the byte rather than write an unreadable document
            // Stepping a single byte lets decoding resume at the next one: C3 followed by "("
            // loses only the C3 and keeps the bracket.
            ++i;
            continue;
        }
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // XML 1.0 has no way to carry these characters, not even as references. The break
            // leaves only the switch, so i still moves past the sequence.
            if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF) break;
            out.append(text.data() + i, len);
        }
        i += len;
    }
}

void PLT_Didl::AppendXmlElement(std::string& out, const char* name, std::string_view text)
{
    out += '<';
    out += name;
    out += '>';
    AppendXmlEscape(out, text);
    out += "</";
    out += name;
    out += '>';
}

// Empty text gives 0, which leaves just the mandatory properties. "dc:date, res@size" gives 0x2 |
// 0xA00 = 0xA02.
uint32_t PLT_Didl::ConvertFilterToMask(std::string_view filter)
{
    uint32_t mask = 0;
    while (!filter.empty()) {
        auto comma = filter.find(',');
        // For the last token comma is npos, and substr then takes the rest of the text.
        auto token = NPT_StringView::Trim(filter.substr(0, comma));
        // A "*" in any position wins over the names around it.
        if (token == "*") return FILTER_ALL;
        for (const auto& f : kFilterNames)
            if (NPT_StringView::EqualsNoCase(token, f.name)) mask |= f.bits;
        // Without this exit npos + 1 would wrap to 0, nothing would be removed and the loop would
        // not end.
        if (comma == std::string_view::npos) break;
        filter.remove_prefix(comma + 1);
    }
    return mask;
}

NPT_Result PLT_Didl::ToDidl(const PLT_MediaObject& object, std::string_view filter, std::string& didl)
{
    return ToDidl(object, ConvertFilterToMask(filter), didl);
}

// Appends to whatever didl already holds, so several objects can be written one after another
// between HEADER and FOOTER. The output uses prefixes declared only in HEADER, so it is not a
// document by itself.
NPT_Result PLT_Didl::ToDidl(const PLT_MediaObject& object, uint32_t mask, std::string& didl)
{
    const bool container = object.IsContainer();
    std::string& out = didl;
    out += container ? "<container" : "<item";
    AppendAttribute(out, "id", object.m_ObjectID);
    AppendAttribute(out, "parentID", object.m_ParentID);
    if (container) {
        // The cast is unchecked and relies on IsContainer being true only for PLT_MediaContainer
        // objects.
        const auto& c = static_cast<const PLT_MediaContainer&>(object);
        // A negative count means unknown and is left out; 0 is a real count and is written.
        if ((mask & FILTER_CHILD_COUNT) && c.m_ChildrenCount >= 0)
            AppendAttribute(out, "childCount", std::to_string(c.m_ChildrenCount));
        if (mask & FILTER_SEARCHABLE) AppendAttribute(out, "searchable", c.m_Searchable ? "1" : "0");
    }
    AppendAttribute(out, "restricted", object.m_Restricted ? "1" : "0");
    out += '>';

    // Title and class ignore the mask and are written even when empty, unlike the optional texts
    // around them.
    AppendXmlElement(out, "dc:title", object.m_Title);
    if ((mask & FILTER_CREATOR) && !object.m_Creator.empty()) AppendXmlElement(out, "dc:creator", object.m_Creator);
    AppendXmlElement(out, "upnp:class", object.m_ObjectClass);
    if ((mask & FILTER_DATE) && !object.m_Date.empty()) AppendXmlElement(out, "dc:date", object.m_Date);
    if (mask & FILTER_ARTIST) AppendPeople(out, "upnp:artist", object.m_Artists);
    if (mask & FILTER_ACTOR) AppendPeople(out, "upnp:actor", object.m_Actors);
    if (mask & FILTER_AUTHOR) AppendPeople(out, "upnp:author", object.m_Authors);
    if ((mask & FILTER_ALBUM) && !object.m_Album.empty()) AppendXmlElement(out, "upnp:album", object.m_Album);
    if (mask & FILTER_GENRE)
        for (const auto& g : object.m_Genres) AppendXmlElement(out, "upnp:genre", g);
    if (mask & FILTER_ALBUM_ART_URI) {
        for (const auto& art : object.m_AlbumArts) {
            out += "<upnp:albumArtURI";
            if (!art.dlna_profile.empty()) AppendAttribute(out, "dlna:profileID", art.dlna_profile);
            out += '>';
            AppendXmlEscape(out, art.uri);
            out += "</upnp:albumArtURI>";
        }
    }
    // Track number 0 stands for none.
    if ((mask & FILTER_ORIGINAL_TRACK) && object.m_OriginalTrackNumber != 0)
        AppendXmlElement(out, "upnp:originalTrackNumber", std::to_string(object.m_OriginalTrackNumber));
    if (mask & FILTER_RES) {
        for (const auto& res : object.m_Resources) {
            out += "<res";
            AppendAttribute(out, "protocolInfo", res.m_ProtocolInfo.ToString());
            // An attribute needs both its mask bit and a value that is set, so an unknown duration
            // or size is left out rather than written as a marker number.
            if ((mask & FILTER_RES_DURATION) && res.HasDuration())
                AppendAttribute(out, "duration", FormatTimeStamp(res.m_Duration));
            if ((mask & FILTER_RES_SIZE) && res.HasSize()) AppendAttribute(out, "size", std::to_string(res.m_Size));
            if ((mask & FILTER_RES_RESOLUTION) && !res.m_Resolution.empty())
                AppendAttribute(out, "resolution", res.m_Resolution);
            out += '>';
            AppendXmlEscape(out, res.m_Uri);
            out += "</res>";
        }
    }
    out += container ? "</container>" : "</item>";
    return kOk;
}

// The result of ToDidl is not checked because that function has no failing path.
std::string PLT_Didl::BuildDidl(const PLT_MediaObject& object)
{
    std::string didl = HEADER;
    ToDidl(object, FILTER_ALL, didl);
    didl += FOOTER;
    return didl;
}

NPT_Result PLT_Didl::FromDidl(std::string_view didl, PLT_MediaObjectList& objects)
{
    // The size limit is tested before pugixml builds a tree, which bounds the memory a peer's
    // document can claim.
    if (didl.empty() || didl.size() > MAX_DIDL_SIZE) return kInvalidParameters;
    pugi::xml_document doc;
    // No DOCTYPE node, no entity expansion beyond the five predefined ones and
    // character references: pugixml never reads a DTD.
    auto options = (pugi::parse_default | pugi::parse_ws_pcdata_single) & ~pugi::parse_doctype;
    // The parser works on its own copy, so didl need not outlive the call or be writable. The
    // single-whitespace option set above keeps a title that consists only of blanks.
    auto parsed = doc.load_buffer(didl.data(), didl.size(), options, pugi::encoding_utf8);
    if (!parsed) return kInvalidParameters;
    auto root = doc.document_element();
    if (!root || !IsNamed(root, "DIDL-Lite")) return kInvalidParameters;

    // Objects gather here first, so an exception halfway through leaves the caller's list as it
    // was.
    PLT_MediaObjectList parsed_objects;
    for (auto node : root.children()) {
        if (node.type() != pugi::node_element) continue;
        std::unique_ptr<PLT_MediaObject> object;
        if (IsNamed(node, "item")) {
            object = std::make_unique<PLT_MediaItem>();
            // Clears whatever class the constructor set, so an element without upnp:class ends up
            // with an empty class instead of an invented one.
            object->m_ObjectClass.clear();
        } else if (IsNamed(node, "container")) {
            auto container = std::make_unique<PLT_MediaContainer>();
            container->m_ObjectClass.clear();
            if (auto a = FindAttribute(node, "childCount")) {
                int32_t count;
                // Unreadable or negative counts become -1, the value ToDidl treats as unknown:
                // "-5" gives -1, "0" stays 0.
                container->m_ChildrenCount = ParseNumber(std::string_view(a.value()), count) && count >= 0 ? count : -1;
            }
            if (auto a = FindAttribute(node, "searchable")) container->m_Searchable = ParseBool(a.value());
            object = std::move(container);
        } else {
            // Other elements under the root are skipped without failing the document.
            continue;
        }
        ParseObject(node, *object);
        // Built from the peer's nodes rather than the parsed fields, so properties that
        // ParseObject does not know survive in the text.
        object->m_Didl = OwnDocument(root, node);
        parsed_objects.Add(std::move(object));
    }
    objects.Append(std::move(parsed_objects));
    // A valid document without objects also succeeds and appends nothing.
    return kOk;
}

// Hours are not padded, minutes and seconds are: 3725 gives "1:02:05.000".
std::string PLT_Didl::FormatTimeStamp(uint32_t seconds)
{
    // "H:MM:SS.000", written without printf: every resource of a page has one.
    char buf[32];
    // The largest input has 1193046 hours, so 7 digits plus the 10 characters of the tail fit the
    // buffer.
    auto [end, ec] = std::to_chars(buf, buf + 16, seconds / 3600);
    (void)ec;  // at most 7 digits
    const unsigned minutes = (seconds / 60) % 60, secs = seconds % 60;
    const char tail[] = {':', char('0' + minutes / 10), char('0' + minutes % 10), ':', char('0' + secs / 10),
                         char('0' + secs % 10), '.', '0', '0', '0'};
    // to_chars writes no terminator, so the tail goes right at end and the string is built from an
    // explicit length.
    std::memcpy(end, tail, sizeof tail);
    return std::string(buf, std::size_t(end - buf) + sizeof tail);
}

// Writes seconds only on success, so a caller's earlier value survives a failure. "0:03:25.500"
// gives 205.
NPT_Result PLT_Didl::ParseTimeStamp(std::string_view text, uint32_t& seconds)
{
    text = NPT_StringView::Trim(text);
    auto dot = text.find('.');
    std::string_view fraction;
    // The fraction is checked for form, then dropped without rounding: "0:00:01.9" gives 1, while
    // "0:00:01." fails because no digit follows the dot.
    if (dot != std::string_view::npos) {
        fraction = text.substr(dot + 1);
        text = text.substr(0, dot);
        // ".F+" or ".F0/F1" with F1 > F0.
        auto slash = fraction.find('/');
        auto digits = [](std::string_view d) {
            if (d.empty()) return false;
            for (char c : d)
                if (c < '0' || c > '9') return false;
            return true;
        };
        if (slash == std::string_view::npos) {
            if (!digits(fraction)) return kInvalidParameters;
        } else if (!digits(fraction.substr(0, slash)) || !digits(fraction.substr(slash + 1))) {
            return kInvalidParameters;
        }
    }
    // Exactly two colons are required, so "3:25" is refused rather than read as minutes and
    // seconds.
    auto c1 = text.find(':');
    if (c1 == std::string_view::npos) return kInvalidParameters;
    auto c2 = text.find(':', c1 + 1);
    if (c2 == std::string_view::npos || text.find(':', c2 + 1) != std::string_view::npos) return kInvalidParameters;
    auto h = text.substr(0, c1), m = text.substr(c1 + 1, c2 - c1 - 1), s = text.substr(c2 + 1);
    auto all_digits = [](std::string_view d, size_t max) {
        if (d.empty() || d.size() > max) return false;
        for (char c : d)
            if (c < '0' || c > '9') return false;
        return true;
    };
    // Digits only, so signs and inner blanks fail. The length limits keep each part within 32
    // bits, which is why the from_chars results below go unchecked.
    if (!all_digits(h, 6) || !all_digits(m, 2) || !all_digits(s, 2)) return kInvalidParameters;
    uint32_t hours = 0, minutes = 0, secs = 0;
    std::from_chars(h.data(), h.data() + h.size(), hours);
    std::from_chars(m.data(), m.data() + m.size(), minutes);
    std::from_chars(s.data(), s.data() + s.size(), secs);
    if (minutes > 59 || secs > 59) return kInvalidParameters;
    // Six hour digits reach at most 999999:59:59, or 3599999999 seconds. Summing in 64 bits keeps
    // the range test meaningful if the digit limit is ever raised.
    uint64_t total = uint64_t(hours) * 3600 + minutes * 60 + secs;
    if (total >= UINT32_MAX) return kInvalidParameters;
    seconds = static_cast<uint32_t>(total);
    return kOk;
}
