#pragma once
// A map that keeps its entries in the order their keys were first put;
// putting a key again replaces the value and keeps the entry's place.
// Lookups are linear: the kit's maps hold tens of entries. Not thread-safe.
#include <utility>
#include <vector>

#include "platform/kit/NPT_Results.h"
#include "platform/kit/NPT_Types.h"

template <typename K, typename V>
class NPT_Map {
public:
    class Entry {
    public:
        Entry(K key, V value) : key_(std::move(key)), value_(std::move(value)) {}
        const K& GetKey() const { return key_; }
        const V& GetValue() const { return value_; }
        V& GetValue() { return value_; }

    private:
        friend class NPT_Map;
        K key_;
        V value_;
    };
    using iterator = typename std::vector<Entry>::iterator;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    NPT_Result Put(const K& key, const V& value) {
        if (V* v = GetValue(key)) {
            *v = value;
        } else {
            entries_.emplace_back(key, value);
        }
        return NPT_SUCCESS;
    }
    // Copies the value of `key` into `value`; NPT_ERROR_NO_SUCH_ITEM when absent.
    NPT_Result Get(const K& key, V& value) const {
        const V* v = GetValue(key);
        if (!v) return NPT_ERROR_NO_SUCH_ITEM;
        value = *v;
        return NPT_SUCCESS;
    }
    V* GetValue(const K& key) {
        for (auto& e : entries_)
            if (e.key_ == key) return &e.value_;
        return nullptr;
    }
    const V* GetValue(const K& key) const { return const_cast<NPT_Map*>(this)->GetValue(key); }
    bool HasKey(const K& key) const { return GetValue(key) != nullptr; }
    NPT_Result Erase(const K& key) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->key_ == key) {
                entries_.erase(it);
                return NPT_SUCCESS;
            }
        }
        return NPT_ERROR_NO_SUCH_ITEM;
    }
    // The value of `key`, created empty at the end when absent.
    V& operator[](const K& key) {
        if (V* v = GetValue(key)) return *v;
        entries_.emplace_back(key, V());
        return entries_.back().value_;
    }
    void Clear() { entries_.clear(); }
    NPT_Cardinal GetEntryCount() const { return static_cast<NPT_Cardinal>(entries_.size()); }
    bool IsEmpty() const { return entries_.empty(); }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
};
