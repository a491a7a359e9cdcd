/*
 * Owns the single WebKit library handle, which is constructed on first call.
 */
#include "platform/web/WebKitLibrary.h"

namespace lv {

LazyLibrary& webKitLibrary() {
    static LazyLibrary library(LUMIVO_WEBKIT_SONAME);
    return library;
}

} // namespace lv
