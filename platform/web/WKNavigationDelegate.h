#pragma once
// What a page asks and tells about its navigations, in WebKit's order:
// action policy, start, redirect, response policy, commit, then finish or
// failure. A decision handler is called once; one that is dropped uncalled
// allows.
#include <functional>

#include "platform/foundation/WeakReference.h"
#include "platform/net/Error.h"
#include "platform/web/WKNavigationTypes.h"

namespace lv {

class WKWebView;

class WKNavigationDelegate : public WeakReferent {
public:
    virtual ~WKNavigationDelegate() = default;
    virtual void decidePolicyForNavigationAction(WKWebView&, const WKNavigationAction&,
                                                 std::function<void(WKNavigationActionPolicy)> decisionHandler) {
        decisionHandler(WKNavigationActionPolicy::Allow);
    }
    virtual void decidePolicyForNavigationResponse(WKWebView&, const WKNavigationResponse&,
                                                   std::function<void(WKNavigationResponsePolicy)> decisionHandler) {
        decisionHandler(WKNavigationResponsePolicy::Allow);
    }
    virtual void didStartProvisionalNavigation(WKWebView&) {}
    virtual void didReceiveServerRedirectForProvisionalNavigation(WKWebView&) {}
    virtual void didCommitNavigation(WKWebView&) {}
    virtual void didFinishNavigation(WKWebView&) {}
    virtual void didFailProvisionalNavigation(WKWebView&, const Error&) {}
    virtual void didFailNavigation(WKWebView&, const Error&) {}
};

} // namespace lv
