/*
 * Hands out one mutable settings object, built at the first call.
 */
#include "web/screens/WebBrowserSettings.h"

namespace lv {

WebBrowserSettings& WebBrowserSettings::shared() {
    static WebBrowserSettings settings;
    return settings;
}

} // namespace lv
