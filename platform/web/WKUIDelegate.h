#pragma once
// What a page asks of the screen that shows it: a new window (answered with
// a web view made from the given configuration, or none), its own closing,
// and alert and confirmation panels (a page waits until the completion is
// called; a completion dropped uncalled answers as dismissed).
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/WeakReference.h"
#include "platform/web/WKNavigationTypes.h"

namespace lv {

class WKWebView;
class WKWebViewConfiguration;

class WKUIDelegate : public WeakReferent {
public:
    virtual ~WKUIDelegate() = default;
    virtual std::shared_ptr<WKWebView> createWebViewWithConfiguration(WKWebView&,
                                                                      std::shared_ptr<WKWebViewConfiguration>,
                                                                      const WKNavigationAction&,
                                                                      const WKWindowFeatures&) {
        return nullptr;
    }
    virtual void webViewDidClose(WKWebView&) {}
    virtual void runJavaScriptAlertPanelWithMessage(WKWebView&, const std::string& message, const WKFrameInfo&,
                                                    std::function<void()> completionHandler) {
        (void)message;
        completionHandler();
    }
    virtual void runJavaScriptConfirmPanelWithMessage(WKWebView&, const std::string& message, const WKFrameInfo&,
                                                      std::function<void(bool)> completionHandler) {
        (void)message;
        completionHandler(false);
    }
};

} // namespace lv
