#pragma once
// The application's simple page viewer (the scene "webView" of the storyboard
// "misc"): one web view with back, forward and close buttons, for the help
// page, news pages and pages sent in push notifications. Openers make the
// scene, set `url`, wrap it in a new LVNavigationController and present that.
//
// A link that asks for a new window opens in the same viewer. With
// `authorize` on, our own "lumivo" links and the companion application's go
// to the system (the viewer closes once one opened) and store links close
// the viewer.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIViewController.h"
#include "platform/web/WKNavigationDelegate.h"
#include "platform/web/WKUIDelegate.h"
#include "platform/web/WKWebView.h"

namespace lv {

class WebViewController : public UIViewController,
                          public WKNavigationDelegate,
                          public WKUIDelegate,
                          public UIGestureRecognizerDelegate {
public:
    // The scene's identifier in the storyboard "misc".
    static constexpr const char* kSceneIdentifier = "webView";
    // Registers the scene "webView" of the storyboard "misc".
    static void registerScene();

    // Makes `browser` (a zero frame, the default configuration), as the
    // scene does when it is built.
    WebViewController();
    ~WebViewController() override;
    std::string className() const override { return "WebViewController"; }

    UIBarButtonItemRef btnBack, btnForward;
    std::shared_ptr<WKWebView> browser;
    // Our own and the companion application's links go to the system, store
    // links close the viewer. No opener turns it on.
    bool authorize = false;
    // The page's address; the base URL of `html`. Nil: the default home page.
    std::optional<std::string> url;
    // Markup shown instead of loading `url`.
    std::optional<std::string> html;

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyle::LightContent; }

    void onBtnBack(UIResponder* sender);
    void onBtnForward(UIResponder* sender);
    // Dismisses the viewer at its stack's root, pops it otherwise (animated).
    void onClose(UIResponder* sender);
    // Shows the navigation bar when hidden and hides it when shown.
    void handleSingleTap(UIGestureRecognizer& recognizer);

    bool gestureRecognizerShouldRecognizeSimultaneously(UIGestureRecognizer*, UIGestureRecognizer*) override {
        return true;
    }

    // The page's title, when it changes, titles the navigation bar.
    void observeTitle(const Value& oldValue, const Value& newValue);

    // UI delegate: a new window's request loads here; no web view is made.
    std::shared_ptr<WKWebView> createWebViewWithConfiguration(WKWebView& webView,
                                                              std::shared_ptr<WKWebViewConfiguration> configuration,
                                                              const WKNavigationAction& action,
                                                              const WKWindowFeatures& features) override;

    // Navigation delegate.
    void didFinishNavigation(WKWebView& webView) override;
    void decidePolicyForNavigationResponse(WKWebView& webView, const WKNavigationResponse& response,
                                           std::function<void(WKNavigationResponsePolicy)> decisionHandler) override;
    void decidePolicyForNavigationAction(WKWebView& webView, const WKNavigationAction& action,
                                         std::function<void(WKNavigationActionPolicy)> decisionHandler) override;

    // The scheme of a URL as the policy compares it: lower case, "" when the
    // text names none.
    static std::string schemeOf(const std::string& url);

private:
    // A bar item whose action reaches this viewer while it lives.
    UIBarButtonItemRef barItem(const std::string& symbol, const std::string& identifier,
                               void (WebViewController::*action)(UIResponder*));
    void barItemsChanged();

    unsigned long titleObserver_ = 0;
};

} // namespace lv
