#pragma once
// A resource's protocol information, "<protocol>:<network>:<content type>:<extra>",
// for example "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01". The
// extra field is the DLNA field of the resource. A value object; no locking.
#include <string>
#include <string_view>
#include <vector>

class NPT_HttpRequestContext;

class PLT_ProtocolInfo {
public:
    PLT_ProtocolInfo() = default;
    explicit PLT_ProtocolInfo(std::string_view protocol_info);
    PLT_ProtocolInfo(std::string_view protocol, std::string_view mask, std::string_view content_type,
                     std::string_view extra);

    // Four fields, none empty. Parsing text of another shape leaves an
    // invalid object whose ToString() is empty.
    bool IsValid() const { return m_Valid; }
    std::string ToString() const;

    const std::string& GetProtocol() const { return m_Protocol; }
    const std::string& GetMask() const { return m_Mask; }
    const std::string& GetContentType() const { return m_ContentType; }
    const std::string& GetExtra() const { return m_Extra; }
    // The DLNA.ORG_PN value of the extra field, or empty.
    std::string GetDLNA_PN() const;

    // Whether a resource with this protocol information can be played by a
    // sink that lists `sink`: "*" fields match anything, the content type is
    // compared without regard to case and its parameters ("type/*" in the sink
    // matches the whole type), and a sink that names a DLNA profile only takes
    // resources of that profile (or whose extra field is "*").
    bool Match(const PLT_ProtocolInfo& sink) const;

    // "http-get:*:<MIME type of the name>:<DLNA field, or * without DLNA extension>".
    static PLT_ProtocolInfo GetProtocolInfo(std::string_view filename, bool with_dlna_extension = true,
                                            const NPT_HttpRequestContext* context = nullptr);
    static PLT_ProtocolInfo GetProtocolInfoFromMimeType(std::string_view mime_type, bool with_dlna_extension = true,
                                                        const NPT_HttpRequestContext* context = nullptr);
    // The DLNA field for a MIME type ("*" when the tables have none).
    static std::string GetDlnaExtension(std::string_view mime_type, const NPT_HttpRequestContext* context = nullptr);

    // A comma-separated list as a ConnectionManager publishes it. Invalid
    // entries are dropped; entries are trimmed of blanks.
    static std::vector<PLT_ProtocolInfo> ParseList(std::string_view list);

private:
    std::string m_Protocol;
    std::string m_Mask;
    std::string m_ContentType;
    std::string m_Extra;
    bool m_Valid = false;
};
