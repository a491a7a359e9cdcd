// The browser's bookmarks screen and its share sheets: the page (its title,
// its address and the application's picture), or, while a web video is the
// current item, a link to that video on the application's share page.
#include <algorithm>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ImageCache.h"
#include "platform/net/ImageDownloader.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIScreen.h"
#include "shell/AppLinks.h"
#include "shell/LVHelper.h"
#include "shell/LVNavigationController.h"
#include "web/screens/BookmarksViewController.h"
#include "web/screens/LVWebMediaViewController.h"
#include "web/screens/WebBrowserSettings.h"

namespace lv {

namespace {

// The activities a shared video link makes no sense for.
const std::vector<std::string>& excludedForMedia() {
    // Built at the first call and shared by the later ones; shareMedia gives it to each sheet it
    // makes, while the page sheet of onBtnShare excludes nothing.
    static const std::vector<std::string> types = {
        UIActivityTypeMessage,         UIActivityTypeMail,          UIActivityTypePrint,
        UIActivityTypeCopyToPasteboard, UIActivityTypeAssignToContact, UIActivityTypePostToFlickr,
        UIActivityTypeSaveToCameraRoll, UIActivityTypeAddToReadingList, UIActivityTypePostToVimeo,
        UIActivityTypeAirDrop};
    return types;
}

// Asked by shareMedia alone: onBtnShare sets its popover anchor on every device.
bool isPad() { return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad; }

} // namespace

// ---- bookmarks ----

void LVWebMediaViewController::onBtnBookmark(UIResponder*) {
    // The bookmarks screen keeps the callback, so a strong reference in it would keep this screen
    // alive as well.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto bookmarks = std::make_shared<BookmarksViewController>(arrBookmarks, [weak](BookmarksViewController& b) {
        auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
        // An empty selectedUrl means nothing was picked, and the current page stays as it is.
        if (!self || b.selectedUrl.empty()) return;
        self->willNavigateNewSite(b.selectedUrl);
        self->loadInCurrentPage(b.selectedUrl);
        self->setNavTitle(NSLocalizedString("Loading"));
    });
    bookmarks->setTitle(NSLocalizedString("WEB_BOOKMARKS"));
    const std::string url = webBrowser ? webBrowser->URL() : std::string();
    const std::string title = webBrowser ? webBrowser->title() : std::string();
    const bool known = std::any_of(arrBookmarks->begin(), arrBookmarks->end(), [&](const Value& v) {
        return v.asDictionary().stringForKey("url") == url;
    });
    // The pair is handed over only when the page has both an address and a title and is not in the
    // list yet; otherwise both fields keep their initial values.
    if (!url.empty() && !title.empty() && !known) {
        bookmarks->currentUrl = url;
        bookmarks->currentTitle = title;
    }
    // Tests whether a home page is set at all, not what it says.
    bookmarks->firstOneAsHomepage = !homePageUrl;
    presentViewController(std::make_shared<LVNavigationController>(bookmarks), true);
}

// ---- sharing ----

std::string LVWebMediaViewController::SharedMediaLink(const Dictionary& item, const std::string& pageUrl) {
    std::string link = WebBrowserSettings::shared().SharePageUrl + "?lmv=1";
    const Array& languages = UserDefaults::standard().arrayForKey("AppleLanguages");
    // Only the first preferred language is sent, and only if the stored entry is a string.
    if (!languages.empty() && languages.front().isString()) link += "&l=" + languages.front().asString();
    const std::string& title = item.stringForKey(WebMediaKey::title);
    if (!title.empty()) {
        // The query set keeps "&", which would end the value.
        std::string encoded;
        // A second pass over encoded text does no harm here: a percent escape holds no "&", so
        // nothing is encoded twice.
        for (char c : encodeForQuery(title)) encoded += c == '&' ? std::string("%26") : std::string(1, c);
        link += "&t=" + encoded;
    }
    // Base64 has no "&" or "#" in its alphabet, so those of the page's own address cannot end the
    // value early.
    if (!pageUrl.empty()) link += "&u=" + Base64::encode(pageUrl);
    const std::string& thumbnail = item.stringForKey(WebMediaKey::thumbnail_url);
    if (!thumbnail.empty()) link += "&s=" + Base64::encode(thumbnail);
    return link;
}

void LVWebMediaViewController::onBtnShare(UIResponder* sender) {
    // Photos and audio do not take this way: while one of them is current, the sheet still shares
    // the page.
    if (currentItem && currentItem->integerForKey(WebMediaKey::media_type) == int(WebMediaType::Video)) {
        shareMedia(currentItem);
        return;
    }
    std::vector<UIActivityItem> items;
    const std::string title = webBrowser ? webBrowser->title() : std::string();
    const std::string url = webBrowser ? webBrowser->URL() : std::string();
    if (!title.empty()) items.push_back(UIActivityItem::withText(title));
    // The sheet always carries an address: without a page it is the store page. The title above is
    // simply dropped when empty.
    items.push_back(UIActivityItem::withURL(url.empty() ? AppLinks::storePageURL() : url));
    items.push_back(UIActivityItem::withImage(UIImage::imageNamed("qrcode")));
    auto sheet = std::make_shared<UIActivityViewController>(std::move(items));
    auto& popover = sheet->popoverPresentationController();
    // The cast also gives null for a null sender, so a call without one anchors the sheet to the
    // pages button.
    if (auto* view = dynamic_cast<UIView*>(sender)) {
        popover.sourceView = view;
        popover.sourceRect = view->bounds();
    } else {
        popover.barButtonItem = btnPages;
    }
    presentViewController(sheet, true);
}

// Text and link are fixed first, then `present` runs on one of three ways: at once without a
// thumbnail address, at once with a cached picture, or when the download ends.
void LVWebMediaViewController::shareMedia(const WebMediaItemRef& item) {
    if (!item) return;
    std::string text = NSLocalizedString("MSG_SHARE_MEDIA");
    // Each turn fills the first "%@" left, so the order of the arguments matters: "Watch %@ in %@"
    // takes the title first and the application's name second. An argument that finds no
    // placeholder is dropped.
    for (const std::string& arg : {item->stringForKey(WebMediaKey::title), Bundle::mainBundle().displayName()})
        if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, arg);
    // Built before any download starts, so a page change while the thumbnail loads does not alter
    // the shared link.
    const std::string link = SharedMediaLink(*item, webBrowser ? webBrowser->URL() : std::string());
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The sheet opens once the thumbnail is there (or known to be missing); the main loop runs meanwhile.
    auto present = [weak, text, link](const UIImage& thumbnail) {
        // The download may outlast the screen; then no sheet is presented.
        auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
        if (!self) return;
        // An empty image stands for both "no thumbnail address" and "the download brought
        // nothing", and the bundled picture replaces it in either case.
        const UIImage image = thumbnail ? thumbnail : UIImage::imageNamed("Lumivo_ad");
        auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{
            UIActivityItem::withText(text), UIActivityItem::withURL(link), UIActivityItem::withImage(image)});
        sheet->excludedActivityTypes = excludedForMedia();
        // A sheet closed without a finished activity stays silent.
        sheet->completionWithItemsHandler = [](const std::string& type, bool completed, const std::optional<Error>&) {
            if (!type.empty() && completed) LVHelper::showNotify(NSLocalizedString("Completed!"), std::string("OK"));
        };
        // On a pad the sheet appears as a popover, which needs a place to point at: a one-point
        // rectangle in the media list's view, or in the screen's own view when there is no list.
        if (isPad()) {
            auto& popover = sheet->popoverPresentationController();
            UIView* anchor = self->btnList ? self->btnList->view() : nullptr;
            popover.sourceView = anchor ? anchor : &self->view();
            popover.sourceRect = CGRect{12, 0, 1, 1};
        }
        self->presentViewController(sheet, true);
    };
    const std::string thumbnail = item->stringForKey(WebMediaKey::thumbnail_url);
    if (thumbnail.empty()) {
        present(UIImage());
        return;
    }
    ImageDownloader& downloader = ImageDownloader::sharedDownloader();
    // A picture found on disk opens the sheet within this call, without going through the
    // downloader.
    if (UIImage cached = downloader.imageCache().imageFromDiskCacheForKey(thumbnail)) {
        present(cached);
        return;
    }
    // The downloader stores what it fetches in its cache, on disk too.
    downloader.loadImageWithURL(thumbnail, [present](const UIImage& image, const std::optional<Error>&) { present(image); });
}

} // namespace lv
