/*
 * Wraps std::list so that taking or looking up an item that is not there gives an error result or
 * a null pointer instead of undefined behaviour. Each item sits in a node of its own, so pointers
 * and iterators to it stay good while other items come and go, and end when that item is removed.
 */
#pragma once
// A doubly linked list of values. Not thread-safe: callers lock.
#include <algorithm>
#include <list>
#include <utility>

#include "platform/kit/NPT_Results.h"
#include "platform/kit/NPT_Types.h"

// T needs operator== only where Remove, Contains or the comparison of two lists is used, since
// template members are compiled on use.
template <typename T>
class NPT_List {
public:
    using iterator = typename std::list<T>::iterator;
    using const_iterator = typename std::list<T>::const_iterator;

    NPT_List() = default;
    NPT_List(std::initializer_list<T> items) : items_(items) {}

    NPT_Result Add(const T& item) { items_.push_back(item); return NPT_SUCCESS; }
    NPT_Result Add(T&& item) { items_.push_back(std::move(item)); return NPT_SUCCESS; }
    NPT_Result AddFront(const T& item) { items_.push_front(item); return NPT_SUCCESS; }
    // Inserts before `where`.
    NPT_Result Insert(iterator where, const T& item) { items_.insert(where, item); return NPT_SUCCESS; }
    // Removes the first item equal to `item` (or all of them); NPT_ERROR_NO_SUCH_ITEM when none.
    NPT_Result Remove(const T& item, bool all = false) {
        bool found = false;
        // The iterator moves on either through erase, which returns the next item, or through the
        // increment, never both. Removing 2 from 2, 2, 3 leaves 2, 3, or just 3 with `all`.
        for (auto it = items_.begin(); it != items_.end();) {
            if (*it == item) {
                it = items_.erase(it);
                found = true;
                if (!all) break;
            } else {
                ++it;
            }
        }
        return found ? NPT_SUCCESS : NPT_ERROR_NO_SUCH_ITEM;
    }
    // Returns the item after the erased one, so a loop can go on from there. `where` must point at
    // an item, not at end().
    iterator Erase(iterator where) { return items_.erase(where); }
    // Removes and hands back the first item.
    NPT_Result PopHead(T& item) {
        if (items_.empty()) return NPT_ERROR_NO_SUCH_ITEM;
        // Moves the value out before its node is destroyed; on an empty list `item` keeps its old
        // value.
        item = std::move(items_.front());
        items_.pop_front();
        return NPT_SUCCESS;
    }
    void Clear() { items_.clear(); }

    NPT_Cardinal GetItemCount() const { return static_cast<NPT_Cardinal>(items_.size()); }
    bool IsEmpty() const { return items_.empty(); }
    // The item at `index`, or null past the end.
    T* GetItem(NPT_Ordinal index) {
        if (index >= items_.size()) return nullptr;
        auto it = items_.begin();
        // Walks node by node from the head, so a loop over all indexes takes quadratic time;
        // iterators avoid that.
        std::advance(it, index);
        return &*it;
    }
    // Casting const away lets both versions share one lookup, which changes nothing in the list.
    const T* GetItem(NPT_Ordinal index) const { return const_cast<NPT_List*>(this)->GetItem(index); }
    T* GetFirstItem() { return items_.empty() ? nullptr : &items_.front(); }
    T* GetLastItem() { return items_.empty() ? nullptr : &items_.back(); }
    const T* GetFirstItem() const { return items_.empty() ? nullptr : &items_.front(); }
    bool Contains(const T& item) const { return std::find(items_.begin(), items_.end(), item) != items_.end(); }
    // The first item for which `pred` answers true, or null.
    template <typename P>
    T* Find(P pred) {
        auto it = std::find_if(items_.begin(), items_.end(), pred);
        return it == items_.end() ? nullptr : &*it;
    }
    template <typename P>
    const T* Find(P pred) const { return const_cast<NPT_List*>(this)->Find(pred); }

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

    bool operator==(const NPT_List& other) const { return items_ == other.items_; }

private:
    std::list<T> items_;
};
