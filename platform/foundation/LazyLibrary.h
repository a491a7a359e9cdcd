#pragma once
// A shared library opened the first time one of its functions is called,
// rather than by the loader at launch. A large library that only one screen
// or task uses (the web view's engine, the video filters) and the libraries
// it brings then cost nothing until that screen or task runs: each library
// the loader maps keeps pages of its own written at load (relocations, data),
// which a program that never uses it would hold for its whole life.
//
// Calls go through LV_LAZY_CALL(library, function), the function's type taken
// from its header's declaration, so a call is checked as a direct one is:
//
//   lv::LazyLibrary& filters() { static lv::LazyLibrary lib("libavfilter.so.8"); return lib; }
//   AVFilterGraph* graph = LV_LAZY_CALL(filters(), avfilter_graph_alloc)();
//
// A library or function that cannot be found ends the program with a message
// naming it, as the loader would have at launch. Thread-safe; the library
// stays open to the end.
#include <mutex>
#include <string>

namespace lv {

class LazyLibrary {
public:
    explicit LazyLibrary(std::string soname) : soname_(std::move(soname)) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The address of `name` in the library, opening it first if need be.
    void* symbol(const char* name);
    template <typename F> F function(const char* name) { return reinterpret_cast<F>(symbol(name)); }
    // Whether the library has been opened (for tests and diagnostics).
    bool isOpen() const;

private:
    void* handle();

    std::string soname_;
    mutable std::mutex mutex_;
    void* handle_ = nullptr;
};

} // namespace lv

// The function `fn` of `library` (an expression naming a LazyLibrary), looked
// up once per call site.
#define LV_LAZY_CALL(library, fn)                                                             \
    ([]() {                                                                                   \
        static const auto resolved = (library).template function<decltype(&fn)>(#fn);         \
        return resolved;                                                                      \
    }())
