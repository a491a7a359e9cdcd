/*
 * Turns Value trees into libplist node trees and back, with one recursive function for each way.
 * Writing builds the nodes, has libplist print them as XML and copies the text out; reading parses
 * the bytes and walks the nodes into Values. A failure at any depth passes up as an empty node or
 * nullopt and ends the whole conversion. The file methods put AtomicFile's reading and writing
 * around the two in-memory ones.
 */
#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <plist/plist.h>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Utf8.h"

namespace lv {
namespace {

// Seconds from 1970-01-01 to 2001-01-01, the library's epoch.
constexpr double kEpoch2001 = 978307200.0;
// Property-list files we read are small; refuse anything absurd.
constexpr std::size_t kMaxFileBytes = 64u << 20;

// A libplist node tree owned by this scope.
class PlistNode {
public:
    PlistNode() = default;
    explicit PlistNode(plist_t node) : node_(node) {}
    PlistNode(PlistNode&& other) noexcept : node_(other.release()) {}
    PlistNode& operator=(PlistNode&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    PlistNode(const PlistNode&) = delete;
    PlistNode& operator=(const PlistNode&) = delete;
    ~PlistNode() { reset(nullptr); }

    plist_t get() const { return node_; }
    // Gives up ownership without freeing: the caller must attach the tree to a parent or hand it
    // to another PlistNode.
    plist_t release() {
        plist_t n = node_;
        node_ = nullptr;
        return n;
    }
    void reset(plist_t node) {
        if (node_) plist_free(node_);
        node_ = node;
    }
    explicit operator bool() const { return node_ != nullptr; }

private:
    plist_t node_ = nullptr;
};

// Text that libplist allocated with malloc.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using PlistText = std::unique_ptr<char, FreeDeleter>;

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Text as XML can hold it: bytes that are no UTF-8 and characters XML 1.0
// forbids (control characters but tab and line ends, U+FFFE, U+FFFF) become
// U+FFFD. Written raw they would make the whole file unreadable, to other
// readers and to ours, which drops such entries.
std::string xmlText(const std::string& s) {
    // Cleaned first, so the walk below meets whole sequences and can look at the two bytes after a
    // three-byte lead.
    std::string text = validUtf8(s);
    auto allowed = [&](std::size_t i, std::size_t len) {
        auto c = static_cast<unsigned char>(text[i]);
        if (len == 1) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
        // U+FFFE and U+FFFF are the bytes EF BF BE and EF BF BF. U+FFFD, the replacement itself,
        // ends in BD and passes.
        return !(len == 3 && c == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                 static_cast<unsigned char>(text[i + 2]) >= 0xBE);
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = utf8Length(text, i);
        if (allowed(i, len)) out.append(text, i, len);
        else appendUtf8(out, 0xFFFD);
        i += len;
    }
    return out;
}

// The root has depth 0, so a value at depth 256 is still converted and one at 257 is refused. An
// empty result means failure to the caller, which is why containers skip null items before they
// recurse.
PlistNode toPlist(const Value& v, int depth, std::string* error) {
    if (depth > PropertyList::kMaxDepth) {
        setError(error, "nested too deeply");
        return {};
    }
    switch (v.type()) {
    case Value::Type::Null: return {};
    case Value::Type::Bool: return PlistNode(plist_new_bool(v.asBool() ? 1 : 0));
    case Value::Type::Integer: return PlistNode(plist_new_uint(static_cast<std::uint64_t>(v.asInteger())));
    case Value::Type::Real: return PlistNode(plist_new_real(v.asDouble()));
    // A null character is among those xmlText replaces, so the C string is not cut short at one.
    case Value::Type::String: return PlistNode(plist_new_string(xmlText(v.asString()).c_str()));
    case Value::Type::Data: {
        const Data& d = v.asData();
        return PlistNode(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
    }
    case Value::Type::Date: {
        // Rounds down on both sides of the epoch: half a second before 2001 becomes -1, not 0.
        double s = std::floor(v.asDate().timeIntervalSince1970() - kEpoch2001);
        // Converting a double outside the range of int32_t is undefined, so both ends are clamped
        // before the cast. NaN fails every comparison, and the negated test therefore sends it to
        // the lower end.
        if (!(s >= INT32_MIN)) s = INT32_MIN;  // also NaN
        if (s > INT32_MAX) s = INT32_MAX;
        return PlistNode(plist_new_date(static_cast<int32_t>(s), 0));
    }
    case Value::Type::Array: {
        PlistNode array(plist_new_array());
        for (const Value& item : v.asArray()) {
            // Later items move up: 1, null, 2 is written as 1, 2.
            if (item.isNull()) continue;
            PlistNode child = toPlist(item, depth + 1, error);
            // The nodes built so far are freed with the array as it goes out of scope.
            if (!child) return {};
            // The array owns the child from here on; without release() it would be freed twice.
            plist_array_append_item(array.get(), child.release());
        }
        return array;
    }
    case Value::Type::Dictionary: {
        PlistNode dict(plist_new_dict());
        for (const auto& [key, item] : v.asDictionary()) {
            if (item.isNull()) continue;
            PlistNode child = toPlist(item, depth + 1, error);
            if (!child) return {};
            plist_dict_set_item(dict.get(), xmlText(key).c_str(), child.release());
        }
        return dict;
    }
    }
    return {};
}

// The nodes still belong to the tree that read() holds, so nothing here frees them, and text and
// data are copied out.
std::optional<Value> fromPlist(plist_t node, int depth, std::string* error) {
    if (depth > PropertyList::kMaxDepth) {
        setError(error, "nested too deeply");
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // The library keeps signed integers in their two's-complement form.
        return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return Value(u);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t len = 0;
        const char* s = plist_get_string_ptr(node, &len);
        // Built with the length given, so the text does not depend on a closing null; a null
        // pointer gives an empty string.
        return Value(std::string(s ? s : "", s ? len : 0));
    }
    case PLIST_DATA: {
        uint64_t len = 0;
        const char* p = plist_get_data_ptr(node, &len);
        const auto* b = reinterpret_cast<const std::uint8_t*>(p);
        return Value(p ? Data(b, b + len) : Data());
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // sec counts from 2001: 86400 becomes 978393600 seconds from 1970, and a usec of 500000
        // adds half a second.
        return Value(Date(kEpoch2001 + sec + usec / 1e6));
    }
    case PLIST_ARRAY: {
        Array out;
        uint32_t n = plist_array_get_size(node);
        out.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            auto item = fromPlist(plist_array_get_item(node, i), depth + 1, error);
            if (!item) return std::nullopt;
            out.push_back(std::move(*item));
        }
        return Value(std::move(out));
    }
    case PLIST_DICT: {
        Dictionary out;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it) return Value(std::move(out));
        for (;;) {
            char* rawKey = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &rawKey, &item);
            // The key is a malloc'd copy that is ours to free, while the item stays the tree's.
            // Taking the key before the end test frees it on every way out.
            PlistText key(rawKey);
            if (!item) break;
            auto value = fromPlist(item, depth + 1, error);
            if (!value) {
                // The iterator is malloc'd too, and the early return must free it as the normal
                // end does.
                std::free(it);
                return std::nullopt;
            }
            out.set(key ? key.get() : "", std::move(*value));
        }
        std::free(it);
        return Value(std::move(out));
    }
    default:
        setError(error, "unsupported property-list node");
        return std::nullopt;
    }
}

} // namespace

std::optional<Value> PropertyList::read(std::string_view bytes, std::string* error) {
    if (bytes.empty()) {
        setError(error, "empty property list");
        return std::nullopt;
    }
    // The limit of 67108864 bytes also keeps the size within the 32 bits that the parser call
    // takes.
    if (bytes.size() > kMaxFileBytes) {
        setError(error, "property list too large");
        return std::nullopt;
    }
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    PlistNode root(raw);
    // The parser's result shows in the pointer: raw starts as null and stays so when no tree was
    // made.
    if (!root) {
        setError(error, "not a property list");
        return std::nullopt;
    }
    return fromPlist(root.get(), 0, error);
}

std::optional<std::string> PropertyList::writeXML(const Value& value, std::string* error) {
    if (value.isNull()) {
        setError(error, "a property list cannot hold null");
        return std::nullopt;
    }
    PlistNode root = toPlist(value, 0, error);
    if (!root) return std::nullopt;
    char* raw = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &raw, &length);
    // Owned at once, so libplist's buffer is freed after the copy into the returned string.
    PlistText text(raw);
    if (!text) {
        setError(error, "cannot write the property list");
        return std::nullopt;
    }
    return std::string(text.get(), length);
}

std::optional<Value> PropertyList::readFile(const std::string& path, std::string* error) {
    auto bytes = AtomicFile::read(path, kMaxFileBytes, error);
    if (!bytes) return std::nullopt;
    return read(*bytes, error);
}

bool PropertyList::writeFile(const std::string& path, const Value& value, std::string* error, mode_t mode) {
    auto xml = writeXML(value, error);
    // The value is converted in full before the file is touched, so one that cannot be written
    // leaves an existing file as it was.
    if (!xml) return false;
    return AtomicFile::write(path, *xml, error, mode);
}

} // namespace lv
