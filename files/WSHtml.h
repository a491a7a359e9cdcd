#pragma once
// Making names, paths and request text safe to put into the WiFi pages:
// any client can name a folder "<script>...", and the next visitor's
// browser must show that name, not run it.
#include <string>
#include <string_view>

class WSHtml {
public:
    // &, <, >, " and ' as character references.
    static std::string escape(std::string_view text);
    // Each byte but unreserved characters and "/" percent-escaped (UTF-8).
    static std::string encodePath(std::string_view path);
};
