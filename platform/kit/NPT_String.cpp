/*
 * Implements the string class over a std::string member, s_: comparing, searching, editing,
 * splitting, number conversion, UTF-8 checking and formatting. Searches and comparisons share a
 * few byte-level helpers, and the integer conversions share one template. Case handling covers
 * ASCII letters only and works byte by byte. Out-of-range positions are checked before std::string
 * sees them, because it would throw; they give an empty result, -1 or no change instead. Trimming,
 * replacing, inserting and erasing change the string in place, while splitting and the ToLowercase
 * and ToUppercase forms leave it alone.
 */
#include "platform/kit/NPT_String.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Does not consult the locale, and leaves bytes from 0x80 up untouched, so multi-byte UTF-8
// characters survive a case change.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameChar(char a, char b, bool ignore_case) { return ignore_case ? lower(a) == lower(b) : a == b; }

// The length test comes first, so the loop never reads past the end of `s`. An empty pattern
// matches at any position up to the end.
bool matchAt(const std::string& s, std::size_t at, const char* p, std::size_t n, bool ignore_case) {
    if (at + n > s.size()) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!sameChar(s[at + i], p[i], ignore_case)) return false;
    return true;
}

// Parses an optional sign and decimal digits, with surrounding blanks allowed only when `relaxed`.
// Any other character makes the whole text invalid. `value` is written only on success.
template <typename T>
NPT_Result parseInteger(const std::string& text, T& value, bool relaxed) {
    std::size_t b = 0, e = text.size();
    if (relaxed) {
        while (b < e && std::strchr(" \t\r\n", text[b])) ++b;
        while (e > b && std::strchr(" \t\r\n", text[e - 1])) --e;
    }
    if (b == e) return NPT_ERROR_INVALID_SYNTAX;
    bool negative = false;
    if (text[b] == '+' || text[b] == '-') {
        negative = text[b] == '-';
        ++b;
    }
    if (b == e) return NPT_ERROR_INVALID_SYNTAX;
    // Accumulate as an unsigned magnitude, then range-check.
    unsigned long long magnitude = 0;
    for (std::size_t i = b; i < e; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return NPT_ERROR_INVALID_SYNTAX;
        unsigned d = static_cast<unsigned>(c - '0');
        // Checks before multiplying, since the product would wrap silently. With 64 bits the
        // maximum ends in ...1615: after 1844674407370955161 a digit 5 still fits, a digit 6 is
        // refused.
        if (magnitude > (std::numeric_limits<unsigned long long>::max() - d) / 10) return NPT_ERROR_OVERFLOW;
        magnitude = magnitude * 10 + d;
    }
    if constexpr (std::numeric_limits<T>::is_signed) {
        unsigned long long limit = static_cast<unsigned long long>(std::numeric_limits<T>::max());
        if (negative) {
            // The negative range reaches one further than the positive. For a 32-bit int the limit
            // is 2147483647, so "-2147483648" has magnitude limit + 1 and is returned as min(),
            // because that magnitude cannot be cast to T and negated.
            if (magnitude > limit + 1) return NPT_ERROR_OVERFLOW;
            value = magnitude == limit + 1 ? std::numeric_limits<T>::min() : -static_cast<T>(magnitude);
        } else {
            if (magnitude > limit) return NPT_ERROR_OVERFLOW;
            value = static_cast<T>(magnitude);
        }
    } else {
        // "-0" is accepted as 0 for unsigned types; "-1" is an overflow rather than a syntax
        // error.
        if (negative && magnitude != 0) return NPT_ERROR_OVERFLOW;
        if (magnitude > std::numeric_limits<T>::max()) return NPT_ERROR_OVERFLOW;
        value = static_cast<T>(magnitude);
    }
    return NPT_SUCCESS;
}

} // namespace

// Null counts as the empty string. Bytes are compared as unsigned, so non-ASCII bytes sort after
// ASCII ones. The loop ends at the first difference or when both strings end together.
int NPT_String::Compare(const char* a, const char* b, bool ignore_case) {
    if (!a) a = "";
    if (!b) b = "";
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(ignore_case ? lower(*a) : *a);
        unsigned char cb = static_cast<unsigned char>(ignore_case ? lower(*b) : *b);
        if (ca != cb || ca == 0) return static_cast<int>(ca) - static_cast<int>(cb);
    }
}

// Stops after `count` bytes, at a difference or at a common end, whichever comes first; a count of
// 0 gives equality.
int NPT_String::CompareN(const char* a, const char* b, NPT_Size count, bool ignore_case) {
    if (!a) a = "";
    if (!b) b = "";
    for (NPT_Size i = 0; i < count; ++i, ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(ignore_case ? lower(*a) : *a);
        unsigned char cb = static_cast<unsigned char>(ignore_case ? lower(*b) : *b);
        if (ca != cb || ca == 0) return static_cast<int>(ca) - static_cast<int>(cb);
    }
    return 0;
}

int NPT_String::Compare(const char* s, bool ignore_case) const { return Compare(s_.c_str(), s, ignore_case); }

int NPT_String::CompareN(const char* s, NPT_Size count, bool ignore_case) const {
    return CompareN(s_.c_str(), s, count, ignore_case);
}

int NPT_String::Find(const char* s, NPT_Ordinal start, bool ignore_case) const {
    if (!s) return -1;
    std::size_t n = std::strlen(s);
    if (start > s_.size()) return -1;
    // Adding n to i, rather than subtracting it from the size, avoids unsigned wraparound when the
    // pattern is longer than the string. An empty pattern is found at `start`.
    for (std::size_t i = start; i + n <= s_.size(); ++i)
        if (matchAt(s_, i, s, n, ignore_case)) return static_cast<int>(i);
    return -1;
}

int NPT_String::Find(char c, NPT_Ordinal start, bool ignore_case) const {
    for (std::size_t i = start; i < s_.size(); ++i)
        if (sameChar(s_[i], c, ignore_case)) return static_cast<int>(i);
    return -1;
}

// `start` counts from the end: 0 searches the whole string.
int NPT_String::ReverseFind(const char* s, NPT_Ordinal start, bool ignore_case) const {
    if (!s) return -1;
    std::size_t n = std::strlen(s);
    if (n + start > s_.size()) return -1;
    // Begins at the last position where the pattern fits. For "abc" in "abcabc", start 0 tries 3
    // first and finds it; start 1 tries 2, 1, 0 and finds 0. The decrement inside the test lets an
    // unsigned index include 0.
    for (std::size_t i = s_.size() - n - start + 1; i-- > 0;)
        if (matchAt(s_, i, s, n, ignore_case)) return static_cast<int>(i);
    return -1;
}

int NPT_String::ReverseFind(char c, NPT_Ordinal start, bool ignore_case) const {
    if (start >= s_.size()) return -1;
    for (std::size_t i = s_.size() - start; i-- > 0;)
        if (sameChar(s_[i], c, ignore_case)) return static_cast<int>(i);
    return -1;
}

bool NPT_String::StartsWith(const char* s, bool ignore_case) const {
    return s && matchAt(s_, 0, s, std::strlen(s), ignore_case);
}

bool NPT_String::EndsWith(const char* s, bool ignore_case) const {
    if (!s) return false;
    std::size_t n = std::strlen(s);
    return n <= s_.size() && matchAt(s_, s_.size() - n, s, n, ignore_case);
}

NPT_String NPT_String::SubString(NPT_Ordinal first, NPT_Size length) const {
    if (first >= s_.size()) return NPT_String();
    // substr cuts a length that runs past the end, so only `first` needs a check.
    return NPT_String(s_.substr(first, length));
}

NPT_String NPT_String::Right(NPT_Size length) const {
    if (length >= s_.size()) return *this;
    return NPT_String(s_.substr(s_.size() - length));
}

NPT_Cardinal NPT_String::Replace(char a, char b) {
    NPT_Cardinal n = 0;
    for (char& c : s_)
        if (c == a) {
            c = b;
            ++n;
        }
    return n;
}

NPT_Cardinal NPT_String::Replace(const char* a, const char* b) {
    if (!a || !*a) return 0;
    if (!b) b = "";
    std::size_t na = std::strlen(a), nb = std::strlen(b);
    NPT_Cardinal n = 0;
    std::size_t pos = 0;
    while ((pos = s_.find(a, pos, na)) != std::string::npos) {
        s_.replace(pos, na, b, nb);
        // Skips the inserted text, so replacing "a" with "aa" ends instead of matching its own
        // output forever.
        pos += nb;
        ++n;
    }
    return n;
}

NPT_String& NPT_String::Insert(const char* s, NPT_Ordinal where) {
    if (s && where <= s_.size()) s_.insert(where, s);
    return *this;
}

NPT_String& NPT_String::Erase(NPT_Ordinal start, NPT_Cardinal count) {
    if (start < s_.size()) s_.erase(start, count);
    return *this;
}

// Keeps empty pieces: "a,,b" split at "," gives "a", "" and "b", and an empty string gives one
// empty piece. NPT_IpAddress::Parse relies on this to notice missing octets. A null or empty
// separator returns the whole string as one piece.
NPT_List<NPT_String> NPT_String::Split(const char* separator) const {
    NPT_List<NPT_String> out;
    if (!separator || !*separator) {
        out.Add(*this);
        return out;
    }
    std::size_t n = std::strlen(separator), pos = 0;
    for (;;) {
        std::size_t hit = s_.find(separator, pos, n);
        if (hit == std::string::npos) {
            out.Add(NPT_String(s_.substr(pos)));
            return out;
        }
        out.Add(NPT_String(s_.substr(pos, hit - pos)));
        pos = hit + n;
    }
}

// Every single character of `separators` is a cut point, unlike Split, which looks for the whole
// separator text.
NPT_List<NPT_String> NPT_String::SplitAny(const char* separators) const {
    NPT_List<NPT_String> out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t hit = s_.find_first_of(separators ? separators : "", pos);
        if (hit == std::string::npos) {
            out.Add(NPT_String(s_.substr(pos)));
            return out;
        }
        out.Add(NPT_String(s_.substr(pos, hit - pos)));
        pos = hit + 1;
    }
}

NPT_String NPT_String::Join(const NPT_List<NPT_String>& pieces, const char* separator) {
    std::string out;
    bool first = true;
    for (const auto& p : pieces) {
        // A flag is used rather than testing whether `out` is empty, so a leading empty piece
        // still gets its separator: "" and "a" join to ",a".
        if (!first && separator) out += separator;
        out += p.std();
        first = false;
    }
    return NPT_String(std::move(out));
}

NPT_String NPT_String::ToLowercase() const {
    NPT_String r(*this);
    r.MakeLowercase();
    return r;
}

NPT_String NPT_String::ToUppercase() const {
    NPT_String r(*this);
    r.MakeUppercase();
    return r;
}

void NPT_String::MakeLowercase() {
    for (char& c : s_) c = lower(c);
}

void NPT_String::MakeUppercase() {
    for (char& c : s_) c = upper(c);
}

NPT_String& NPT_String::Trim(const char* chars) { return TrimLeft(chars).TrimRight(chars); }

NPT_String& NPT_String::TrimLeft(const char* chars) {
    std::size_t b = s_.find_first_not_of(chars ? chars : "");
    // No character to keep means the string consists entirely of trimmed characters or is empty.
    if (b == std::string::npos) s_.clear();
    else s_.erase(0, b);
    return *this;
}

NPT_String& NPT_String::TrimRight(const char* chars) {
    std::size_t e = s_.find_last_not_of(chars ? chars : "");
    if (e == std::string::npos) s_.clear();
    else s_.erase(e + 1);
    return *this;
}

NPT_Result NPT_String::ToInteger(int& value, bool relaxed) const { return parseInteger(s_, value, relaxed); }
NPT_Result NPT_String::ToInteger(unsigned int& value, bool relaxed) const { return parseInteger(s_, value, relaxed); }
NPT_Result NPT_String::ToInteger(long& value, bool relaxed) const { return parseInteger(s_, value, relaxed); }
NPT_Result NPT_String::ToInteger(unsigned long& value, bool relaxed) const { return parseInteger(s_, value, relaxed); }
NPT_Result NPT_String::ToInteger(long long& value, bool relaxed) const { return parseInteger(s_, value, relaxed); }
NPT_Result NPT_String::ToInteger(unsigned long long& value, bool relaxed) const {
    return parseInteger(s_, value, relaxed);
}
NPT_Result NPT_String::ToInteger64(NPT_Int64& value, bool relaxed) const {
    // Parsed into a local first and copied over on success, so `value` keeps its old content on
    // failure.
    long long v = 0;
    NPT_Result r = parseInteger(s_, v, relaxed);
    if (NPT_SUCCEEDED(r)) value = v;
    return r;
}

NPT_Result NPT_String::ToFloat(double& value, bool relaxed) const {
    NPT_String t(*this);
    if (relaxed) t.Trim();
    if (t.IsEmpty()) return NPT_ERROR_INVALID_SYNTAX;
    char* end = nullptr;
    // strtod sets errno on a range error but never resets it, so a stale ERANGE would otherwise be
    // mistaken for one here.
    errno = 0;
    double v = std::strtod(t.GetChars(), &end);
    // The whole text must be consumed; "1.5x" stops at the x and is refused.
    if (!end || *end != '\0') return NPT_ERROR_INVALID_SYNTAX;
    if (errno == ERANGE) return NPT_ERROR_OVERFLOW;
    value = v;
    return NPT_SUCCESS;
}

// Decodes each sequence to its code point and checks that. For E2 82 AC the lead byte gives 2,
// then 2 << 6 | 0x02 is 0x82, and 0x82 << 6 | 0x2C is 0x20AC. Empty input is valid.
bool NPT_String::IsValidUtf8(const char* s, std::size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    std::size_t i = 0;
    while (i < length) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        std::uint32_t cp;
        // Here n counts the continuation bytes after the lead. C0 and C1 are left out because they
        // could only start overlong forms, and leads above F4 would exceed 0x10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= length) return false;  // truncated sequence
        for (std::size_t k = 1; k <= n; ++k) {
            unsigned char cc = p[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;  // overlong
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;                         // surrogate
        // Still needed for lead byte F4: F4 90 80 80 decodes to 0x110000.
        if (cp > 0x10FFFF) return false;
        i += n + 1;
    }
    return true;
}

NPT_String NPT_String::FromInteger(NPT_Int64 value) { return NPT_String(std::to_string(value)); }
NPT_String NPT_String::FromIntegerU(NPT_UInt64 value) { return NPT_String(std::to_string(value)); }

NPT_String NPT_String::FormatV(const char* format, va_list args) {
    va_list copy;
    // The first vsnprintf uses up its va_list, so it gets a copy and `args` stays fresh for a
    // second pass.
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return NPT_String();
    // n leaves out the terminator, so 255 characters still fit the stack buffer and 256 take the
    // second pass.
    if (static_cast<std::size_t>(n) < sizeof small) return NPT_String(small, static_cast<NPT_Size>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    // Drops the extra byte that was only there for vsnprintf's terminator.
    big.resize(static_cast<std::size_t>(n));
    return NPT_String(std::move(big));
}

NPT_String NPT_String::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    NPT_String r = FormatV(format, args);
    va_end(args);
    return r;
}

NPT_UInt32 NPT_String::GetHash32() const {
    // FNV-1a
    NPT_UInt32 h = 2166136261u;
    for (unsigned char c : s_) {
        h ^= c;
        // Unsigned multiplication wraps modulo 2^32, which the hash depends on. The xor must come
        // before it. Case matters: strings differing only in case are hashed as different input.
        h *= 16777619u;
    }
    return h;
}
