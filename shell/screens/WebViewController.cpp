/*
 * Shows a web page, or given markup, in a web view that fills the screen's view, under a bar with
 * back, forward and close buttons. viewDidLoad starts the first load; after that the web view
 * drives the code through its delegate calls and the title observer, which update the bar. With
 * `authorize` on, a link may instead go to the system and end the viewer through onClose, the same
 * path the close button takes.
 */
#include "shell/screens/WebViewController.h"

#include <cctype>

#include "platform/foundation/Bundle.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "shell/UIStoryboardLumivo.h"
#include "shell/screens/PageViewerSettings.h"

namespace lv {

namespace {

// Applies to the first page request only; a new window's request is loaded as it comes.
constexpr double kPageTimeout = 60;

} // namespace

void WebViewController::registerScene() {
    UIStoryboard::registerScene(UIStoryboardLumivo::kMisc, kSceneIdentifier,
                                [] { return std::make_shared<WebViewController>(); });
}

// The web view exists from construction on, so the destructor can use it even if the view never
// loaded.
WebViewController::WebViewController() : browser(UIView::make<WKWebView>(CGRect{})) {}

WebViewController::~WebViewController() {
    // The observer's callback holds a bare `this`, and `browser` is shared and may outlive the
    // viewer, so it must be removed here. Zero means viewDidLoad never added one.
    if (titleObserver_) browser->removeObserver(titleObserver_);
}

UIBarButtonItemRef WebViewController::barItem(const std::string& symbol, const std::string& identifier,
                                              void (WebViewController::*action)(UIResponder*)) {
    // The viewer keeps its buttons, so a strong pointer in their actions would form a cycle and
    // keep it alive. The viewer must already be owned by a shared_ptr, which rules out calling
    // this from the constructor.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto item = UIBarButtonItem::withImage(UIImage::systemImageNamed(symbol), UIBarButtonItemStyle::Plain,
                                           [weak, action](UIBarButtonItem& button) {
                                               auto self = std::static_pointer_cast<WebViewController>(weak.lock());
                                               if (self) ((*self).*action)(button.view());
                                           });
    item->accessibilityIdentifier = identifier;
    return item;
}

void WebViewController::viewDidLoad() {
    UIViewController::viewDidLoad();

    // Index 0 puts the page beneath any other subviews. It must be in the view before the
    // constraints tying the two together are activated.
    view().insertSubview(browser, 0);
    // Delegates and title observer are set before the load starts, so none of its events are
    // missed.
    browser->navigationDelegate = this;
    browser->UIDelegate = this;
    titleObserver_ = browser->addObserver("title", [this](const Value& o, const Value& n) { observeTitle(o, n); });
    // Otherwise the zero frame would be turned into constraints that conflict with the four below.
    browser->setTranslatesAutoresizingMaskIntoConstraints(false);
    NSLayoutConstraint::activateConstraints({
        browser->leftAnchor().constraintEqualToAnchor(view().leftAnchor()),
        browser->topAnchor().constraintEqualToAnchor(view().topAnchor()),
        browser->widthAnchor().constraintEqualToAnchor(view().widthAnchor()),
        browser->heightAnchor().constraintEqualToAnchor(view().heightAnchor()),
    });

    // Markup wins over `url`, which then serves only as the base for relative links.
    if (html) {
        browser->loadHTMLString(*html, url.value_or(""));
    } else {
        setTitle(NSLocalizedString("Loading"));
        // The default is stored back, so `url` names the page requested even when the opener set
        // none.
        if (!url) url = PageViewerSettings::shared().defaultHomePage;
        browser->loadRequest(URLRequest(*url, URLRequestCachePolicy::ReloadIgnoringLocalCacheData, kPageTimeout));
    }

    std::shared_ptr<UINavigationItem> item = navigationItem();
    item->hidesBackButton = true;
    btnBack = barItem("chevron.backward", "btnBack", &WebViewController::onBtnBack);
    btnForward = barItem("chevron.forward", "btnForward", &WebViewController::onBtnForward);
    // There is no history yet; didFinishNavigation sets both again after each page.
    btnBack->enabled = false;
    btnForward->enabled = false;
    item->leftBarButtonItems = {btnBack, btnForward};
    item->setRightBarButtonItem(barItem("xmark.circle", "close", &WebViewController::onClose));
    barItemsChanged();

    if (auto tracker = Analytics::sharedInstance().defaultTracker()) tracker->sendScreenView("Web");
}

void WebViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // Leaving the screen, by closing or otherwise, drops a load still under way.
    browser->stopLoading();
}

void WebViewController::barItemsChanged() {
    if (UINavigationController* nav = navigationController()) nav->navigationBar().itemsChanged();
}

void WebViewController::observeTitle(const Value& oldValue, const Value& newValue) {
    if (oldValue == newValue) return;
    // A title that is not a string clears the bar's title.
    navigationItem()->title = newValue.isString() ? newValue.asString() : std::string();
    barItemsChanged();
}

void WebViewController::onBtnBack(UIResponder*) { browser->goBack(); }

void WebViewController::onBtnForward(UIResponder*) { browser->goForward(); }

void WebViewController::onClose(UIResponder*) {
    UINavigationController* nav = navigationController();
    // The help page, for example, is the root of its own stack: one controller, so the whole stack
    // is dismissed. With two or more, only this viewer is popped. The sender is not used, so the
    // policy code can pass null.
    if (!nav || nav->viewControllers().size() < 2) {
        dismissViewControllerAnimated(true);
        return;
    }
    nav->popViewControllerAnimated(true);
}

void WebViewController::handleSingleTap(UIGestureRecognizer&) {
    UINavigationController* nav = navigationController();
    if (!nav) return;
    nav->setNavigationBarHidden(!nav->isNavigationBarHidden(), true);
}

std::shared_ptr<WKWebView> WebViewController::createWebViewWithConfiguration(WKWebView&,
                                                                             std::shared_ptr<WKWebViewConfiguration>,
                                                                             const WKNavigationAction& action,
                                                                             const WKWindowFeatures&) {
    // A missing target frame means the link asks for a new window. That request, or one aimed at a
    // subframe, is loaded in the existing web view; returning null tells WebKit that no window was
    // made.
    if (!action.targetFrame || !action.targetFrame->isMainFrame) browser->loadRequest(action.request);
    return nullptr;
}

void WebViewController::didFinishNavigation(WKWebView& webView) {
    // The buttons are made after viewDidLoad starts the load, hence the null checks.
    if (btnBack) btnBack->enabled = webView.canGoBack();
    if (btnForward) btnForward->enabled = webView.canGoForward();
    barItemsChanged();
}

void WebViewController::decidePolicyForNavigationResponse(
    WKWebView&, const WKNavigationResponse&, std::function<void(WKNavigationResponsePolicy)> decisionHandler) {
    decisionHandler(WKNavigationResponsePolicy::Allow);
}

std::string WebViewController::schemeOf(const std::string& url) {
    // RFC 3986: a letter, then letters, digits, "+", "-" or ".", up to the colon.
    std::size_t colon = url.find(':');
    // An empty text has no colon, so url[0] is not reached for it. The cast matters because the
    // character functions are undefined for negative values.
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return "";
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
        scheme += char(std::tolower(c));
    }
    return scheme;
}

// WebKit expects exactly one answer for each navigation, so every path must call decisionHandler
// once and then stop.
void WebViewController::decidePolicyForNavigationAction(
    WKWebView&, const WKNavigationAction& action, std::function<void(WKNavigationActionPolicy)> decisionHandler) {
    if (!authorize) {
        decisionHandler(WKNavigationActionPolicy::Allow);
        return;
    }
    const std::string& target = action.request.url;
    const std::string scheme = schemeOf(target);
    const std::string& companion = PageViewerSettings::shared().companionURLScheme;
    // Any scheme that contains "lumivo" matches, while the companion's must be equal. The empty
    // check keeps a link without a scheme, for which schemeOf gives "", from matching an unset
    // companion scheme.
    if (scheme.find("lumivo") != std::string::npos || (!companion.empty() && scheme == companion)) {
        UIApplication& app = UIApplication::sharedApplication();
        // When no application takes the link, the web view is left to deal with it.
        if (!app.canOpenURL(target)) {
            decisionHandler(WKNavigationActionPolicy::Allow);
            return;
        }
        std::weak_ptr<UIViewController> weak = weak_from_this();
        // The navigation waits for the answer given here. decisionHandler is captured by value, so
        // it is called even if the viewer has gone by then. If the open fails, the viewer stays on
        // its current page, as the navigation is cancelled either way.
        app.openURL(target, Value(), [weak, decisionHandler](bool opened) {
            auto self = std::static_pointer_cast<WebViewController>(weak.lock());
            if (opened && self) self->onClose(nullptr);
            decisionHandler(WKNavigationActionPolicy::Cancel);
        });
        return;
    }
    if (scheme == "itmss") {
        onClose(nullptr);
        decisionHandler(WKNavigationActionPolicy::Cancel);
        return;
    }
    decisionHandler(WKNavigationActionPolicy::Allow);
}

} // namespace lv
