#pragma once
// A counted, shared reference to a heap object. Copies share the object; the
// last one to go deletes it. The count is thread-safe, so copies may be made
// and dropped on any thread; one reference variable itself is not meant to be
// assigned from two threads at once.
#include <memory>
#include <utility>

template <typename T>
class NPT_Reference {
public:
    NPT_Reference() = default;
    NPT_Reference(std::nullptr_t) {}
    // Takes ownership of `object` (may be null).
    explicit NPT_Reference(T* object) : ptr_(object) {}
    template <typename U>
    NPT_Reference(const NPT_Reference<U>& other) : ptr_(other.ptr_) {}
    template <typename U>
    NPT_Reference(NPT_Reference<U>&& other) : ptr_(std::move(other.ptr_)) {}
    NPT_Reference(const NPT_Reference&) = default;
    NPT_Reference(NPT_Reference&&) noexcept = default;
    NPT_Reference& operator=(const NPT_Reference&) = default;
    NPT_Reference& operator=(NPT_Reference&&) noexcept = default;
    NPT_Reference& operator=(T* object) { ptr_.reset(object); return *this; }

    T* AsPointer() const { return ptr_.get(); }
    T& AsReference() const { return *ptr_; }
    T* operator->() const { return ptr_.get(); }
    T& operator*() const { return *ptr_; }
    bool IsNull() const { return !ptr_; }
    explicit operator bool() const { return static_cast<bool>(ptr_); }
    void Clear() { ptr_.reset(); }
    long GetCounter() const { return ptr_.use_count(); }

    bool operator==(const NPT_Reference& other) const { return ptr_ == other.ptr_; }
    bool operator!=(const NPT_Reference& other) const { return ptr_ != other.ptr_; }

    // A reference to the same object seen as another type (dynamic_cast);
    // null when the object is not a `U`.
    template <typename U>
    NPT_Reference<U> DynamicCast() const {
        NPT_Reference<U> r;
        r.ptr_ = std::dynamic_pointer_cast<U>(ptr_);
        return r;
    }

private:
    template <typename U>
    friend class NPT_Reference;
    std::shared_ptr<T> ptr_;
};
