#pragma once
// The one place where WebKit's and GIO's errors become the errors the
// delegates see: cancelled -999, unsupported address -1002, refused -1004,
// unknown host -1003, time-out -1001, TLS -1202, a policy interruption 102
// of the web view's own domain, anything else -1 with WebKit's text.
#include <glib.h>

#include "platform/net/Error.h"

namespace lv {

Error errorFromWebKit(const GError* error);
// The failure of every navigation when there is no display to show pages on.
Error noDisplayError();

} // namespace lv
