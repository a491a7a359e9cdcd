/*
 * Percent-codes text, splits absolute URLs into their parts, writes them back and resolves
 * references against a base. Parse first resets the object and fills the members only after its
 * last failure check, so a failed parse leaves the defaults with valid_ false. Parts are kept in
 * the encoded form they were given in; the setters encode only on request. hasQuery_ and
 * hasFragment_ record that a "?" or "#" was present, which an empty text alone could not tell.
 * Resolve passes absolute references to Parse and merges the others into a copy of the base.
 */
#include "platform/kit/NPT_Url.h"

#include <cstring>
#include <string>

const char* const NPT_Uri::UnsafeCharsToEncode = "<>\"#%{}|\\^[]`";
const char* const NPT_Uri::PathCharsToEncode = "<>\"#%{}|\\^[]`?";
// Meant for a single key or value: it also encodes the characters that structure a query, so a
// whole "a=1&b=2" would lose its separators. SetQuery therefore uses UnsafeCharsToEncode.
const char* const NPT_Uri::QueryCharsToEncode = "<>\"#%{}|\\^[]`&=+";
const char* const NPT_Uri::FragmentCharsToEncode = "<>\"#%{}|\\^[]`";
const char* const NPT_Uri::UnreservedChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~";

namespace {

// Gives -1 for anything but a hex digit, the terminating zero included; the escape checks below
// rely on that to stop at the end of the text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool validScheme(const NPT_String& s) {
    if (s.IsEmpty()) return false;
    for (NPT_Ordinal i = 0; i < s.GetLength(); ++i) {
        char c = s[i];
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Digits, "+", "-" and "." are accepted only after the first character, so "h2" passes and
        // "2h" does not.
        if (!(alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) return false;
    }
    return true;
}

// Removes "." and ".." segments of an absolute path.
NPT_String normalisePath(const NPT_String& path) {
    NPT_List<NPT_String> out;
    NPT_List<NPT_String> parts = path.Split("/");
    bool trailing = false;
    bool first = true;
    for (auto& seg : parts) {
        if (first) {  // the empty piece before the leading "/"
            first = false;
            continue;
        }
        trailing = false;
        if (seg == ".") {
            trailing = true;
        } else if (seg == "..") {
            // A ".." with nothing left to remove is ignored, so a path cannot climb above the
            // root: "/../a" gives "/a".
            if (!out.IsEmpty()) {
                auto last = out.end();
                out.Erase(--last);
            }
            trailing = true;
        } else {
            out.Add(seg);
        }
    }
    NPT_String r = "/" + NPT_String::Join(out, "/");
    // A path ending in "." or ".." names a directory and keeps its final slash: "/a/b/.." gives
    // "/a/", not "/a".
    if (trailing && !r.EndsWith("/")) r += "/";
    return r;
}

} // namespace

NPT_String NPT_Uri::PercentEncode(const char* str, const char* chars_to_encode, bool encode_percents) {
    NPT_String out;
    PercentEncodeTo(out.std(), str, chars_to_encode, encode_percents);
    return out;
}

// Appends without clearing `out`, so a caller can build a longer text piece by piece. A null `str`
// adds nothing, and a null `chars_to_encode` leaves just the control, space and non-ASCII rule.
void NPT_Uri::PercentEncodeTo(std::string& out, const char* str, const char* chars_to_encode,
                              bool encode_percents) {
    static const char hex[] = "0123456789ABCDEF";
    if (!str) return;
    if (!chars_to_encode) chars_to_encode = "";
    for (const char* p = str; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool encode = c < 0x21 || c > 0x7E || std::strchr(chars_to_encode, c) != nullptr;
        // The && order matters: p[2] is read only when p[1] is a hex digit, so a "%" at the end of
        // the text never reads past the terminator.
        if (c == '%' && !encode_percents && hexValue(p[1]) >= 0 && hexValue(p[2]) >= 0) encode = false;
        else if (c == '%' && encode_percents) encode = true;
        if (encode) {
            // The high four bits come first: byte 0xE9 gives hex[14] and hex[9], written "%E9".
            const char escape[3] = {'%', hex[c >> 4], hex[c & 0x0F]};
            out.append(escape, 3);
        } else {
            out += static_cast<char>(c);
        }
    }
}

NPT_String NPT_Uri::PercentDecode(const char* str) {
    NPT_String out;
    if (!str) return out;
    for (const char* p = str; *p; ++p) {
        int hi, lo;
        if (*p == '%' && (hi = hexValue(p[1])) >= 0 && (lo = hexValue(p[2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            // Skips the two digits just used, so the output is not decoded again: "%2541" becomes
            // "%41", not "A".
            p += 2;
        } else {
            out += *p;
        }
    }
    return out;
}

NPT_Url::NPT_Url(const char* url, NPT_UInt16 default_port) { Parse(url, default_port); }

NPT_Url::NPT_Url(const char* scheme, const char* host, NPT_UInt16 port, const char* path, const char* query,
                 const char* fragment)
    : scheme_(scheme), host_(host), port_(port) {
    scheme_.MakeLowercase();
    SetPath(path && *path ? path : "/");
    if (query) SetQuery(query);
    if (fragment) SetFragment(fragment);
    // Here validity follows from the scheme alone, unlike in Parse, which also requires a host.
    valid_ = validScheme(scheme_);
}

void NPT_Url::Reset() { *this = NPT_Url(); }

NPT_Result NPT_Url::Parse(const char* url, NPT_UInt16 default_port) {
    Reset();
    if (!url) return NPT_ERROR_INVALID_PARAMETERS;
    NPT_String s(url);
    // The unsigned cast keeps bytes from 0x80 up out of this test; where char is signed they would
    // compare as negative and be refused.
    for (NPT_Ordinal i = 0; i < s.GetLength(); ++i)
        if (static_cast<unsigned char>(s[i]) <= 0x20) return NPT_ERROR_INVALID_SYNTAX;
    int colon = s.Find(':');
    if (colon <= 0) return NPT_ERROR_INVALID_SYNTAX;
    NPT_String scheme = s.Left(static_cast<NPT_Size>(colon));
    if (!validScheme(scheme)) return NPT_ERROR_INVALID_SYNTAX;
    NPT_String rest = s.SubString(static_cast<NPT_Ordinal>(colon) + 1);
    if (!rest.StartsWith("//")) return NPT_ERROR_INVALID_SYNTAX;
    rest = rest.SubString(2);
    // authority ends at the first "/", "?" or "#"
    NPT_Size end = rest.GetLength();
    for (NPT_Ordinal i = 0; i < rest.GetLength(); ++i)
        if (rest[i] == '/' || rest[i] == '?' || rest[i] == '#') {
            end = i;
            break;
        }
    NPT_String authority = rest.Left(end);
    NPT_String tail = rest.SubString(end);
    // The last "@" counts, so an "@" inside the user info does not end up in the host.
    int at = authority.ReverseFind('@');
    if (at >= 0) authority = authority.SubString(static_cast<NPT_Ordinal>(at) + 1);  // user info is dropped
    NPT_String host;
    NPT_UInt16 port = default_port;
    NPT_String portText;
    // An IPv6 literal has colons of its own, so the brackets delimit it: "[::1]:8080" has its "]"
    // at 4, giving host "::1" and port text "8080". The host is stored without brackets.
    if (authority.StartsWith("[")) {
        int close = authority.Find(']');
        if (close < 0) return NPT_ERROR_INVALID_SYNTAX;
        host = authority.SubString(1, static_cast<NPT_Size>(close) - 1);
        NPT_String after = authority.SubString(static_cast<NPT_Ordinal>(close) + 1);
        if (!after.IsEmpty()) {
            if (!after.StartsWith(":")) return NPT_ERROR_INVALID_SYNTAX;
            portText = after.SubString(1);
        }
    } else {
        int pc = authority.ReverseFind(':');
        if (pc >= 0) {
            host = authority.Left(static_cast<NPT_Size>(pc));
            portText = authority.SubString(static_cast<NPT_Ordinal>(pc) + 1);
        } else {
            host = authority;
        }
    }
    if (host.IsEmpty()) return NPT_ERROR_INVALID_SYNTAX;
    // An empty port text, as in "host:", keeps the default port.
    if (!portText.IsEmpty()) {
        unsigned int p = 0;
        // The range is checked before narrowing to 16 bits, where 65536 would turn into 0.
        if (NPT_FAILED(portText.ToInteger(p, false)) || p > 65535) return NPT_ERROR_INVALID_SYNTAX;
        port = static_cast<NPT_UInt16>(p);
    }
    // The fragment is cut off before the query is sought, because a fragment may contain "?":
    // "/a#b?c" has the fragment "b?c" and no query.
    int hash = tail.Find('#');
    if (hash >= 0) {
        fragment_ = tail.SubString(static_cast<NPT_Ordinal>(hash) + 1);
        hasFragment_ = true;
        tail = tail.Left(static_cast<NPT_Size>(hash));
    }
    int q = tail.Find('?');
    if (q >= 0) {
        query_ = tail.SubString(static_cast<NPT_Ordinal>(q) + 1);
        hasQuery_ = true;
        tail = tail.Left(static_cast<NPT_Size>(q));
    }
    path_ = tail.IsEmpty() ? NPT_String("/") : tail;
    scheme_ = scheme.ToLowercase();
    host_ = host;
    port_ = port;
    valid_ = true;
    return NPT_SUCCESS;
}

NPT_Result NPT_Url::SetScheme(const char* scheme) {
    NPT_String s(scheme);
    if (!validScheme(s)) return NPT_ERROR_INVALID_SYNTAX;
    scheme_ = s.ToLowercase();
    return NPT_SUCCESS;
}

NPT_Result NPT_Url::SetHost(const char* host) {
    if (!host || !*host) return NPT_ERROR_INVALID_PARAMETERS;
    host_ = host;
    return NPT_SUCCESS;
}

NPT_Result NPT_Url::SetPath(const char* path, bool encode) {
    NPT_String p = encode ? NPT_Uri::PercentEncode(path, NPT_Uri::PathCharsToEncode) : NPT_String(path);
    if (!p.StartsWith("/") && p != "*") p = "/" + p;  // "*" is the request target of SSDP
    path_ = p;
    return NPT_SUCCESS;
}

NPT_Result NPT_Url::SetQuery(const char* query, bool encode) {
    // Leaves "&", "=" and "+" alone so that a complete query keeps its structure: "a=b c&d=1"
    // becomes "a=b%20c&d=1".
    query_ = encode ? NPT_Uri::PercentEncode(query, NPT_Uri::UnsafeCharsToEncode) : NPT_String(query);
    // Null removes the query, while an empty string keeps a bare "?" in the output.
    hasQuery_ = query != nullptr;
    return NPT_SUCCESS;
}

NPT_Result NPT_Url::SetFragment(const char* fragment, bool encode) {
    fragment_ = encode ? NPT_Uri::PercentEncode(fragment, NPT_Uri::FragmentCharsToEncode) : NPT_String(fragment);
    hasFragment_ = fragment != nullptr;
    return NPT_SUCCESS;
}

NPT_String NPT_Url::ToRequestString(bool with_fragment) const {
    NPT_String r = path_;
    if (hasQuery_) r += "?" + query_;
    if (with_fragment && hasFragment_) r += "#" + fragment_;
    return r;
}

NPT_String NPT_Url::ToStringWithDefaultPort(NPT_UInt16 default_port, bool with_fragment) const {
    NPT_String r = scheme_ + "://";
    // A colon in the host can only mean an IPv6 literal, so the brackets that Parse removed are
    // put back; otherwise its colons would run into the port.
    if (host_.Find(':') >= 0) r += "[" + host_ + "]";
    else r += host_;
    // Port 0 means that none is known and is never written.
    if (port_ != 0 && port_ != default_port) {
        r += ":";
        r += std::to_string(port_).c_str();
    }
    r += ToRequestString(with_fragment);
    return r;
}

NPT_Url NPT_Url::Resolve(const NPT_Url& base, const char* reference) {
    NPT_Url out;
    if (!reference) return out;
    NPT_String ref(reference);
    ref.Trim();
    int colon = ref.Find(':');
    int slash = ref.Find('/');
    if (colon > 0 && (slash < 0 || colon < slash) && validScheme(ref.Left(static_cast<NPT_Size>(colon)))) {
        NPT_UInt16 dp = 0;
        NPT_String sc = ref.Left(static_cast<NPT_Size>(colon)).ToLowercase();
        if (sc == "http") dp = 80;
        else if (sc == "https") dp = 443;
        out.Parse(ref, dp);
        return out;
    }
    if (!base.IsValid()) return out;
    if (ref.StartsWith("//")) {
        out.Parse(base.GetScheme() + ":" + ref, base.GetScheme() == "https" ? 443 : 80);
        return out;
    }
    out = base;
    out.hasFragment_ = false;
    out.fragment_ = "";
    // An empty reference means the base itself, without its fragment.
    if (ref.IsEmpty()) return out;
    NPT_String fragment, query;
    bool hasFragment = false, hasQuery = false;
    int h = ref.Find('#');
    if (h >= 0) {
        fragment = ref.SubString(static_cast<NPT_Ordinal>(h) + 1);
        hasFragment = true;
        ref = ref.Left(static_cast<NPT_Size>(h));
    }
    int q = ref.Find('?');
    if (q >= 0) {
        query = ref.SubString(static_cast<NPT_Ordinal>(q) + 1);
        hasQuery = true;
        ref = ref.Left(static_cast<NPT_Size>(q));
    }
    if (!ref.IsEmpty()) {
        NPT_String path;
        if (ref.StartsWith("/")) {
            path = ref;
        } else {
            int last = base.GetPath().ReverseFind('/');
            // The reference replaces what follows the base's last slash: base "/a/b/c" with "../d"
            // gives "/a/b/../d", which is normalised to "/a/d".
            path = base.GetPath().Left(static_cast<NPT_Size>(last + 1)) + ref;
        }
        out.path_ = normalisePath(path);
        out.hasQuery_ = hasQuery;
        // A new path drops the base's query even when the reference has none. Only a reference
        // without a path, such as "#top", keeps it.
        out.query_ = query;
    } else if (hasQuery) {
        out.hasQuery_ = true;
        out.query_ = query;
    }
    out.hasFragment_ = hasFragment;
    out.fragment_ = fragment;
    return out;
}

NPT_HttpUrl::NPT_HttpUrl(const char* url, bool path_is_encoded) {
    NPT_String s(url);
    NPT_UInt16 dp = s.StartsWith("https:", true) ? 443 : 80;
    Parse(url, dp);
    if (valid_ && scheme_ != "http" && scheme_ != "https") valid_ = false;
    // Encodes percent signs too, so "%20" in the given path becomes "%2520"; pass false only for a
    // path that holds no escapes yet.
    if (valid_ && !path_is_encoded) SetPath(path_, true);
}

NPT_HttpUrl::NPT_HttpUrl(const char* host, NPT_UInt16 port, const char* path, const char* query)
    : NPT_Url("http", host, port, path, query) {}

NPT_String NPT_HttpUrl::ToString(bool with_fragment) const {
    return ToStringWithDefaultPort(scheme_ == "https" ? 443 : 80, with_fragment);
}
