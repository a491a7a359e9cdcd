// Playing a detected medium here: audio in the panel's own player, video in
// the full-screen player, a photo in the photo viewer.
#include "cast/screens/LVControlView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "server/LVMediaPlayerController.h"
#include "web/screens/LVWebMediaViewController.h"

namespace lv {

namespace {

// The viewer shows one photo: the downloaded file, else the address.
struct OnePhoto : PhotoBrowserDelegate {
    // The delegate holds its own item reference, so the photo it describes stays the same when
    // currentItem later moves on to another medium.
    explicit OnePhoto(WebMediaItemRef i) : item(std::move(i)) {}
    std::size_t numberOfPhotosInPhotoBrowser(PhotoBrowser&) override { return 1; }
    std::optional<PhotoBrowserPhoto> photoBrowserPhotoAtIndex(PhotoBrowser&, std::size_t index) override {
        if (index != 0) return std::nullopt;
        const std::string& file = item->stringForKey(WebMediaKey::file_downloaded);
        if (!file.empty()) return PhotoBrowserPhoto::photoWithFilePath(file);
        return PhotoBrowserPhoto::photoWithURL(item->stringForKey(WebMediaKey::media_url));
    }
    std::string photoBrowserTitleForPhotoAtIndex(PhotoBrowser&, std::size_t) override {
        const Value& title = item->get(WebMediaKey::title);
        return title.isString() ? title.asString() : item->stringForKey(WebMediaKey::file_name);
    }
    WebMediaItemRef item;
};

} // namespace

// Chooses the player by media_type: 3 goes to the control panel, 2 to the video player, and any
// other value to the photo viewer.
void LVWebMediaViewController::playCurrentMediaLocally() {
    if (!currentItem) return;
    if (controlPanel) controlPanel->stop();
    const std::int64_t type = currentItem->integerForKey(WebMediaKey::media_type);
    UIWindow* window = view().window();
    // Video and photos are pushed as new screens, so they are dropped unless this screen's window
    // is the key one. Audio needs no new screen and passes this test even without a window.
    if ((!window || !window->isKeyWindow()) && type != 3) return;
    if (type == 3) {
        if (!controlPanel) return;
        controlPanel->willSetMediaItem();
        updateControlPanel();
        controlPanel->willPlayMediaItem();
        const std::string& file = currentItem->stringForKey(WebMediaKey::file_downloaded);
        // A downloaded copy wins over the network address; media_url is used only when
        // file_downloaded is empty.
        controlPanel->playMusic(!file.empty() ? file : currentItem->stringForKey(WebMediaKey::media_url));
        revealPanelIfAutoHidden();
    } else if (type == 2) {
        playVideoLocally(currentItem);
    } else {
        showPhotoBrowserForCurrentItem();
    }
}

// Copies the item's texts into a dictionary for the player. Without an item or a navigation
// controller nothing is pushed.
void LVWebMediaViewController::playVideoLocally(const WebMediaItemRef& item) {
    if (!item) return;
    UINavigationController* nav = navigationController();
    if (!nav) return;
    Dictionary media;
    media.set("title", Value(item->stringForKey(WebMediaKey::title)));
    media.set("media_url", Value(item->stringForKey(WebMediaKey::media_url)));
    const std::string& thumb = item->stringForKey(WebMediaKey::thumbnail_url);
    // The key is left out when there is no thumbnail, so thumb_url is never present with an empty
    // text.
    if (!thumb.empty()) media.set("thumb_url", Value(thumb));
    auto player = std::make_shared<LVMediaPlayerController>();
    player->setDicMedia(std::move(media));
    // Has to be set before the push, because UIKit reads it while pushing.
    player->hidesBottomBarWhenPushed = true;
    nav->pushViewController(player, true);
}

void LVWebMediaViewController::showPhotoBrowserForCurrentItem() {
    if (!currentItem) return;
    UINavigationController* nav = navigationController();
    if (!nav) return;
    // The browser receives only a bare pointer, so the screen's member has to own the delegate; a
    // local one would be gone as soon as this method returned.
    photoBrowserDelegate = std::make_shared<OnePhoto>(currentItem);
    auto browser = std::make_shared<PhotoBrowser>(photoBrowserDelegate.get());
    browser->enableGrid = false;
    nav->pushViewController(browser, true);
}

} // namespace lv
