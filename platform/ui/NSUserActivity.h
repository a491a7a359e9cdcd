#pragma once
// What the system hands an application to continue: a web page the desktop
// asked us to open (a link given to a second start) is a web-browsing
// activity with that page's address.
#include <string>

namespace lv {

inline constexpr const char* NSUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";

struct NSUserActivity {
    std::string activityType;
    std::string webpageURL;  // absolute address, or empty
};

} // namespace lv
