#pragma once
// A compiled content rule list (the block rules of the JSON format), ready
// for user content controllers.
#include <string>

typedef struct _WebKitUserContentFilter WebKitUserContentFilter;

namespace lv {

class WKContentRuleList {
public:
    WKContentRuleList(std::string identifier, WebKitUserContentFilter* filter);
    ~WKContentRuleList();
    WKContentRuleList(const WKContentRuleList&) = delete;
    WKContentRuleList& operator=(const WKContentRuleList&) = delete;

    const std::string& identifier() const { return identifier_; }
    WebKitUserContentFilter* filter() const { return filter_; }

private:
    std::string identifier_;
    WebKitUserContentFilter* filter_;
};

} // namespace lv
