/*
 * Implements a tagged union whose variant index doubles as its Type, with arrays and dictionaries
 * held on the heap through detail::Box. The converting readers switch on the type and hand strings
 * to local parsers that use the leading number and ignore what follows. The reference readers
 * answer with shared empty constants when the type does not match, so chained operator[] and at
 * calls need no checks in between. Copying, comparing and describing a Value all recurse through
 * its nested containers.
 */
#include "platform/foundation/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace lv {

namespace detail {
// The Box members are defined here, where Array and Dictionary are complete; the explicit
// instantiations below provide them to code that sees only the header.
template <class T>
Box<T>::Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
// Needs a Box that still owns its container: a moved-from one holds a null pointer and may only be
// assigned to or destroyed.
template <class T>
Box<T>::Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
template <class T>
Box<T>& Box<T>::operator=(const Box& other) {
    // The new copy is complete before the old container is freed, so a failed allocation leaves
    // this Box unchanged.
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
}
template <class T>
Box<T>::~Box() = default;
// Compares the contents, not the addresses.
template <class T>
bool operator==(const Box<T>& a, const Box<T>& b) {
    return a.get() == b.get();
}
template class Box<Array>;
template class Box<Dictionary>;
} // namespace detail

namespace {

// Returned by reference from asString, asData, asArray and asDictionary, so they need static
// storage; a local would dangle.
const std::string kEmptyString;
const Data kEmptyData;
const Array kEmptyArray;
const Dictionary kEmptyDictionary;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view skipSpace(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    return s;
}

// Skips spaces and one sign, then looks for a leading Y or T or a nonzero digit in the leading run
// of digits. "007" and " yes" are true; "0.5" is false because the scan stops at the point.
bool stringBool(std::string_view s) {
    s = skipSpace(s);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    if (s.empty()) return false;
    char c = s.front();
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
    for (char d : s) {
        if (d < '0' || d > '9') break;
        if (d != '0') return true;
    }
    return false;
}

std::int64_t stringInteger(std::string_view s) {
    s = skipSpace(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Accumulate as a negative number so that INT64_MIN fits; saturate.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t acc = 0;
    bool overflow = false;
    for (char d : s) {
        if (d < '0' || d > '9') break;
        int digit = d - '0';
        // Tests whether acc * 10 - digit would pass kMin without computing it. With acc at
        // -922337203685477580, digit 8 is accepted and gives exactly INT64_MIN; digit 9 is
        // refused, since (kMin + 9) / 10 is -922337203685477579.
        if (acc < (kMin + digit) / 10) {
            overflow = true;
            break;
        }
        acc = acc * 10 - digit;
    }
    if (overflow) return negative ? kMin : std::numeric_limits<std::int64_t>::max();
    if (negative) return acc;
    // INT64_MIN has no positive counterpart, so "9223372036854775808" without a minus sign
    // saturates instead of being negated.
    return acc == kMin ? std::numeric_limits<std::int64_t>::max() : -acc;
}

double stringDouble(std::string_view s) {
    s = skipSpace(s);
    bool negative = false;
    // from_chars does not accept a leading plus, so the sign is taken off here and applied at the
    // end.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    double v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars leaves v untouched on overflow/underflow; give what strtod would.
        std::string copy(s.substr(0, static_cast<std::size_t>(res.ptr - s.data())));
        v = std::strtod(copy.c_str(), nullptr);
    } else if (res.ec != std::errc()) {
        v = 0;
    }
    return negative ? -v : v;
}

std::int64_t realToInteger(double d) {
    if (std::isnan(d)) return 0;
    // The literal rounds to 2^63 as a double, the first value that no longer fits, hence >=.
    // Casting an out-of-range double is undefined, so both limits are handled before the cast.
    if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

std::string realText(double d) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

// A negative level counts as 0; cast to size_t it would ask for a huge string.
std::string pad(int indent) { return std::string(static_cast<std::size_t>(indent > 0 ? indent : 0) * 4, ' '); }

} // namespace

Value::Value() noexcept = default;
Value::Value(std::nullptr_t) noexcept {}
Value::Value(bool b) : storage_(b) {}
Value::Value(Integer i) : storage_(i) {}
Value::Value(double d) : storage_(d) {}
Value::Value(const char* s) {
    if (s) storage_ = std::string(s);
}
Value::Value(std::string s) : storage_(std::move(s)) {}
Value::Value(std::string_view s) : storage_(std::string(s)) {}
Value::Value(Data d) : storage_(std::move(d)) {}
Value::Value(Date d) : storage_(d) {}
Value::Value(Array a) : storage_(detail::Box<Array>(std::move(a))) {}
Value::Value(Dictionary d) : storage_(detail::Box<Dictionary>(std::move(d))) {}

Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
// In v = v.at(0) the source belongs to the array that the assignment frees, so it is copied out
// first. If that copy throws, *this is unchanged.
Value& Value::operator=(const Value& other) {
    if (this != &other) {
        Value copy(other);  // other may live inside *this
        storage_ = std::move(copy.storage_);
    }
    return *this;
}
Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        Storage moved = std::move(other.storage_);  // other may live inside *this
        storage_ = std::move(moved);
    }
    return *this;
}
Value::~Value() = default;

const Value& Value::null() {
    static const Value v;
    return v;
}

// Relies on Type and Storage listing their alternatives in the same order; a new type must take
// the same position in both.
Value::Type Value::type() const { return static_cast<Type>(storage_.index()); }

bool Value::asBool() const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(storage_);
    case Type::Integer: return std::get<Integer>(storage_).v != 0;
    // NaN compares unequal to 0, so without the second test it would read as true.
    case Type::Real: return std::get<double>(storage_) != 0 && !std::isnan(std::get<double>(storage_));
    case Type::String: return stringBool(std::get<std::string>(storage_));
    default: return false;
    }
}

std::int64_t Value::asInteger() const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(storage_) ? 1 : 0;
    case Type::Integer: return std::get<Integer>(storage_).v;
    case Type::Real: return realToInteger(std::get<double>(storage_));
    case Type::String: return stringInteger(std::get<std::string>(storage_));
    default: return 0;
    }
}

double Value::asDouble() const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(storage_) ? 1 : 0;
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    case Type::Integer: return static_cast<double>(std::get<Integer>(storage_).v);
    case Type::Real: return std::get<double>(storage_);
    case Type::String: return stringDouble(std::get<std::string>(storage_));
    default: return 0;
    }
}

const std::string& Value::asString() const {
    if (auto* s = std::get_if<std::string>(&storage_)) return *s;
    return kEmptyString;
}

const Data& Value::asData() const {
    if (auto* d = std::get_if<Data>(&storage_)) return *d;
    return kEmptyData;
}

Date Value::asDate() const {
    if (auto* d = std::get_if<Date>(&storage_)) return *d;
    return Date();
}

const Array& Value::asArray() const {
    if (auto* a = arrayPtr()) return *a;
    return kEmptyArray;
}

const Dictionary& Value::asDictionary() const {
    if (auto* d = dictionaryPtr()) return *d;
    return kEmptyDictionary;
}

// The pointer accessors point into the stored value itself, so assigning to the Value can leave an
// earlier result dangling.
std::string* Value::stringPtr() { return std::get_if<std::string>(&storage_); }

Array* Value::arrayPtr() {
    auto* b = std::get_if<detail::Box<Array>>(&storage_);
    return b ? &b->get() : nullptr;
}

Dictionary* Value::dictionaryPtr() {
    auto* b = std::get_if<detail::Box<Dictionary>>(&storage_);
    return b ? &b->get() : nullptr;
}

const Array* Value::arrayPtr() const {
    auto* b = std::get_if<detail::Box<Array>>(&storage_);
    return b ? &b->get() : nullptr;
}

const Dictionary* Value::dictionaryPtr() const {
    auto* b = std::get_if<detail::Box<Dictionary>>(&storage_);
    return b ? &b->get() : nullptr;
}

const Value& Value::operator[](std::string_view key) const {
    if (auto* d = dictionaryPtr()) return d->get(key);
    return null();
}

const Value& Value::at(std::size_t index) const {
    if (auto* a = arrayPtr(); a && index < a->size()) return (*a)[index];
    return null();
}

// The variant compares the held types first, so integer 1, real 1.0 and true are all unequal
// although asInteger gives 1 for each. A real NaN is not equal to itself.
bool operator==(const Value& a, const Value& b) { return a.storage_ == b.storage_; }

// The first line is not indented, because the caller has already written the padding or the key
// before it; indent shifts the inner lines and the closing bracket.
std::string Value::description(int indent) const {
    switch (type()) {
    case Type::Null: return "(null)";
    case Type::Bool: return std::get<bool>(storage_) ? "1" : "0";
    case Type::Integer: return std::to_string(std::get<Integer>(storage_).v);
    case Type::Real: return realText(std::get<double>(storage_));
    case Type::String: return std::get<std::string>(storage_);
    case Type::Data: {
        static const char* hex = "0123456789abcdef";
        std::string out = "<";
        const Data& d = std::get<Data>(storage_);
        for (std::size_t i = 0; i < d.size(); ++i) {
            // Puts a space between groups of four bytes: DE AD BE EF 01 gives "<deadbeef 01>".
            if (i && i % 4 == 0) out += ' ';
            out += hex[d[i] >> 4];
            out += hex[d[i] & 15];
        }
        return out + ">";
    }
    case Type::Date: return std::get<Date>(storage_).iso8601();
    case Type::Array: {
        std::string out = "(\n";
        const Array& a = asArray();
        for (std::size_t i = 0; i < a.size(); ++i) {
            out += pad(indent + 1) + a[i].description(indent + 1);
            // Array elements are separated by commas with none after the last, while each
            // dictionary entry ends in a semicolon.
            out += i + 1 < a.size() ? ",\n" : "\n";
        }
        return out + pad(indent) + ")";
    }
    case Type::Dictionary: {
        std::string out = "{\n";
        for (const auto& [k, v] : asDictionary()) out += pad(indent + 1) + k + " = " + v.description(indent + 1) + ";\n";
        return out + pad(indent) + "}";
    }
    }
    return {};
}

} // namespace lv
