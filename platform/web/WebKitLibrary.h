#pragma once
// WebKit is opened the first time a web view, its configuration or a rule
// list store is made, not at launch: the engine and the libraries it brings
// (its script engine, HTTP stack, speech, media) are the largest part of what
// the loader would map, and a program that never opens a page holds none of
// it. Every call into WebKit, its script values and its HTTP headers goes
// through LV_WEBKIT(function)(...); GObject casts to its types through
// LV_WEBKIT_CAST. Included by the sources that include <webkit/webkit.h>.
#include <glib-object.h>

#include "platform/foundation/LazyLibrary.h"

namespace lv {
LazyLibrary& webKitLibrary();
} // namespace lv

#define LV_WEBKIT(fn) LV_LAZY_CALL(::lv::webKitLibrary(), fn)
// G_TYPE_CHECK_INSTANCE_CAST with the type's getter looked up in WebKit.
#define LV_WEBKIT_CAST(object, Type, getType) G_TYPE_CHECK_INSTANCE_CAST((object), LV_WEBKIT(getType)(), Type)
