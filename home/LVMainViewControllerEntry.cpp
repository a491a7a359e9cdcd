// The home screen's doors from outside: the actions of quick actions,
// opened documents and links, the page viewer, the pasteboard and news
// offers, and the resume of the last cast medium.

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "files/screens/LVFilesViewController.h"
#include "home/LVMainViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathComponents.h"
#include "platform/foundation/RemoteConfig.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AudioServices.h"
#include "platform/net/ImageCache.h"
#include "platform/net/ImageDownloader.h"
#include "platform/ui/FileURL.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITabBarController.h"
#include "shell/LVDataCenter.h"
#include "shell/LVNavigationController.h"
#include "shell/MediaTypeCode.h"
#include "shell/SettingsKeys.h"
#include "shell/UIStoryboardLumivo.h"
#include "shell/screens/WebViewController.h"
#include "web/screens/LVWebMediaViewController.h"

using namespace lv;

namespace {

// Keys in the user defaults. An address for the browser is stored under kLastWebUrl before the
// browser is pushed or told to reload, so the write must come first. kNewsUrl differs from
// "news_url", the key read from the remote configuration.
constexpr const char* kLastPasteUrl = "LastPasteUrl";
constexpr const char* kLastWebUrl = "LastWebUrl";
constexpr const char* kNewsUrl = "newsUrl";
constexpr const char* kLastPlayedMedia = "lastPlayedMedia";
constexpr unsigned kNewsSound = 1007;

// Gives an empty text for a missing or non-string value, so callers need no type check. An address
// never stored before thus compares as empty and differs from every real one.
std::string TextOf(const Value& v) { return v.isString() ? v.asString() : std::string(); }

// A new browser scene on each call, or null when the storyboard has none, so callers test it
// before pushing. The bottom bar flag has to be set before the push, which is when it is read.
std::shared_ptr<UIViewController> NewBrowser() {
    auto browser = UIStoryboardLumivo::miscStoryboard().instantiateViewControllerWithIdentifier(
        LVWebMediaViewController::kSceneIdentifier);
    if (browser) browser->hidesBottomBarWhenPushed = true;
    return browser;
}

} // namespace

void LVMainViewController::performAction(int code, const Value& object) {
    // The code and the object are captured by value because the step runs after this call has
    // returned.
    Later(std::chrono::milliseconds(500), [code, object](LVMainViewController& self) {
        switch (code) {
        case 0:
        case 1:
            // The segue starts from this screen, so whatever covers it is cleared away first.
            self.makeUsVisible();
            self.OpenMediaScreens(code == 0 ? "segueToPhotos" : "segueToMusic",
                                  code == 0 ? "BTN_TEXT_PHOTO" : "BTN_TEXT_MUSIC");
            break;
        case 2: {
            UITabBarController* tabs = self.tabBarController();
            // A screen over the tabs stays: the document waits in "Shared".
            if (!tabs || tabs->presentedViewController()) return;
            // revealFile works on the selected tab, so the Files tab has to be chosen before it
            // runs. The further 0.1 s lets the switch settle.
            tabs->setSelectedIndex(1);
            if (object.isString()) {
                std::string path = object.asString();
                self.Later(std::chrono::milliseconds(100), [path](LVMainViewController& s) { s.revealFile(path); });
            }
            break;
        }
        case 3: {
            self.makeUsVisible();
            auto browser = NewBrowser();
            // Without an address the stored one stays as it was and the browser simply opens.
            if (object.isString()) {
                UserDefaults& defaults = UserDefaults::standard();
                defaults.setObject(object.asString(), kLastWebUrl);
                defaults.synchronize();
            }
            if (UINavigationController* nav = self.navigationController(); nav && browser)
                nav->pushViewController(browser, true);
            break;
        }
        default:
            break;
        }
    });
}

void LVMainViewController::OpenMediaScreens(const char* segue, const char* title) {
    // The storyboard is asked first, so performSegueWithIdentifier is reached only with a segue it
    // can perform.
    if (!UIStoryboard::canPerformSegue(*this, segue)) {
        // Screens that are not in this build say so rather than nothing happening.
        Log::info("Home", "no screens for %s in this build", segue);
        std::string text = NSLocalizedString("MSG_SCREEN_NOT_THERE_YET");
        // Only the first "%@" takes the localized title; a translation without the placeholder is
        // shown unchanged.
        if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, NSLocalizedString(title));
        showNotify(text, std::string("info"));
        return;
    }
    Log::info("Home", "opening the screens of %s", segue);
    performSegueWithIdentifier(segue, this);
}

// Works on the screen now on top of the selected tab and gives up silently unless that is a Files
// screen with a path. From there, or from the root, it enters one folder after another, then
// selects the file in the last one.
void LVMainViewController::revealFile(const std::string& file) {
    UITabBarController* tabs = tabBarController();
    auto* q = tabs ? dynamic_cast<UINavigationController*>(tabs->selectedViewController()) : nullptr;
    auto* top = q ? dynamic_cast<LVFilesViewController*>(q->topViewController()) : nullptr;
    if (!top || top->path().empty()) return;
    // The file as the Files tab names it: from the documents folder on (a
    // "/private" or another prefix before it goes).
    const std::string docs = LVDataCenter::docPath();
    // With "/var/Documents" as the documents folder, "/private/var/Documents/Shared/a.mp4" is
    // found at 8 and becomes "/var/Documents/Shared/a.mp4". A path outside the documents folder is
    // kept whole.
    std::size_t at = file.find(docs);
    std::string f = at == std::string::npos ? file : file.substr(at);
    // Folders are judged by whole components, never by a text that merely
    // begins alike.
    if (!componentsBelow(f, top->path())) q->popToRootViewControllerAnimated(false);
    // Read again because the pop may have changed the top screen; without animation the root is
    // already in place here.
    auto* e = dynamic_cast<LVFilesViewController*>(q->topViewController());
    if (!e || e->path().empty()) return;
    // Relative to the screen the walk starts from: "Shared/Clips/a.mp4" below it gives three
    // components, and dropping the last leaves the folders "Shared" and "Clips" to enter. An empty
    // list means the path is the folder itself, with no file to select.
    std::optional<std::vector<std::string>> below = componentsBelow(f, e->path());
    if (!below || below->empty()) return;
    below->pop_back();  // the file itself
    // The file lies directly in the shown folder. No new screen is entered, so the list is
    // reloaded to include a file that has just arrived.
    if (below->empty()) {
        e->reloadFiles();
    } else {
        for (const std::string& name : *below) {
            // A locked folder opens only through its own unlock, which this
            // walk cannot give: the file stays unrevealed.
            if (e->isFolderLocked(e->fullPath(name))) {
                Log::info("Home", "the file lies in a locked folder; it is not revealed");
                return;
            }
            // Entered without animation so that the next line already finds the new screen on top;
            // an unchanged top means nothing was pushed.
            e->enterFolder(name, false);
            auto* next = dynamic_cast<LVFilesViewController*>(q->topViewController());
            if (!next || next == e) return;  // the folder is gone
            e = next;
            e->loadFilesInPath();
        }
    }
    // Held weakly: if the user leaves the folder within the 0.1 s and its screen is freed, the
    // selection is dropped.
    std::weak_ptr<UIViewController> target = e->weak_from_this();
    dispatchMainAfter(std::chrono::milliseconds(100), [target, f] {
        if (auto files = std::dynamic_pointer_cast<LVFilesViewController>(target.lock())) files->selectFile(f);
    });
}

void LVMainViewController::openUrlInWebView(const std::string& url) {
    auto scene = UIStoryboardLumivo::miscStoryboard().instantiateViewControllerWithIdentifier(
        WebViewController::kSceneIdentifier);
    auto viewer = std::dynamic_pointer_cast<WebViewController>(scene);
    UINavigationController* nav = navigationController();
    if (!viewer || !nav) return;
    // Set before the presentation, so the address is there when the viewer's view loads.
    viewer->url = url;
    nav->presentViewController(LVNavigationController::sceneWithRoot(viewer), true);
}

void LVMainViewController::checkPasteboard() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Asks only whether the content looks like a web address, which on iOS does not read it and so
    // shows no paste notice. The content itself is read in the second step, on the main loop,
    // since the answer may arrive on another queue. A failed detection counts as nothing found.
    UIPasteboard::generalPasteboard().detectPatternsForPatterns(
        {UIPasteboardDetectionPatternProbableWebURL}, [weak](std::set<std::string> detected, std::optional<Error>) {
            if (detected.empty()) return;
            dispatchMainAsync([weak] {
                if (auto self = std::dynamic_pointer_cast<LVMainViewController>(weak.lock()))
                    self->_checkUrlInPasteboard();
            });
        });
}

void LVMainViewController::_checkUrlInPasteboard() {
    UIPasteboard& board = UIPasteboard::generalPasteboard();
    if (!board.hasURLs()) return;
    std::optional<std::string> u = board.URL();
    UserDefaults& defaults = UserDefaults::standard();
    if (!u || u->size() <= 9 || *u == TextOf(defaults.objectForKey(kLastPasteUrl))) return;
    std::string address = *u;
    // Stored before the question is shown, so an address the user declines is not offered again
    // the next time.
    defaults.setObject(address, kLastPasteUrl);
    defaults.synchronize();
    auto alert = UIAlertController::alertControllerWithTitle("Open \"" + address + "\"?", "",
                                                             UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel, {}));
    std::weak_ptr<UIViewController> weak = weak_from_this();
    alert->addAction(UIAlertAction::actionWithTitle(
        NSLocalizedString("OK"), UIAlertActionStyle::Default, [weak, address](UIAlertAction&) {
            auto self = std::dynamic_pointer_cast<LVMainViewController>(weak.lock());
            if (!self) return;
            UserDefaults& d = UserDefaults::standard();
            d.setObject(address, kLastWebUrl);
            d.synchronize();
            UINavigationController* nav = self->navigationController();
            if (!nav) return;
            // A browser already on top of this stack loads the address just stored, keeping its
            // place; otherwise the stack is cleared to this screen and a new browser is pushed.
            if (auto* browser = dynamic_cast<LVWebMediaViewController*>(nav->topViewController())) {
                browser->loadLastWebUrl();
                return;
            }
            self->makeUsVisible();
            if (auto browser = NewBrowser()) nav->pushViewController(browser, true);
        }));
    presentViewController(alert, true);
}

void LVMainViewController::checkForNews() {
    std::string news = LVDataCenter::sharedInstance().remoteConfig().configValueForKey("news_url").stringValue();
    UserDefaults& defaults = UserDefaults::standard();
    // An address of up to 5 characters, which includes a missing one, counts as no news. A changed
    // address opens once more.
    if (news.size() <= 5 || news == TextOf(defaults.objectForKey(kNewsUrl))) return;
    defaults.setObject(news, kNewsUrl);
    defaults.synchronize();
    openUrlInWebView(news);
    AudioServicesPlaySystemSound(kNewsSound);
}

// Prepares the shared panel first in both cases, then either casts to the selected renderer or
// plays on this device. Nothing happens unless a dictionary is stored.
void LVMainViewController::playLastPlayedMedia() {
    Value stored = UserDefaults::standard().objectForKey(kLastPlayedMedia);
    if (!stored.isDictionary()) return;
    const Dictionary last = stored.asDictionary();
    LVMediaManager& manager = LVMediaManager::shareInstance();
    bool renderer = manager.hasMediaRenderer();
    // The notice does not end the call: without a renderer the item still plays here.
    if (!renderer && !mediaRendererDetected()) notifyNoRendererIfNeeded();
    auto panel = LVControlView::sharedInstance();
    MediaTypeCode type = last.get("media_type").isNumber() ? last.get("media_type").asInteger() : MediaType::None;
    // The panel is told before and after its fields change, so the fields are filled between these
    // two calls. The picture is emptied so that the previous item's does not stay beside the new
    // title.
    panel->willSetMediaItem();
    panel->setMediaType(type);
    panel->setThumbnail(UIImage());
    panel->setTitle(TextOf(last.get("title")));
    // A reference to the panel's own dictionary, so these edits take effect there. It is cleared
    // first, or keys of the previous item, such as its "start_pos", would survive.
    Dictionary& info = panel->mediaInfo();
    info.clear();
    for (const auto& [key, value] : last) info.set(key, value);
    // A stored position of 754.5 becomes a "start_pos" of 754.5; zero or a missing position adds
    // none, and the item starts at its beginning.
    if (const Value& position = last.get("position"); position.isNumber() && position.asDouble() > 0)
        info.set("start_pos", position.asDouble());
    panel->willPlayMediaItem();

    std::string mediaUrl = TextOf(last.get("media_url"));
    if (renderer) {
        bool stopped = manager.SendStopIfNecessary();
        // Captures copies and not this screen, since it runs later and needs only the shared
        // manager and panel.
        auto cast = [last, mediaUrl, type] {
            LVMediaManager& media = LVMediaManager::shareInstance();
            auto control = LVControlView::sharedInstance();
            // A leading slash marks a local file, relative to the documents folder:
            // "/Shared/a.mp4" gives the server path "$/Files/Shared/a.mp4" and a full path under
            // docPath().
            if (!mediaUrl.empty() && mediaUrl.front() == '/') {
                std::string full = LVDataCenter::docPath() + mediaUrl;
                control->setThumbnail(LVDataCenter::sharedInstance().thumbnailForLocalFile(full, false));
                Dictionary item{{"svrPath", Value("$/Files" + mediaUrl)}, {"fullPath", Value(full)}};
                if (last.contains("duration")) item.set("duration", last.get("duration"));
                media.OpenAndPlayMediaFile(item);
            } else {
                std::string thumb = TextOf(last.get("thumbnail_url"));
                if (!thumb.empty()) {
                    ImageDownloader& downloader = ImageDownloader::sharedDownloader();
                    // The disk cache is tried first, so a picture fetched earlier appears at once
                    // and without the network.
                    UIImage cached = downloader.imageCache().imageFromDiskCacheForKey(thumb);
                    if (cached) {
                        control->setThumbnail(cached);
                    } else {
                        // The downloader keeps what it fetched in its cache under the address.
                        downloader.downloadImageWithURL(thumb, [](const UIImage& image, const std::optional<Error>&) {
                            if (image) LVControlView::sharedInstance()->setThumbnail(image);
                        });
                    }
                }
                media.OpenOnlineItem(last);
            }
            // These delays count from the moment this step runs. After a stop, which adds 100 ms,
            // play is sent about 600 ms after the tap and the states are asked for at about 1.6 s,
            // then for video and music again at about 8.6 s.
            dispatchMainAfter(std::chrono::milliseconds(500), [] { LVMediaManager::shareInstance().playMedia(); });
            dispatchMainAfter(std::chrono::milliseconds(1500), [] { LVMediaManager::shareInstance().getStates(); });
            if (type == MediaType::Video || type == MediaType::Music)
                dispatchMainAfter(std::chrono::milliseconds(8500), [] { LVMediaManager::shareInstance().getStates(); });
        };
        // When a stop was sent, the renderer gets 100 ms to act on it before the new item is
        // opened.
        if (stopped)
            dispatchMainAfter(std::chrono::milliseconds(100), cast);
        else
            dispatchMainAsync(cast);
        return;
    }
    // Music without a renderer plays in the panel, not in a player screen. A downloaded copy is
    // preferred: "Music/a.mp3" is taken below the documents folder, while a leading slash here
    // means an absolute path, unlike in "media_url".
    if (type == MediaType::Music) {
        std::string downloaded = TextOf(last.get("file_downloaded"));
        std::string url = mediaUrl;
        if (!downloaded.empty())
            url = FileURL::fileURLWithPath(downloaded.front() == '/' ? downloaded
                                                                      : LVDataCenter::docPath() + "/" + downloaded);
        panel->playMusic(url);
        panel->maximize(true);
        return;
    }
    playMedia(last, type);
}

// One button with two roles: while an item is stored, a tap only forgets it and returns. Sharing
// or the thanks come with a later tap, when nothing is stored.
void LVMainViewController::onClearHistory() {
    UserDefaults& defaults = UserDefaults::standard();
    if (!defaults.objectForKey(kLastPlayedMedia).isNull()) {
        defaults.removeObjectForKey(kLastPlayedMedia);
        defaults.synchronize();
        // The row's button turns into the heart.
        if (mainCollectionView_) mainCollectionView_->reloadSections({1});
        return;
    }
    if (defaults.boolForKey(SettingsKey::AppRated))
        onShare(nullptr);
    else
        showThanksForReview();
}
