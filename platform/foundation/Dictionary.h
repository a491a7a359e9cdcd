#pragma once
// A dictionary keyed by UTF-8 strings, kept sorted by key (lookups are
// O(log n); walks and written property lists come out in key order).
// Null values are kept (JSON objects may hold them); property lists skip them.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

namespace lv {

class Dictionary {
public:
    using Map = std::map<std::string, Value, std::less<>>;
    using const_iterator = Map::const_iterator;
    using iterator = Map::iterator;

    Dictionary() = default;
    Dictionary(std::initializer_list<Map::value_type> entries) : map_(entries) {}

    std::size_t size() const { return map_.size(); }
    std::size_t count() const { return map_.size(); }
    bool empty() const { return map_.empty(); }

    bool contains(std::string_view key) const { return map_.find(key) != map_.end(); }
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // The value, or null when the key is absent.
    const Value& get(std::string_view key) const;
    const Value& operator[](std::string_view key) const { return get(key); }

    // Typed readers with the usual fallbacks (NO, 0, empty).
    bool boolForKey(std::string_view key) const { return get(key).asBool(); }
    std::int64_t integerForKey(std::string_view key) const { return get(key).asInteger(); }
    double doubleForKey(std::string_view key) const { return get(key).asDouble(); }
    const std::string& stringForKey(std::string_view key) const { return get(key).asString(); }
    const Array& arrayForKey(std::string_view key) const { return get(key).asArray(); }
    const Dictionary& dictionaryForKey(std::string_view key) const { return get(key).asDictionary(); }

    // setObject:forKey: — replaces an existing value.
    void set(std::string key, Value value);
    // removeObjectForKey: — true when the key was present.
    bool remove(std::string_view key);
    void clear() { map_.clear(); }

    std::vector<std::string> allKeys() const;

    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }
    iterator begin() { return map_.begin(); }
    iterator end() { return map_.end(); }
    const Map& map() const { return map_; }

    friend bool operator==(const Dictionary& a, const Dictionary& b) { return a.map_ == b.map_; }

private:
    Map map_;
};

} // namespace lv
