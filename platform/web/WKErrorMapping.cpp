/*
 * Translates a GError by looking first at its domain and then at its code. Codes mean something
 * only within their domain, so each handled domain has its own branch. Known codes return at once;
 * those that reach a default, and errors of other domains, drop to the last line and become
 * Unknown.
 */
#include "platform/web/WKErrorMapping.h"

#include <gio/gio.h>
#include <webkit/webkit.h>

#include "platform/web/WebKitLibrary.h"

#include "platform/net/URLError.h"
#include "platform/web/WKNavigationTypes.h"

namespace lv {

Error errorFromWebKit(const GError* error) {
    if (!error) return makeURLError(URLErrorCode::Unknown);
    std::string text = error->message ? error->message : "";
    // Replaces the description only when there is text, so an empty message does not blank the one
    // makeURLError gave.
    auto url = [&](long code) {
        Error e = makeURLError(code);
        if (!text.empty()) e.description = text;
        return e;
    };
    if (error->domain == LV_WEBKIT(webkit_network_error_quark)()) {
        switch (error->code) {
        case WEBKIT_NETWORK_ERROR_CANCELLED: return url(URLErrorCode::Cancelled);
        case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL: return url(URLErrorCode::UnsupportedURL);
        case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST: return url(-1100);
        default: break;
        }
    } else if (error->domain == LV_WEBKIT(webkit_policy_error_quark)()) {
        switch (error->code) {
        case WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI: return url(URLErrorCode::UnsupportedURL);
        case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE:
            // Built by hand because url() starts from a URL error, while this one belongs to
            // WKErrorDomain.
            return {WKErrorDomain, WKErrorCode::FrameLoadInterruptedByPolicyChange, text.empty() ? "Frame load interrupted" : text};
        default: break;
        }
    } else if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CANCELLED: return url(URLErrorCode::Cancelled);
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE: return url(URLErrorCode::CannotConnectToHost);
        case G_IO_ERROR_TIMED_OUT: return url(URLErrorCode::TimedOut);
        case G_IO_ERROR_HOST_NOT_FOUND: return url(URLErrorCode::CannotFindHost);
        // GIO gives this the same value as G_IO_ERROR_BROKEN_PIPE, so broken pipes come here too;
        // a separate case for them would not compile.
        case G_IO_ERROR_CONNECTION_CLOSED: return url(URLErrorCode::NetworkConnectionLost);
        default: break;
        }
    } else if (error->domain == G_RESOLVER_ERROR) {
        // The code is not looked at: each resolver failure counts as host not found.
        return url(URLErrorCode::CannotFindHost);
    } else if (error->domain == G_TLS_ERROR) {
        return url(URLErrorCode::SecureConnectionFailed);
    }
    return url(URLErrorCode::Unknown);
}

Error noDisplayError() {
    Error e = makeURLError(URLErrorCode::Unknown);
    e.description = "Web pages cannot be shown: there is no display";
    return e;
}

} // namespace lv
