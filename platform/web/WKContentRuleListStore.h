#pragma once
// Compiles content rule lists from their JSON text and keeps them in the
// sandbox's caches (Library/Caches/WebKit/ContentRuleLists) under their
// identifiers. Completions come on the main thread.
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/Error.h"
#include "platform/web/WKContentRuleList.h"

typedef struct _WebKitUserContentFilterStore WebKitUserContentFilterStore;

namespace lv {

class WKContentRuleListStore {
public:
    using Completion = std::function<void(std::shared_ptr<WKContentRuleList>, std::optional<Error>)>;

    static WKContentRuleListStore& defaultStore();
    explicit WKContentRuleListStore(std::string folder);
    ~WKContentRuleListStore();

    void compileContentRuleListForIdentifier(const std::string& identifier, const std::string& encodedContentRuleList,
                                             Completion completion);
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    WebKitUserContentFilterStore* store_ = nullptr;
};

} // namespace lv
