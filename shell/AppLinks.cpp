/*
 * Puts the links together from user defaults that are read again on each call, so a changed
 * default shows in the next link.
 */
#include "shell/AppLinks.h"

#include "platform/foundation/UserDefaults.h"

namespace lv {

namespace {

// A stored value that is empty or no string counts as not stored.
std::string Setting(const char* key, const char* fallback) {
    Value v = UserDefaults::standard().objectForKey(key);
    return v.isString() && !v.asString().empty() ? v.asString() : std::string(fallback);
}

} // namespace

std::string AppLinks::storePageURL() { return Setting(kStorePageKey, "https://lumivo.org/app"); }

std::string AppLinks::storeReviewURL() { return storePageURL() + "?action=write-review"; }

std::string AppLinks::supportMailAddress() { return Setting(kSupportMailKey, "support@lumivo.org"); }

// Stored values go in unescaped, so they must already be fit for a query.
std::string AppLinks::chatGroupURL() {
    return Setting(kChatGroupSchemeKey, "lvchat://group/join") + "?src_type=internal&version=1&uin=" +
           Setting(kChatGroupNumberKey, "318624170") + "&key=" +
           Setting(kChatGroupKeyKey, "5f0c8e2b7a1d4c9e8b3f6a2d1e7c4b9a0f5e3d2c1b8a7f6e5d4c3b2a1f0e9d8c") +
           "&card_type=group&source=external";
}

} // namespace lv
