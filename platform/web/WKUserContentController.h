#pragma once
// What pages of a configuration share: script message handlers by name
// (owned here), user scripts and content rule lists. The WebKit object
// behind it is made when the first page needs it, so without a display
// nothing of WebKit is touched.
//
// Main thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/WKContentRuleList.h"
#include "platform/web/WKScriptMessage.h"
#include "platform/web/WKUserScript.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace lv {

class WKUserContentController {
public:
    WKUserContentController();
    ~WKUserContentController();
    WKUserContentController(const WKUserContentController&) = delete;
    WKUserContentController& operator=(const WKUserContentController&) = delete;

    // A second handler under a name already used is refused (false), as WebKit does.
    bool addScriptMessageHandler(std::shared_ptr<WKScriptMessageHandler> handler, const std::string& name);
    void removeScriptMessageHandlerForName(const std::string& name);
    WKScriptMessageHandler* scriptMessageHandler(const std::string& name) const;

    void addUserScript(const WKUserScript& script);
    void removeAllUserScripts();
    const std::vector<WKUserScript>& userScripts() const { return scripts_; }

    void addContentRuleList(std::shared_ptr<WKContentRuleList> list);
    void removeAllContentRuleLists();

    // The WebKit object (made on first use).
    WebKitUserContentManager* manager();

private:
    static void onMessage(WebKitUserContentManager*, void* value, void* self);
    void connect(const std::string& name);
    void install(const WKUserScript& script);

    std::map<std::string, std::shared_ptr<WKScriptMessageHandler>> handlers_;
    std::vector<WKUserScript> scripts_;
    std::vector<std::shared_ptr<WKContentRuleList>> lists_;
    std::map<std::string, unsigned long> connections_;
    WebKitUserContentManager* manager_ = nullptr;
};

} // namespace lv
