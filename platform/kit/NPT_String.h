#pragma once
// The kit's string: bytes, normally UTF-8, over std::string. Positions and
// lengths count bytes. Find answers -1 when nothing is found.
#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

#include "platform/kit/NPT_List.h"
#include "platform/kit/NPT_Results.h"
#include "platform/kit/NPT_Types.h"

class NPT_String {
public:
    NPT_String() = default;
    NPT_String(const char* s) : s_(s ? s : "") {}
    NPT_String(const char* s, NPT_Size length) : s_(s ? std::string(s, length) : std::string()) {}
    NPT_String(char c, NPT_Cardinal repeat) : s_(repeat, c) {}
    NPT_String(const std::string& s) : s_(s) {}
    NPT_String(std::string&& s) : s_(std::move(s)) {}
    NPT_String(std::string_view s) : s_(s) {}

    const char* GetChars() const { return s_.c_str(); }
    operator const char*() const { return s_.c_str(); }
    NPT_Size GetLength() const { return static_cast<NPT_Size>(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    const std::string& std() const { return s_; }
    std::string& std() { return s_; }
    std::string_view view() const { return s_; }

    char operator[](NPT_Ordinal index) const { return index < s_.size() ? s_[index] : '\0'; }
    char& operator[](NPT_Ordinal index) { return s_[index]; }
    NPT_String& operator=(const char* s) { s_ = s ? s : ""; return *this; }
    NPT_String& operator+=(const NPT_String& s) { s_ += s.s_; return *this; }
    NPT_String& operator+=(const char* s) { if (s) s_ += s; return *this; }
    NPT_String& operator+=(char c) { s_ += c; return *this; }
    NPT_String& Append(const char* s, NPT_Size length) { if (s) s_.append(s, length); return *this; }

    void Assign(const char* s, NPT_Size length) { s_.assign(s ? s : "", s ? length : 0); }
    void SetLength(NPT_Size length) { s_.resize(length); }
    void Reserve(NPT_Size length) { s_.reserve(length); }

    // <0, 0, >0 as strcmp; with ignore_case, ASCII letters compare without case.
    int Compare(const char* s, bool ignore_case = false) const;
    // Compares at most `count` bytes.
    int CompareN(const char* s, NPT_Size count, bool ignore_case = false) const;
    static int Compare(const char* a, const char* b, bool ignore_case = false);
    static int CompareN(const char* a, const char* b, NPT_Size count, bool ignore_case = false);
    bool Equals(const char* s, bool ignore_case = false) const { return Compare(s, ignore_case) == 0; }

    int Find(const char* s, NPT_Ordinal start = 0, bool ignore_case = false) const;
    int Find(char c, NPT_Ordinal start = 0, bool ignore_case = false) const;
    int ReverseFind(const char* s, NPT_Ordinal start = 0, bool ignore_case = false) const;
    int ReverseFind(char c, NPT_Ordinal start = 0, bool ignore_case = false) const;
    bool StartsWith(const char* s, bool ignore_case = false) const;
    bool EndsWith(const char* s, bool ignore_case = false) const;
    bool Contains(const char* s, bool ignore_case = false) const { return Find(s, 0, ignore_case) >= 0; }

    // Bytes from `first`, at most `length` of them (clipped to the string).
    NPT_String SubString(NPT_Ordinal first, NPT_Size length = 0xFFFFFFFF) const;
    NPT_String Left(NPT_Size length) const { return SubString(0, length); }
    NPT_String Right(NPT_Size length) const;

    // Replaces every `a` by `b`; answers the number of replacements.
    NPT_Cardinal Replace(char a, char b);
    NPT_Cardinal Replace(const char* a, const char* b);
    NPT_String& Insert(const char* s, NPT_Ordinal where = 0);
    NPT_String& Erase(NPT_Ordinal start, NPT_Cardinal count = 1);

    // The pieces between occurrences of `separator` (which must not be empty);
    // empty pieces are kept, so "a,,b" gives three.
    NPT_List<NPT_String> Split(const char* separator) const;
    // The pieces between any of the characters of `separators`, empty ones kept.
    NPT_List<NPT_String> SplitAny(const char* separators) const;
    static NPT_String Join(const NPT_List<NPT_String>& pieces, const char* separator);

    // ASCII case folding.
    NPT_String ToLowercase() const;
    NPT_String ToUppercase() const;
    void MakeLowercase();
    void MakeUppercase();

    // Removes whitespace (space, tab, CR, LF) or the given characters.
    NPT_String& Trim(const char* chars = " \t\r\n");
    NPT_String& TrimLeft(const char* chars = " \t\r\n");
    NPT_String& TrimRight(const char* chars = " \t\r\n");

    // Decimal integers with an optional sign. With `relaxed`, leading and
    // trailing whitespace is allowed. Fails with NPT_ERROR_INVALID_SYNTAX on
    // anything else and NPT_ERROR_OVERFLOW out of the type's range.
    NPT_Result ToInteger(int& value, bool relaxed = true) const;
    NPT_Result ToInteger(unsigned int& value, bool relaxed = true) const;
    NPT_Result ToInteger(long& value, bool relaxed = true) const;
    NPT_Result ToInteger(unsigned long& value, bool relaxed = true) const;
    NPT_Result ToInteger(long long& value, bool relaxed = true) const;
    NPT_Result ToInteger(unsigned long long& value, bool relaxed = true) const;
    NPT_Result ToInteger32(NPT_Int32& value, bool relaxed = true) const { return ToInteger(value, relaxed); }
    NPT_Result ToInteger64(NPT_Int64& value, bool relaxed = true) const;
    NPT_Result ToFloat(double& value, bool relaxed = true) const;

    // True when the bytes are well-formed UTF-8 (no overlong forms, no
    // surrogates, nothing above U+10FFFF).
    bool IsValidUtf8() const { return IsValidUtf8(s_.data(), s_.size()); }
    static bool IsValidUtf8(const char* s, std::size_t length);

    static NPT_String FromInteger(NPT_Int64 value);
    static NPT_String FromIntegerU(NPT_UInt64 value);
    static NPT_String Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static NPT_String FormatV(const char* format, va_list args);

    NPT_UInt32 GetHash32() const;

private:
    std::string s_;
};

inline NPT_String operator+(const NPT_String& a, const NPT_String& b) { return NPT_String(a.std() + b.std()); }
inline NPT_String operator+(const NPT_String& a, const char* b) { return NPT_String(a.std() + (b ? b : "")); }
inline NPT_String operator+(const char* a, const NPT_String& b) { return NPT_String((a ? a : "") + b.std()); }
inline NPT_String operator+(const NPT_String& a, char b) { return NPT_String(a.std() + b); }
inline bool operator==(const NPT_String& a, const NPT_String& b) { return a.std() == b.std(); }
inline bool operator==(const NPT_String& a, const char* b) { return a.Compare(b) == 0; }
inline bool operator==(const char* a, const NPT_String& b) { return b.Compare(a) == 0; }
inline bool operator!=(const NPT_String& a, const NPT_String& b) { return a.std() != b.std(); }
inline bool operator!=(const NPT_String& a, const char* b) { return a.Compare(b) != 0; }
inline bool operator<(const NPT_String& a, const NPT_String& b) { return a.std() < b.std(); }

template <>
struct std::hash<NPT_String> {
    std::size_t operator()(const NPT_String& s) const noexcept { return std::hash<std::string>()(s.std()); }
};
