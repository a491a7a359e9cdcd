// The current page's observation, the navigation delegate, page dialogs and
// pull to refresh.
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Json.h"
#include "platform/net/URL.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/StatusBarNotice.h"
#include "platform/ui/UIAlertController.h"
#include "web/screens/LVWebMediaViewController.h"
#include "web/screens/WebBrowserSettings.h"

namespace lv {

namespace {

constexpr const char* kTag = "WebMedia";
// Navigation errors that are no failure the user needs to hear of.
constexpr long kCancelled = -999;
constexpr long kUnsupportedURL = -1002;

} // namespace

// Watches one page at a time. Any earlier observers are removed first, so a page shown again does
// not report twice. The callbacks capture a bare this and observed_ is a bare pointer, so
// stopObserving has to run while both the screen and the page still exist.
void LVWebMediaViewController::observe(WKWebView& page) {
    stopObserving();
    observed_ = &page;
    observers_.push_back(
        page.addObserver("loading", [this](const Value& o, const Value& n) { onObservedLoading(o, n); }));
    observers_.push_back(page.addObserver("title", [this](const Value& o, const Value& n) { onObservedTitle(o, n); }));
    observers_.push_back(page.addObserver("URL", [this](const Value& o, const Value& n) { onObservedURL(o, n); }));
}

// The ids mean something only to the page that issued them, so they are handed back to observed_
// before both are cleared. Calling this with nothing observed does no harm.
void LVWebMediaViewController::stopObserving() {
    if (observed_) {
        for (unsigned long id : observers_) observed_->removeObserver(id);
    }
    observers_.clear();
    observed_ = nullptr;
}

// Reacts only to a real change on the page now shown. A title that is empty or no string puts the
// general text in the bar but leaves the stored currentTitle alone, so the pages sheet can still
// name the page.
void LVWebMediaViewController::onObservedTitle(const Value& oldValue, const Value& newValue) {
    if (oldValue == newValue || !webBrowser || observed_ != webBrowser.get()) return;
    std::string title = newValue.isString() ? newValue.asString() : std::string();
    if (!title.empty()) {
        // The comparison is signed, so a negative index fails the test instead of turning into a
        // huge unsigned one.
        if (webBrowserIndex >= 0 && webBrowserIndex < std::int64_t(webBrowsersInfo.size()))
            webBrowsersInfo[std::size_t(webBrowserIndex)].set("currentTitle", Value(title));
        setNavTitle(title);
    } else {
        setNavTitle(NSLocalizedString("BTN_TEXT_WEB"));
    }
}

// Keeps the page's entry in step with address changes, including those that happen without a full
// load. A value that does not parse leaves the last good address in place.
void LVWebMediaViewController::onObservedURL(const Value& oldValue, const Value& newValue) {
    if (oldValue == newValue || !webBrowser || observed_ != webBrowser.get()) return;
    if (!newValue.isString()) return;
    auto url = URL::withString(newValue.asString());
    if (!url) return;
    if (webBrowserIndex >= 0 && webBrowserIndex < std::int64_t(webBrowsersInfo.size()))
        webBrowsersInfo[std::size_t(webBrowserIndex)].set("currentUrl", Value(url->absoluteString()));
}

// Runs both when loading starts and when it ends, as either may change what the history buttons
// can do.
void LVWebMediaViewController::onObservedLoading(const Value& oldValue, const Value& newValue) {
    if (oldValue == newValue || !webBrowser || observed_ != webBrowser.get()) return;
    updateHistoryButtons(*webBrowser);
}

// Called after every finished or failed load of the current page, not only after a pull, hence the
// test for a running refresh.
void LVWebMediaViewController::endRefreshing() {
    if (refreshControl && refreshControl->isRefreshing()) refreshControl->endRefreshing();
}

void LVWebMediaViewController::didStartProvisionalNavigation(WKWebView& webView) {
    if (!isCurrent(webView)) return;
    // Clears a mark left by an earlier navigation, so it cannot silence an error that belongs to
    // this one.
    playlistNavigationStopped_ = false;
    updateHistoryButtons(webView);
}

void LVWebMediaViewController::didFinishNavigation(WKWebView& webView) {
    if (!isCurrent(webView)) return;
    endRefreshing();
    auto url = URL::withString(webView.URL());
    std::string host = url ? url->host() : std::string();
    // An event goes out only when the host changes and there is a page to go back to. Moving from
    // host A to host B reports B, a second page on B reports nothing, and the first page opened is
    // not counted. An address that does not parse gives an empty host, which is remembered but not
    // reported.
    if (!currentWebsite || currentWebsite->empty() || host != *currentWebsite) {
        currentWebsite = host;
        if (!host.empty() && webView.canGoBack()) {
            if (auto tracker = Analytics::sharedInstance().defaultTracker())
                tracker->sendEvent("Actions", "Navigate", host);
        }
    }
    const std::string& drive = WebBrowserSettings::shared().cloudDriveHost;
    // The host needs only to contain the setting, so subdomains match too. The empty test is
    // essential: find with an empty text returns 0, which would match every host.
    if (!drive.empty() && host.find(drive) != std::string::npos) {
        // The answer comes later and is only logged. The callback captures nothing, so it does not
        // depend on the screen still being there.
        webView.evaluateJavaScript("modify_baidu_page();", [](const Value& result, const std::optional<Error>& error) {
            if (error)
                Log::info(kTag, "modify_baidu_page: %s", error->localizedDescription().c_str());
            else
                Log::info(kTag, "modify_baidu_page: %s", Json::write(result).c_str());
        });
    }
}

void LVWebMediaViewController::didFailProvisionalNavigation(WKWebView& webView, const Error& error) {
    didFailNavigation(webView, error);
}

// Failures before and after the page's content begins to arrive both end here, since
// didFailProvisionalNavigation forwards to it.
void LVWebMediaViewController::didFailNavigation(WKWebView& webView, const Error& error) {
    if (!isCurrent(webView)) return;
    endRefreshing();
    // Read and cleared in one step, ahead of the returns below, so the mark can excuse one failure
    // at most.
    const bool playlistStopped = std::exchange(playlistNavigationStopped_, false);
    // A load that is stopped or replaced by another ends as cancelled; the title stays as it is
    // and no notice appears.
    if (error.code == kCancelled || error.code == kUnsupportedURL) return;
    // A playlist the screen listed instead of showing it.
    if (playlistStopped && error.code == WKErrorCode::FrameLoadInterruptedByPolicyChange) return;
    setNavTitle(NSLocalizedString("Error"));
    showErrMsg(error);
}

// Falls back to the general error text when there is no error or its description is empty.
void LVWebMediaViewController::showErrMsg(const std::optional<Error>& error) {
    std::string text = error && !error->localizedDescription().empty() ? error->localizedDescription()
                                                                         : NSLocalizedString("Error");
    StatusBarNotice::show(text, StatusBarNoticeStyle::Error, 2);
}

// The page's script waits until completionHandler runs, so the alert's single button calls it. The
// action keeps a copy, because this method returns long before the tap.
void LVWebMediaViewController::runJavaScriptAlertPanelWithMessage(WKWebView& webView, const std::string& message,
                                                                  const WKFrameInfo&,
                                                                  std::function<void()> completionHandler) {
    auto alert = UIAlertController::alertControllerWithTitle(webView.title(), message, UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Default,
                                                    [completionHandler](UIAlertAction&) { completionHandler(); }));
    presentViewController(alert, true);
}

// Each button passes its own answer to the waiting script: Cancel gives false and OK gives true,
// which becomes the result of the page's confirm call.
void LVWebMediaViewController::runJavaScriptConfirmPanelWithMessage(WKWebView& webView, const std::string& message,
                                                                    const WKFrameInfo&,
                                                                    std::function<void(bool)> completionHandler) {
    auto alert = UIAlertController::alertControllerWithTitle(webView.title(), message, UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel,
                                                    [completionHandler](UIAlertAction&) { completionHandler(false); }));
    alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Default,
                                                    [completionHandler](UIAlertAction&) { completionHandler(true); }));
    presentViewController(alert, true);
}

void LVWebMediaViewController::onRefresh(UIResponder*) {
    // Media found so far are dropped before the reload starts, so finds from the new load are not
    // mixed with the old ones. The spinner is stopped later, by the navigation callbacks through
    // endRefreshing.
    resetDetectedMedia();
    if (webBrowser) webBrowser->reload();
}

} // namespace lv
