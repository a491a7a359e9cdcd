#pragma once
// MIME types and DLNA fields of the kit's generic tables, looked up by file
// name or extension. The extension is matched without regard to case.
// Pure functions; callable from any thread.
#include <string>
#include <string_view>

class NPT_HttpRequestContext;

class PLT_MimeType {
public:
    // The long DLNA flag value of the streaming entries.
    static constexpr const char* DLNA_FLAGS = "DLNA.ORG_FLAGS=01500000000000000000000000000000";
    static constexpr const char* DEFAULT_MIME_TYPE = "application/octet-stream";

    // The extension of a file name: the text after the last "." of its last
    // path component, or empty.
    static std::string GetExtension(std::string_view filename);

    // MIME type for a file name ("application/octet-stream" when the tables do
    // not know its extension). The context names the requesting device; the
    // generic table serves every device.
    static std::string GetMimeType(std::string_view filename, const NPT_HttpRequestContext* context = nullptr);
    static std::string GetMimeTypeFromExtension(std::string_view extension,
                                                const NPT_HttpRequestContext* context = nullptr);

    // DLNA field (fourth protocol-info field) for a MIME type, compared without
    // regard to case: "*" when the table gives none.
    static std::string GetDlnaExtension(std::string_view mime_type, const NPT_HttpRequestContext* context = nullptr);
};
