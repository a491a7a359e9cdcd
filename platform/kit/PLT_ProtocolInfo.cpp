/*
 * Builds, prints and compares the four-field values that describe how a resource is delivered.
 * Text, whether a single value or an entry of a list, ends up in the four-argument constructor,
 * which trims the fields and decides validity, so ToString and Match only have to look at m_Valid.
 * Match sets one resource against one sink entry and goes from protocol to mask, content type and
 * DLNA profile, stopping at the first mismatch. The static factories get the MIME type and the
 * DLNA field from PLT_MimeType.
 */
#include "platform/kit/PLT_ProtocolInfo.h"

#include "platform/kit/NPT_StringView.h"
#include "platform/kit/PLT_MimeType.h"


namespace {

// Cuts at the first semicolon, so "audio/L16;rate=44100" is compared as "audio/L16".
std::string_view BareType(std::string_view content_type)
{
    auto semi = content_type.find(';');
    return NPT_StringView::Trim(semi == std::string_view::npos ? content_type : content_type.substr(0, semi));
}

bool ContentTypeMatches(std::string_view resource, std::string_view sink)
{
    if (sink == "*" || resource == "*") return true;
    resource = BareType(resource);
    sink = BareType(sink);
    if (sink.size() >= 2 && sink.substr(sink.size() - 2) == "/*") {
        auto major = sink.substr(0, sink.size() - 1);  // "audio/"
        return resource.size() > major.size() && NPT_StringView::EqualsNoCase(resource.substr(0, major.size()), major);
    }
    return NPT_StringView::EqualsNoCase(resource, sink);
}

} // namespace

PLT_ProtocolInfo::PLT_ProtocolInfo(std::string_view text)
{
    std::string_view fields[4];
    for (int i = 0; i < 3; ++i) {
        auto colon = text.find(':');
        // Fewer than three colons leaves the default members, so the object is empty and invalid.
        if (colon == std::string_view::npos) return;
        fields[i] = text.substr(0, colon);
        text.remove_prefix(colon + 1);
    }
    // The rest is taken whole, so further colons belong to the extra field:
    // "http-get:*:audio/mpeg:a:b" gives "a:b".
    fields[3] = text;
    *this = PLT_ProtocolInfo(fields[0], fields[1], fields[2], fields[3]);
}

PLT_ProtocolInfo::PLT_ProtocolInfo(std::string_view protocol, std::string_view mask, std::string_view content_type,
                                   std::string_view extra)
    : m_Protocol(NPT_StringView::Trim(protocol)), m_Mask(NPT_StringView::Trim(mask)),
      m_ContentType(NPT_StringView::Trim(content_type)), m_Extra(NPT_StringView::Trim(extra))
{
    m_Valid = !m_Protocol.empty() && !m_Mask.empty() && !m_ContentType.empty() && !m_Extra.empty();
    // An invalid object keeps none of its fields, so the getters cannot hand out half of a bad
    // value.
    if (!m_Valid) m_Protocol.clear(), m_Mask.clear(), m_ContentType.clear(), m_Extra.clear();
}

std::string PLT_ProtocolInfo::ToString() const
{
    if (!m_Valid) return {};
    std::string text;
    text.reserve(m_Protocol.size() + m_Mask.size() + m_ContentType.size() + m_Extra.size() + 3);
    text.append(m_Protocol).append(1, ':').append(m_Mask).append(1, ':').append(m_ContentType).append(1, ':');
    text.append(m_Extra);
    return text;
}

std::string PLT_ProtocolInfo::GetDLNA_PN() const
{
    std::string_view extra = m_Extra;
    while (!extra.empty()) {
        auto semi = extra.find(';');
        auto param = NPT_StringView::Trim(extra.substr(0, semi));
        // "DLNA.ORG_PN=" has 12 characters. A parameter with nothing after the sign is passed over
        // and the scan goes on. "DLNA.ORG_OP=01;DLNA.ORG_PN=MP3" gives "MP3" on the second round.
        if (param.size() > 12 && NPT_StringView::StartsWithNoCase(param, "DLNA.ORG_PN=")) return std::string(param.substr(12));
        if (semi == std::string_view::npos) break;
        extra.remove_prefix(semi + 1);
    }
    return {};
}

bool PLT_ProtocolInfo::Match(const PLT_ProtocolInfo& sink) const
{
    if (!m_Valid || !sink.m_Valid) return false;
    if (sink.m_Protocol != "*" && m_Protocol != "*" && !NPT_StringView::EqualsNoCase(m_Protocol, sink.m_Protocol)) return false;
    if (sink.m_Mask != "*" && m_Mask != "*" && !NPT_StringView::EqualsNoCase(m_Mask, sink.m_Mask)) return false;
    if (!ContentTypeMatches(m_ContentType, sink.m_ContentType)) return false;
    if (sink.m_Extra == "*" || m_Extra == "*") return true;
    auto sink_pn = sink.GetDLNA_PN();
    if (sink_pn.empty()) return true;
    // A resource without a profile yields an empty string here, which never equals the sink's
    // non-empty one, so it is refused.
    return NPT_StringView::EqualsNoCase(GetDLNA_PN(), sink_pn);
}

PLT_ProtocolInfo PLT_ProtocolInfo::GetProtocolInfo(std::string_view filename, bool with_dlna_extension,
                                                   const NPT_HttpRequestContext* context)
{
    return GetProtocolInfoFromMimeType(PLT_MimeType::GetMimeType(filename, context), with_dlna_extension, context);
}

PLT_ProtocolInfo PLT_ProtocolInfo::GetProtocolInfoFromMimeType(std::string_view mime_type, bool with_dlna_extension,
                                                               const NPT_HttpRequestContext* context)
{
    return PLT_ProtocolInfo("http-get", "*", mime_type,
                            with_dlna_extension ? GetDlnaExtension(mime_type, context) : std::string("*"));
}

std::string PLT_ProtocolInfo::GetDlnaExtension(std::string_view mime_type, const NPT_HttpRequestContext* context)
{
    return PLT_MimeType::GetDlnaExtension(mime_type, context);
}

std::vector<PLT_ProtocolInfo> PLT_ProtocolInfo::ParseList(std::string_view list)
{
    std::vector<PLT_ProtocolInfo> result;
    while (!list.empty()) {
        auto comma = list.find(',');
        // Without a comma, substr takes all that is left. An empty entry, as in "a,,b", becomes an
        // invalid object and is dropped below.
        PLT_ProtocolInfo info(NPT_StringView::Trim(list.substr(0, comma)));
        if (info.IsValid()) result.push_back(std::move(info));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return result;
}
