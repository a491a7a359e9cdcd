#pragma once
// A mutable dictionary that remembers the order in which keys were first
// inserted: replacing a value keeps its key's place; removing a key and
// inserting it again moves it to the end. Lookups by key are hash lookups;
// only removal walks the key list.
//
// Not thread-safe: one thread at a time, like any container.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

namespace lv {

namespace detail {
// How a key or value shows in descriptionWithLocale: a text as it is, a
// Value or container by its own description at `level`, a number in decimal,
// any other type through its description / descriptionWithLocale member.
template <class T>
std::string describeForLog(const T& v, const void* locale, unsigned level) {
    (void)locale;
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(v));
    } else if constexpr (std::is_same_v<T, Value>) {
        return v.isString() ? v.asString() : v.description(static_cast<int>(level));
    } else if constexpr (std::is_same_v<T, Dictionary> || std::is_same_v<T, Array>) {
        return Value(v).description(static_cast<int>(level));
    } else if constexpr (std::is_arithmetic_v<T>) {
        return std::to_string(v);
    } else if constexpr (requires { v.descriptionWithLocale(locale, level); }) {
        return v.descriptionWithLocale(locale, level);
    } else {
        return v.description();
    }
}
} // namespace detail

template <class Key = std::string, class T = Value, class Hash = std::hash<Key>>
class NSOrderedDictionary {
public:
    using key_type = Key;
    using mapped_type = T;

    // Walks (key, value) pairs in insertion order.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::pair<const Key&, const T&>;
        using difference_type = std::ptrdiff_t;
        using reference = value_type;
        using pointer = void;

        const_iterator() = default;
        value_type operator*() const { return {*it_, owner_->dictionary_.find(*it_)->second}; }
        const_iterator& operator++() {
            ++it_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++it_;
            return old;
        }
        bool operator==(const const_iterator& o) const { return it_ == o.it_; }

    private:
        friend class NSOrderedDictionary;
        const_iterator(const NSOrderedDictionary* owner, typename std::vector<Key>::const_iterator it)
            : owner_(owner), it_(it) {}
        const NSOrderedDictionary* owner_ = nullptr;
        typename std::vector<Key>::const_iterator it_;
    };

    NSOrderedDictionary() = default;

    // setObject:forKey: — a new key goes to the end; an existing key keeps
    // its place and takes the new value. A null Value is never stored (the
    // collection holds no nil values), so setting one changes nothing.
    void setObject(T value, const Key& key) {
        if constexpr (std::is_same_v<T, Value>) {
            if (value.isNull()) return;
        }
        auto it = dictionary_.find(key);
        if (it != dictionary_.end()) {
            it->second = std::move(value);
            return;
        }
        dictionary_.emplace(key, std::move(value));
        array_.push_back(key);
    }

    // removeObjectForKey: — an absent key changes nothing.
    void removeObjectForKey(const Key& key) {
        if (dictionary_.erase(key) == 0) return;
        array_.erase(std::find(array_.begin(), array_.end(), key));
    }

    std::size_t count() const { return array_.size(); }
    bool empty() const { return array_.empty(); }

    // objectForKey: — nullptr when absent.
    const T* objectForKey(const Key& key) const {
        auto it = dictionary_.find(key);
        return it == dictionary_.end() ? nullptr : &it->second;
    }
    T* objectForKey(const Key& key) {
        auto it = dictionary_.find(key);
        return it == dictionary_.end() ? nullptr : &it->second;
    }
    bool contains(const Key& key) const { return dictionary_.count(key) != 0; }

    // The live key list in insertion order (read it, do not keep it across changes).
    const std::vector<Key>& allKeysOrdered() const { return array_; }
    // allKeys, also in insertion order.
    std::vector<Key> allKeys() const { return array_; }
    // keyEnumerator: the keys in insertion order.
    const std::vector<Key>& keyEnumerator() const { return array_; }

    const_iterator begin() const { return const_iterator(this, array_.begin()); }
    const_iterator end() const { return const_iterator(this, array_.end()); }

    // descriptionWithLocale:indent: — for logs:
    //   <indent>{\n  then per entry  <indent>    key = value;\n  then  <indent>}\n
    // with four spaces of indentation per level.
    std::string descriptionWithLocale(const void* locale, unsigned level) const {
        std::string indent(static_cast<std::size_t>(level) * 4, ' ');
        std::string out = indent + "{\n";
        for (const Key& key : array_) {
            out += indent + "    " + detail::describeForLog(key, locale, level) + " = " +
                   detail::describeForLog(dictionary_.find(key)->second, locale, level) + ";\n";
        }
        out += indent + "}\n";
        return out;
    }
    std::string description() const { return descriptionWithLocale(nullptr, 0); }

private:
    std::unordered_map<Key, T, Hash> dictionary_;  // key -> value
    std::vector<Key> array_;                       // the keys, each once, in first-insertion order
};

} // namespace lv
