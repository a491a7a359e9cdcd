#pragma once
// Weak references to objects that are not held by shared pointers, such as
// the delegates and data sources of views and controllers (a screen is
// often the delegate of its own table). The object's class derives from
// WeakReferent, which carries a liveness token for as long as the object
// lives; a Weak<T> keeps the pointer with the token and answers null once
// the object is gone, so an owner never reads a delegate that was freed.
//
//   class UITableViewDataSource : public WeakReferent { ... };
//   Weak<UITableViewDataSource> dataSource_;   // = this; if (dataSource_) ...
//
// The token dies with the WeakReferent part of the object, which is the
// last of it when the protocol is a base class.
//
// Main thread only (like the objects it points to); not for objects shared
// between threads.
#include <cstddef>
#include <memory>

namespace lv {

class WeakReferent {
public:
    WeakReferent() : token_(std::make_shared<char>(0)) {}
    // A copy is another object, with its own life.
    WeakReferent(const WeakReferent&) : WeakReferent() {}
    WeakReferent& operator=(const WeakReferent&) { return *this; }
    ~WeakReferent() = default;

    std::weak_ptr<const void> livenessToken() const { return token_; }

private:
    std::shared_ptr<const char> token_;
};

template <class T>
class Weak {
public:
    Weak() = default;
    Weak(std::nullptr_t) {}
    Weak(T* object) { reset(object); }
    Weak& operator=(T* object) {
        reset(object);
        return *this;
    }
    Weak& operator=(std::nullptr_t) {
        reset(nullptr);
        return *this;
    }

    void reset(T* object = nullptr) {
        object_ = object;
        token_ = object ? static_cast<const WeakReferent*>(object)->livenessToken() : std::weak_ptr<const void>();
    }
    // The object while it lives, else null.
    T* get() const { return object_ && !token_.expired() ? object_ : nullptr; }
    operator T*() const { return get(); }
    T* operator->() const { return get(); }

private:
    T* object_ = nullptr;
    std::weak_ptr<const void> token_;
};

} // namespace lv
