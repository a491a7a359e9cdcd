#pragma once
// The application's addresses outside itself: its store page, the support
// mail address and the chat group's join link. Each is a user default that
// falls back to the application's own value while nothing stored it.
// Main thread.
#include <string>

namespace lv {

class AppLinks {
public:
    static constexpr const char* kStorePageKey = "AppStorePageUrl";
    static constexpr const char* kSupportMailKey = "SupportMailAddress";
    static constexpr const char* kChatGroupSchemeKey = "ChatGroupScheme";  // e.g. "lvchat://group/join"
    static constexpr const char* kChatGroupNumberKey = "ChatGroupNumber";
    static constexpr const char* kChatGroupKeyKey = "ChatGroupKey";  // 64 lower-case hexadecimal digits

    static std::string storePageURL();
    // The store page's review form: the page followed by "?action=write-review".
    static std::string storeReviewURL();
    static std::string supportMailAddress();
    // The join-group link: its query carries src_type, version, uin, key,
    // card_type and source, in that order.
    static std::string chatGroupURL();
};

} // namespace lv
