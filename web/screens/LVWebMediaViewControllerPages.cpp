// The browser's pages: making a page and its configuration, showing one,
// new windows and pages that close, the pages button and its sheet.
#include <algorithm>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/CAAnimation.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIScreen.h"
#include "shell/FAKIconFont.h"
#include "shell/LVUIStyle.h"
#include "shell/SettingsKeys.h"
#include "web/screens/LVWebMediaViewController.h"

namespace lv {

namespace {

constexpr const char* kTag = "WebMedia";

// `format` with each "%@" replaced by the next argument.
std::string fillFormat(const std::string& format, std::initializer_list<std::string> args) {
    // Goes over the format once, so a "%@" inside an inserted text is not filled in turn. When the
    // arguments run out, the remaining marks stay as they are: "a%@b%@" with the one argument "x"
    // gives "axb%@".
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@' && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

} // namespace

// Makes a page and adds it to the lists without showing it; makeBrowserActive does that. A
// configuration passed in is used untouched, because WebKit demands that a page for a new window
// be built with the very one it supplied. Only a null one is filled in here.
std::shared_ptr<WKWebView> LVWebMediaViewController::addBrowserWithConfiguration(
    std::shared_ptr<WKWebViewConfiguration> configuration) {
    if (!configuration) {
        configuration = std::make_shared<WKWebViewConfiguration>();
        auto controller = std::make_shared<WKUserContentController>();
        controller->addScriptMessageHandler(std::make_shared<WeakScriptMessageDelegate>(this), kScriptHandlerName);
        std::string injectPath = Bundle::mainBundle().pathForResource("inject", "js");
        std::string inject = injectPath.empty() ? std::string() : AtomicFile::read(injectPath).value_or("");
        // The texts are put into the script now, so a later change of posterUrl does not reach a
        // configuration already made. If inject.js can't be found or read, the format is still
        // filled, with an empty text in its place. The final false makes the script run in
        // subframes as well as in the main frame.
        controller->addUserScript(WKUserScript{fillFormat(kUserScriptFormat, {inject, posterUrl}),
                                               WKUserScriptInjectionTime::AtDocumentEnd, false});
        if (ourContentRuleList) controller->addContentRuleList(ourContentRuleList);
        configuration->userContentController = controller;
        configuration->allowsInlineMediaPlayback = true;
        configuration->mediaTypesRequiringUserActionForPlayback = WKAudiovisualMediaTypeNone;
        ourUserContentController = controller;
    }
    // The frame is empty for now; makeBrowserActive gives the page its size and constraints.
    auto page = UIView::make<WKWebView>(CGRect{}, configuration);
    page->UIDelegate = this;
    page->navigationDelegate = this;
    watchOfferedPlaylists(*page);
    page->setBackgroundColor(UIColor::colorWithWhite(0.97, 1));
    page->setOpaque(false);

    // Done for the first page only: the lists start out empty, and the user agent is asked for
    // once. The answer arrives later and is saved in the user defaults; an error or a result that
    // is no string leaves the saved value alone.
    if (!pagesMade_) {
        pagesMade_ = true;
        webBrowsers.clear();
        webBrowsersInfo.clear();
        page->evaluateJavaScript("navigator.userAgent", [](const Value& result, const std::optional<Error>& error) {
            if (error || !result.isString()) return;
            UserDefaults& defaults = UserDefaults::standard();
            defaults.setObject(result, SettingsKey::WebViewUserAgent);
            defaults.synchronize();
        });
    }
    // The two lists run in parallel: entry i of webBrowsersInfo describes page i of webBrowsers,
    // so both must grow and shrink together. The button updates come afterwards, because the badge
    // depends on the new page count.
    webBrowsers.push_back(page);
    webBrowsersInfo.emplace_back();
    updateBadgeValueForWebPages();
    updateRightItem();
    return page;
}

// Shows the page at an index and detaches the one shown before. An index out of range is ignored.
// The index is stored before the test for the same page, so a page that only moved within the list
// still gets its new position.
void LVWebMediaViewController::makeBrowserActive(std::int64_t index) {
    if (index < 0 || index >= std::int64_t(webBrowsers.size())) return;
    const std::int64_t previous = webBrowserIndex;
    webBrowserIndex = index;
    std::shared_ptr<WKWebView> page = webBrowsers[std::size_t(index)];
    if (page == webBrowser) return;

    if (webBrowser) {
        webBrowser->removeFromSuperview();
        webBrowser->scrollView().setRefreshControl(nullptr);
        // Has to happen while webBrowser still owns the old page, since observed_ does not keep it
        // alive.
        stopObserving();
    }
    // Position 0 puts the page beneath the screen's other subviews, so they stay visible on top.
    view().insertSubview(page, 0);
    page->setFrame(view().bounds());
    page->setTranslatesAutoresizingMaskIntoConstraints(false);
    NSLayoutConstraint::activateConstraints({
        page->leftAnchor().constraintEqualToAnchor(view().leftAnchor()),
        page->topAnchor().constraintEqualToAnchor(view().topAnchor()),
        page->widthAnchor().constraintEqualToAnchor(view().widthAnchor()),
        page->heightAnchor().constraintEqualToAnchor(view().heightAnchor()),
    });
    if (refreshControl) refreshControl->removeFromSuperview();
    // Each page that comes to the front gets a fresh control, attached to its own scroll view; the
    // old page's was detached above.
    refreshControl = std::make_shared<UIRefreshControl>();
    refreshControl->setTintColor(LVUIStyle::color("Color.MainApp"));
    // The screen owns the control and the control owns this callback, so a strong reference here
    // would keep the screen alive for good.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    refreshControl->addTarget(
        this,
        [weak](UIControl* sender, UIEvent*) {
            if (auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock())) self->onRefresh(sender);
        },
        UIControlEventValueChanged);
    page->scrollView().setRefreshControl(refreshControl);
    // Set before observe, because the observer callbacks ignore any page that is not webBrowser.
    webBrowser = page;
    observe(*page);

    if (webBrowsers.size() > 1) {
        auto push = CATransition::animation();
        push->type = "push";
        // The new page slides in from the side where it lies in the list: going from index 2 to 0
        // it comes from the left, from 0 to 2 from the right.
        push->subtype = index < previous ? "fromLeft" : "fromRight";
        push->duration = 0.2;
        page->layer().removeAllAnimations();
        page->layer().addAnimation(push, "animation");
    }
}

std::shared_ptr<WKWebView> LVWebMediaViewController::createWebViewWithConfiguration(
    WKWebView&, std::shared_ptr<WKWebViewConfiguration> configuration, const WKNavigationAction& action,
    const WKWindowFeatures&) {
    // A navigation aimed at an existing main frame gets no new page. A link that opens a new
    // window has no target frame, so it passes this test.
    if (action.targetFrame && action.targetFrame->isMainFrame) return nullptr;
    auto page = addBrowserWithConfiguration(std::move(configuration));
    // The new page was appended, so it is the last one: with three pages now in the list, index 2.
    makeBrowserActive(std::int64_t(webBrowsers.size()) - 1);
    page->loadRequest(action.request);
    // The bar names the new page, not its opener, until the page's own title comes.
    updateUIForCurrentBrowser();
    // Replaces the general title that updateUIForCurrentBrowser has just set for a page without
    // one.
    if (page->title().empty()) setNavTitle(NSLocalizedString("Loading"));
    return page;
}

// The caller must pass a valid index and leave at least one other page in the list. The local
// pointer keeps the page alive after it is erased, so it can still be taken off the screen once
// its successor is shown.
void LVWebMediaViewController::removePageAt(std::size_t index) {
    std::shared_ptr<WKWebView> page = webBrowsers[index];
    webBrowsers.erase(webBrowsers.begin() + std::ptrdiff_t(index));
    webBrowsersInfo.erase(webBrowsersInfo.begin() + std::ptrdiff_t(index));
    afterPageRemoved(index);
    if (page != webBrowser) page->removeFromSuperview();
}

// Moves on to the page before the removed one, whichever page was shown until now, and brings the
// title, history buttons and bar items up to date.
void LVWebMediaViewController::afterPageRemoved(std::size_t removed) {
    // Removing page 2 leads to page 1. Removing page 0 leads to the new page 0, which was page 1
    // before.
    std::int64_t next = removed > 0 ? std::int64_t(removed) - 1 : 0;
    // The index points into the shorter list: the page shown before may
    // have moved down by one.
    auto shown = std::find(webBrowsers.begin(), webBrowsers.end(), webBrowser);
    // If page 3 was shown and page 1 is removed, the shown page is now at 2, and the slide
    // direction is worked out from there. When the shown page itself was removed it is not found,
    // and makeBrowserActive replaces the old index.
    if (shown != webBrowsers.end()) webBrowserIndex = shown - webBrowsers.begin();
    makeBrowserActive(next);
    updateUIForCurrentBrowser();
    updateBadgeValueForWebPages();
    updateRightItem();
}

// The page is looked up by identity, because one in the background may ask to close as well. The
// last page is never closed.
void LVWebMediaViewController::webViewDidClose(WKWebView& webView) {
    Log::info(kTag, "webViewDidClose:");
    if (webBrowsers.size() < 2 || webBrowserIndex < 0 || webBrowserIndex >= std::int64_t(webBrowsers.size())) return;
    for (std::size_t i = 0; i < webBrowsers.size(); ++i) {
        if (webBrowsers[i].get() == &webView) {
            removePageAt(i);
            // Leaves at once, because the removal has changed the list this loop runs over.
            return;
        }
    }
}

// Closes the page at the current index, under the same rule that one page has to remain.
void LVWebMediaViewController::onClosePage(UIResponder*) {
    if (webBrowsers.size() < 2 || webBrowserIndex < 0 || webBrowserIndex >= std::int64_t(webBrowsers.size())) return;
    removePageAt(std::size_t(webBrowserIndex));
}

void LVWebMediaViewController::removeOtherBrowsers() {
    if (webBrowsers.size() < 2) return;
    // Clamping always yields a usable entry: with three pages, an index of -1 becomes 0 and one of
    // 7 becomes 2.
    std::size_t current = std::size_t(std::clamp<std::int64_t>(webBrowserIndex, 0, std::int64_t(webBrowsers.size()) - 1));
    // The page and its entry are copied out first, because the lists that hold them are replaced
    // below.
    std::shared_ptr<WKWebView> page = webBrowsers[current];
    WebPageInfo info = webBrowsersInfo[current];
    for (auto& other : webBrowsers) {
        if (other != page && other != webBrowser) other->removeFromSuperview();
    }
    webBrowsers = {page};
    webBrowsersInfo = {info};
    webBrowserIndex = 0;
    updateBadgeValueForWebPages();
    navigationItem()->setRightBarButtonItem(btnPlayOn);
    barItemsChanged();
}

// Brings the bar and the page's stored entry in line with the page itself, which matters after a
// switch because changes in background pages are not observed. An empty title does not overwrite
// the stored one.
void LVWebMediaViewController::updateUIForCurrentBrowser() {
    if (!webBrowser) return;
    updateHistoryButtons(*webBrowser);
    if (webBrowserIndex >= 0 && webBrowserIndex < std::int64_t(webBrowsersInfo.size())) {
        WebPageInfo& info = webBrowsersInfo[std::size_t(webBrowserIndex)];
        info.set("currentUrl", Value(webBrowser->URL()));
        if (!webBrowser->title().empty()) info.set("currentTitle", Value(webBrowser->title()));
    }
    setNavTitle(webBrowser->title().empty() ? NSLocalizedString("BTN_TEXT_WEB") : webBrowser->title());
}

// The tag is the button's state: 1 means it opens the pages sheet, 0 that it shares. onBtnPages
// and updateBadgeValueForWebPages both decide by it, so tag and icon must change together.
void LVWebMediaViewController::togglePagesOrShare(bool pages) {
    btnPages->tag = pages ? 1 : 0;
    btnPages->image = toolbarIcon(pages ? "ios-browsers" : "lmv-upload");
    if (UIView* v = btnPages->view()) v->setNeedsDisplay();
}

// Going from one page to two turns the button into the pages button and pulses it; a third page
// only pulses it. Dropping back to one restores sharing and returns without a pulse.
void LVWebMediaViewController::updateBadgeValueForWebPages() {
    if (!btnPages) return;
    if (btnPages->tag == 0 && webBrowsers.size() > 1) {
        togglePagesOrShare(true);
    } else if (btnPages->tag == 1 && webBrowsers.size() == 1) {
        togglePagesOrShare(false);
        return;
    }
    if (!webBrowsers.empty()) LVUIStyle::pulseAnimationOnView(btnPages->view());
}

void LVWebMediaViewController::onBtnPages(UIResponder* sender) {
    if (btnPages->tag == 0) {
        onBtnShare(sender);
        return;
    }
    if (webBrowsers.size() < 2) return;
    auto sheet = UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyle::ActionSheet);
    UIImage icon = FAKIconFont::iconWithIdentifier("lmv-file", 17).imageWithSize({23, 23});
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The entries are walked in list order, so i is also the page's index in webBrowsers.
    for (std::size_t i = 0; i < webBrowsersInfo.size(); ++i) {
        std::string title = webBrowsersInfo[i].get("currentTitle").isString()
                                ? webBrowsersInfo[i].stringForKey("currentTitle")
                                : std::string();
        if (title.empty()) title = NSLocalizedString("Loading");
        // The index is fixed when the sheet is built. If pages have closed by the time of the tap
        // and it is now out of range, makeBrowserActive ignores it and the bar is merely
        // refreshed.
        auto action = UIAlertAction::actionWithTitle(title, UIAlertActionStyle::Default, [weak, i](UIAlertAction&) {
            auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
            if (!self) return;
            self->makeBrowserActive(std::int64_t(i));
            self->updateUIForCurrentBrowser();
        });
        action->image = icon;
        action->checked = std::int64_t(i) == webBrowserIndex;
        sheet->addAction(action);
    }
    sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel, {}));
    // On an iPad an action sheet appears as a popover, and UIKit raises an exception if it has no
    // anchor. The screen's own view stands in when the button has no view.
    if (UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad) {
        UIPopoverPresentationController& popover = sheet->popoverPresentationController();
        popover.sourceView = btnPages->view() ? btnPages->view() : &view();
        popover.sourceRect = CGRect{{12, 0}, {1, 1}};
    }
    presentViewController(sheet, true);
}

} // namespace lv
