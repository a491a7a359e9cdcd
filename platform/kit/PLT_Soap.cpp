/*
 * Writes UPnP control messages as SOAP 1.1 text and reads them back. The action builders all end
 * in BuildAction, which appends envelope, action element and arguments to one string and escapes
 * through the constant kEscape table; a fault is small and goes through a pugixml tree instead.
 * Reading runs the other way: PLT_SafeXml parses the body under a size limit, SoapBodyChild finds
 * the first element inside Body, and the parsers copy names and text into plain structs, so a
 * result does not depend on the tree that is dropped on return.
 */
#include "platform/kit/PLT_Soap.h"

#include <charconv>

#include "platform/kit/NPT_StringView.h"
#include "platform/kit/PLT_SafeXml.h"

namespace {

// Starts the tree that BuildFault fills and returns its Body. The s prefix is bound on the root
// here, so elements named with s: have to hang below it.
pugi::xml_node AddEnvelope(pugi::xml_document& doc) {
    pugi::xml_node env = doc.append_child("s:Envelope");
    env.append_attribute("xmlns:s") = PLT_Soap::kEnvelopeNamespace;
    env.append_attribute("s:encodingStyle") = PLT_Soap::kEncodingStyle;
    return env.append_child("s:Body");
}

// Character data as the XML tree's own writer escapes it, so that a body
// written here is byte for byte what a serialised tree would be: &, < and >
// as entities, control characters other than tab, newline and return as
// character references. In an attribute (always double-quoted) the quote is
// escaped and so are tab, newline and return, but > is not. A value ends at
// its first NUL, as it did when handed to the tree as a C string.
struct EscapeTable {
    bool text[256] = {};
    bool attribute[256] = {};
    // Bytes from 0x80 up stay false in both tables, so UTF-8 sequences pass through unchanged.
    constexpr EscapeTable() {
        for (int c = 0; c < 32; ++c) {
            attribute[c] = true;
            text[c] = c != '\t' && c != '\n' && c != '\r';
        }
        for (unsigned char c : {'&', '<', '>'}) text[c] = true;
        for (unsigned char c : {'&', '<', '"'}) attribute[c] = true;
    }
};
constexpr EscapeTable kEscape;

// Copies each run of ordinary bytes with one append and stops only at a byte the chosen table
// marks, so long plain stretches of a large text stay cheap.
void AppendEscaped(std::string& out, std::string_view text, bool attribute) {
    const bool* special = attribute ? kEscape.attribute : kEscape.text;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end) {
        const char* run = p;
        while (p != end && !special[static_cast<unsigned char>(*p)]) ++p;
        out.append(run, p);
        if (p == end) break;
        unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
        // Both tables mark NUL, so a value is cut here, with everything before it already
        // appended.
        case 0: return;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Only control characters 1 to 31 get this far, so two decimal digits are enough: a tab
        // (9) in an attribute becomes &#09; and a return (13) becomes &#13;.
        default:
            out += "&#";
            out += static_cast<char>('0' + c / 10);
            out += static_cast<char>('0' + c % 10);
            out += ';';
        }
    }
}

// These overloads let BuildAction take either argument type. A PLT_Argument carries no flag, so
// its value counts as raw text and gets escaped.
bool IsEscaped(const PLT_Argument&) { return false; }
bool IsEscaped(const PLT_ArgumentView& arg) { return arg.escaped; }

// An action element in its envelope, written straight into one string: a
// Browse answer carries a whole DIDL-Lite text as one argument, and copying it
// into a tree only to escape it on the way out doubled the work and the memory.
template <typename Arguments>
std::string BuildAction(std::string_view serviceType, std::string_view actionName, std::string_view suffix,
                        const Arguments& arguments) {
    // The 256 covers the fixed markup, a little over 200 characters. The action name with its
    // suffix appears in both the start and the end tag, hence twice.
    std::size_t size = 256 + serviceType.size() + 2 * (actionName.size() + suffix.size());
    std::size_t toEscape = 0;
    for (const auto& arg : arguments) {
        // Tags cost twice the name plus the five characters of <, >, </ and >: for "Result" that
        // is 2 * 6 + 5 = 17.
        size += 2 * std::string_view(arg.name).size() + 5 + std::string_view(arg.value).size();
        if (!IsEscaped(arg)) toEscape += std::string_view(arg.value).size();
    }
    std::string out;
    // Room for the escaping of a DIDL-Lite text (its markup takes about a
    // fifth more once escaped), so that a large answer is not grown and copied.
    out.reserve(size + toEscape / 3);
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<s:Envelope xmlns:s=\"";
    out += PLT_Soap::kEnvelopeNamespace;
    out += "\" s:encodingStyle=\"";
    out += PLT_Soap::kEncodingStyle;
    out += "\"><s:Body><u:";
    // Action and argument names are written raw, so callers must pass valid XML names; only the
    // service type and the values are escaped.
    out.append(actionName).append(suffix);
    out += " xmlns:u=\"";
    AppendEscaped(out, serviceType, true);
    out += "\">";
    for (const auto& arg : arguments) {
        // An empty value is written as an empty element, never left out.
        out += '<';
        out += arg.name;
        out += '>';
        // Escaping a ready value again would turn its &lt; into &amp;lt;, and the receiver would
        // read entities where it expects markup.
        if (IsEscaped(arg)) out.append(arg.value);
        else AppendEscaped(out, arg.value, false);
        out += "</";
        out += arg.name;
        out += '>';
    }
    out += "</u:";
    out.append(actionName).append(suffix);
    out += "></s:Body></s:Envelope>";
    return out;
}

// Returns a null node, which tests false, when the root is not a SOAP envelope or has no Body with
// an element in it. Text and comments before the action element are skipped.
pugi::xml_node SoapBodyChild(const pugi::xml_document& doc) {
    pugi::xml_node env = doc.document_element();
    if (!PLT_SafeXml::Is(env, PLT_Soap::kEnvelopeNamespace, "Envelope")) return {};
    pugi::xml_node body = PLT_SafeXml::Child(env, PLT_Soap::kEnvelopeNamespace, "Body");
    return body ? body.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; })
                : pugi::xml_node();
}

// Arguments are named by local name, so a prefix is dropped. Repeated names are all kept; choosing
// among them is left to the caller.
PLT_Arguments ReadArguments(pugi::xml_node action) {
    PLT_Arguments out;
    for (pugi::xml_node c : action.children()) {
        if (c.type() != pugi::node_element) continue;
        out.push_back({std::string(PLT_SafeXml::LocalName(c.name())), PLT_SafeXml::Text(c)});
    }
    return out;
}

std::string Trim(std::string_view s) { return std::string(NPT_StringView::Trim(s)); }

// Matches by local name alone and returns the first UPnPError directly below a detail element, or
// a null node when the fault has none.
pugi::xml_node FindUpnpError(pugi::xml_node fault) {
    // The detail element is unqualified in SOAP 1.1, but some stacks qualify it.
    for (pugi::xml_node c : fault.children()) {
        if (c.type() != pugi::node_element || PLT_SafeXml::LocalName(c.name()) != "detail") continue;
        for (pugi::xml_node e : c.children()) {
            if (e.type() == pugi::node_element && PLT_SafeXml::LocalName(e.name()) == "UPnPError") return e;
        }
    }
    return {};
}

pugi::xml_node ChildByLocalName(pugi::xml_node parent, std::string_view local) {
    for (pugi::xml_node c : parent.children()) {
        if (c.type() == pugi::node_element && PLT_SafeXml::LocalName(c.name()) == local) return c;
    }
    return {};
}

} // namespace

std::string PLT_Soap::BuildRequest(std::string_view serviceType, std::string_view actionName,
                                   const PLT_Arguments& arguments) {
    return BuildAction(serviceType, actionName, "", arguments);
}

// The "Response" suffix is what ParseResponse later strips to get the action name back.
std::string PLT_Soap::BuildResponse(std::string_view serviceType, std::string_view actionName,
                                    const PLT_Arguments& arguments) {
    return BuildAction(serviceType, actionName, "Response", arguments);
}

std::string PLT_Soap::BuildRequestOf(std::string_view serviceType, std::string_view actionName,
                                     const std::vector<PLT_ArgumentView>& arguments) {
    return BuildAction(serviceType, actionName, "", arguments);
}

std::string PLT_Soap::BuildResponseOf(std::string_view serviceType, std::string_view actionName,
                                      const std::vector<PLT_ArgumentView>& arguments) {
    return BuildAction(serviceType, actionName, "Response", arguments);
}

void PLT_Soap::AppendEscapedText(std::string& out, std::string_view text) { AppendEscaped(out, text, false); }

// Makes a single pass: text that comes out of a reference is not looked at again, so &amp;lt;
// yields &lt; and not <. The output is never longer than the input, so the one reserve is enough.
std::string PLT_Soap::UnescapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t amp = text.find('&', at);
        // Without another ampersand amp is npos, and substr clamps the length to the rest of the
        // text.
        out.append(text.substr(at, amp - at));
        if (amp == std::string_view::npos) break;
        const std::size_t semi = text.find(';', amp);
        // For "a&lt;b" amp is 1 and semi is 4, so name is the two characters "lt" and reading
        // resumes at 5. With no semicolon left the name is empty and matches nothing.
        std::string_view name = semi == std::string_view::npos ? std::string_view() : text.substr(amp + 1, semi - amp - 1);
        char c = 0;
        if (name == "amp") c = '&';
        else if (name == "lt") c = '<';
        else if (name == "gt") c = '>';
        else if (name == "quot") c = '"';
        else if (name == "apos") c = '\'';
        else if (name.size() > 1 && name[0] == '#') {
            unsigned value = 0;
            const bool hex = name[1] == 'x';
            auto [end, ec] = std::from_chars(name.data() + (hex ? 2 : 1), name.data() + name.size(), value, hex ? 16 : 10);
            // The whole reference must be digits, and only 1 to 127 is taken because such a value
            // is one byte in UTF-8: "#x41" gives 65, "A". Zero is refused since c == 0 means no
            // match.
            if (ec == std::errc() && end == name.data() + name.size() && value > 0 && value < 128) c = char(value);
        }
        if (c == 0) {  // not one of ours: kept as it stands
            out += '&';
            // Steps over the ampersand alone, not up to the semicolon, so a real reference further
            // on is still found: in "&x &lt;" the first name reads "x &lt", yet the &lt; is
            // decoded on the next round.
            at = amp + 1;
            continue;
        }
        out += c;
        at = semi + 1;
    }
    return out;
}

std::string PLT_Soap::BuildFault(int errorCode, std::string_view errorDescription) {
    pugi::xml_document doc;
    pugi::xml_node fault = AddEnvelope(doc).append_child("s:Fault");
    fault.append_child("faultcode").text().set("s:Client");
    fault.append_child("faultstring").text().set("UPnPError");
    pugi::xml_node err = fault.append_child("detail").append_child("UPnPError");
    // As a default namespace this also covers errorCode and errorDescription, which carry no
    // prefix.
    err.append_attribute("xmlns") = kControlNamespace;
    err.append_child("errorCode").text().set(errorCode);
    // pugixml takes a C string here and a view need not end in NUL, hence the copy; text after an
    // embedded NUL is lost.
    err.append_child("errorDescription").text().set(std::string(errorDescription).c_str());
    return PLT_SafeXml::Serialize(doc);
}

std::string PLT_Soap::SoapActionHeader(std::string_view serviceType, std::string_view actionName) {
    std::string out = "\"";
    out += serviceType;
    out += '#';
    out += actionName;
    out += '"';
    return out;
}

bool PLT_Soap::ParseSoapActionHeader(std::string_view header, std::string& serviceType,
                                     std::string& actionName) {
    std::string v = Trim(header);
    // Quotes come off only as a pair; a lone one stays part of the value.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // The last # separates the parts, so "urn:a#b#Browse" gives "urn:a#b" and "Browse". On failure
    // neither output is touched.
    std::size_t hash = v.rfind('#');
    if (hash == std::string::npos || hash == 0 || hash + 1 == v.size()) return false;
    serviceType = v.substr(0, hash);
    actionName = v.substr(hash + 1);
    return true;
}

std::optional<PLT_SoapRequest> PLT_Soap::ParseRequest(std::string_view body) {
    pugi::xml_document doc;
    if (!PLT_SafeXml::Parse(body, kMaxRequestBytes, doc)) return std::nullopt;
    pugi::xml_node action = SoapBodyChild(doc);
    if (!action) return std::nullopt;
    PLT_SoapRequest req;
    // The service type is reported as the body states it; comparing it with the service or the
    // header is the caller's work.
    req.serviceType = PLT_SafeXml::NamespaceOf(action);
    req.actionName = std::string(PLT_SafeXml::LocalName(action.name()));
    if (req.actionName.empty()) return std::nullopt;
    req.arguments = ReadArguments(action);
    return req;
}

std::optional<PLT_SoapResponse> PLT_Soap::ParseResponse(std::string_view body) {
    pugi::xml_document doc;
    if (!PLT_SafeXml::Parse(body, kMaxResponseBytes, doc)) return std::nullopt;
    pugi::xml_node first = SoapBodyChild(doc);
    if (!first) return std::nullopt;
    PLT_SoapResponse resp;
    // A fault has to be recognised before the name test below, since "Fault" lacks the suffix and
    // would be refused as no answer at all.
    if (PLT_SafeXml::Is(first, kEnvelopeNamespace, "Fault")) {
        resp.isFault = true;
        if (pugi::xml_node err = FindUpnpError(first)) {
            std::string code = Trim(PLT_SafeXml::Text(ChildByLocalName(err, "errorCode")));
            int value = 0;
            auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
            // The code counts only if the whole trimmed text is a number: "701" gives 701, while
            // "701x" leaves errorCode at 0. The response is still reported as a fault.
            if (ec == std::errc() && end == code.data() + code.size()) resp.errorCode = value;
            resp.errorDescription = PLT_SafeXml::Text(ChildByLocalName(err, "errorDescription"));
        }
        return resp;
    }
    std::string_view name = PLT_SafeXml::LocalName(first.name());
    constexpr std::string_view suffix = "Response";
    // The name must be longer than the suffix, so a bare "Response" is refused instead of yielding
    // an empty action. "BrowseResponse" has 14 characters and keeps the first 14 - 8 = 6,
    // "Browse".
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) return std::nullopt;
    resp.actionName = std::string(name.substr(0, name.size() - suffix.size()));
    resp.arguments = ReadArguments(first);
    return resp;
}

// The handler's Fault uses this table when it is given no text of its own; a code outside it goes
// out with an empty description.
const char* PLT_Soap::ErrorDescription(int errorCode) {
    switch (errorCode) {
    case 401: return "Invalid Action";
    case 402: return "Invalid or Missing Args";
    case 403: return "Out of Sync";
    case 501: return "Action Failed";
    case 600: return "Argument Value Invalid";
    case 601: return "Argument Value Out of Range";
    case 602: return "Optional Action Not Implemented";
    case 603: return "Out of Memory";
    case 604: return "Human Intervention Required";
    case 605: return "String Argument Too Long";
    default: return "";
    }
}
