/*
 * Looks up and edits the values of a string-keyed map. Both find overloads give a pointer to the
 * stored value, or null when the key is absent, and get builds on find to answer Value::null()
 * instead.
 */
#include "platform/foundation/Dictionary.h"

namespace lv {

const Value* Dictionary::find(std::string_view key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
}

Value* Dictionary::find(std::string_view key) {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
}

const Value& Dictionary::get(std::string_view key) const {
    const Value* v = find(key);
    // An absent key and a stored null read alike here; find tells them apart.
    return v ? *v : Value::null();
}

void Dictionary::set(std::string key, Value value) {
    // An existing entry only has its value replaced.
    auto it = map_.find(key);
    if (it != map_.end()) {
        it->second = std::move(value);
    } else {
        map_.emplace(std::move(key), std::move(value));
    }
}

bool Dictionary::remove(std::string_view key) {
    auto it = map_.find(key);
    if (it == map_.end()) return false;
    map_.erase(it);
    return true;
}

std::vector<std::string> Dictionary::allKeys() const {
    std::vector<std::string> keys;
    keys.reserve(map_.size());
    for (const auto& entry : map_) keys.push_back(entry.first);
    return keys;
}

} // namespace lv
