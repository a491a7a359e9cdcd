/*
 * Opens the library under the mutex on the first lookup and then reuses the handle, so a null
 * address never reaches a caller.
 */
#include "platform/foundation/LazyLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace lv {

void* LazyLibrary::handle() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handle_) {
        // RTLD_NOW binds every function at once, so an unresolved one fails here, not in a later
        // call. RTLD_LOCAL keeps the library's symbols out of other libraries' lookups.
        handle_ = dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            std::fprintf(stderr, "lumivo: cannot load %s: %s\n", soname_.c_str(), dlerror());
            std::abort();
        }
    }
    return handle_;
}

void* LazyLibrary::symbol(const char* name) {
    void* lib = handle();
    // dlsym also searches the libraries the opened one depends on.
    void* address = dlsym(lib, name);
    if (!address) {
        std::fprintf(stderr, "lumivo: %s has no %s\n", soname_.c_str(), name);
        std::abort();
    }
    return address;
}

bool LazyLibrary::isOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handle_ != nullptr;
}

} // namespace lv
