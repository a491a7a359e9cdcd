#pragma once
// A message a page posted with window.webkit.messageHandlers.<name>.postMessage(body),
// and the protocol of the object that receives it.
#include <string>

#include "platform/foundation/Value.h"

namespace lv {

class WKWebView;
class WKUserContentController;

struct WKScriptMessage {
    std::string name;
    Value body;  // the posted value as JSON would carry it
    // WebKit does not tell which page posted; empty unless known.
    WKWebView* webView = nullptr;
};

class WKScriptMessageHandler {
public:
    virtual ~WKScriptMessageHandler() = default;
    virtual void userContentController(WKUserContentController& controller, const WKScriptMessage& message) = 0;
};

} // namespace lv
