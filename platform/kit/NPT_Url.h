#pragma once
// URLs: scheme://host[:port]/path[?query][#fragment], and percent coding.
#include "platform/kit/NPT_String.h"
#include "platform/kit/NPT_Types.h"

class NPT_Uri {
public:
    // Characters that are always encoded besides controls, space and bytes >= 0x80.
    static const char* const UnsafeCharsToEncode;    // "<>\"#%{}|\\^[]`"
    static const char* const PathCharsToEncode;      // unsafe + "?"
    static const char* const QueryCharsToEncode;     // unsafe + "&=+"
    static const char* const FragmentCharsToEncode;  // unsafe
    static const char* const UnreservedChars;        // what never needs encoding

    // Encodes every byte below 0x21 or above 0x7E and every character of
    // `chars_to_encode` as %XX (upper-case hex). With `encode_percents` off, a
    // "%" that already starts a valid %XX escape is kept as it is.
    static NPT_String PercentEncode(const char* str, const char* chars_to_encode, bool encode_percents = true);
    // The same encoding, appended to `out`.
    static void PercentEncodeTo(std::string& out, const char* str, const char* chars_to_encode,
                                bool encode_percents = true);
    // Decodes %XX escapes; a "%" not followed by two hex digits stays as it is.
    static NPT_String PercentDecode(const char* str);
};

class NPT_Url {
public:
    NPT_Url() = default;
    // Parses an absolute URL; `default_port` applies when none is written.
    // An unparsable text gives an invalid URL (IsValid() false).
    explicit NPT_Url(const char* url, NPT_UInt16 default_port = 0);
    NPT_Url(const char* scheme, const char* host, NPT_UInt16 port, const char* path, const char* query = nullptr,
            const char* fragment = nullptr);

    NPT_Result Parse(const char* url, NPT_UInt16 default_port = 0);
    bool IsValid() const { return valid_; }
    void Reset();

    const NPT_String& GetScheme() const { return scheme_; }
    const NPT_String& GetHost() const { return host_; }
    NPT_UInt16 GetPort() const { return port_; }
    // The path as written (still percent-encoded); "/" when none.
    const NPT_String& GetPath() const { return path_; }
    NPT_String GetPath(bool decoded) const { return decoded ? NPT_Uri::PercentDecode(path_) : path_; }
    const NPT_String& GetQuery() const { return query_; }
    const NPT_String& GetFragment() const { return fragment_; }
    bool HasQuery() const { return hasQuery_; }
    bool HasFragment() const { return hasFragment_; }

    NPT_Result SetScheme(const char* scheme);
    NPT_Result SetHost(const char* host);
    void SetPort(NPT_UInt16 port) { port_ = port; }
    // `path` is taken as already encoded unless `encode` is set.
    NPT_Result SetPath(const char* path, bool encode = false);
    NPT_Result SetQuery(const char* query, bool encode = false);
    NPT_Result SetFragment(const char* fragment, bool encode = false);

    // "path?query" as sent in a request line.
    NPT_String ToRequestString(bool with_fragment = false) const;
    // The whole URL; the port is left out when it equals the scheme's default.
    NPT_String ToStringWithDefaultPort(NPT_UInt16 default_port, bool with_fragment = true) const;
    virtual NPT_String ToString(bool with_fragment = true) const { return ToStringWithDefaultPort(0, with_fragment); }
    virtual ~NPT_Url() = default;

    // Resolves `reference` (absolute, "//host...", "/path" or relative path)
    // against `base`, as a browser does. Answers an invalid URL when it cannot.
    static NPT_Url Resolve(const NPT_Url& base, const char* reference);

protected:
    NPT_String scheme_;
    NPT_String host_;
    NPT_UInt16 port_ = 0;
    NPT_String path_ = "/";
    NPT_String query_;
    NPT_String fragment_;
    bool hasQuery_ = false;
    bool hasFragment_ = false;
    bool valid_ = false;
};

// An http (or https) URL: default port 80 (443), the port written only when
// it is not the default.
class NPT_HttpUrl : public NPT_Url {
public:
    NPT_HttpUrl() = default;
    explicit NPT_HttpUrl(const char* url, bool path_is_encoded = true);
    NPT_HttpUrl(const char* host, NPT_UInt16 port, const char* path, const char* query = nullptr);
    NPT_HttpUrl(const NPT_Url& url) : NPT_Url(url) {}
    NPT_String ToString(bool with_fragment = true) const override;
};
