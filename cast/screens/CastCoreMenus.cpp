// The cast mixin's menus: renderers (with this device's own entry) and media
// servers, their items' actions, the no-renderer alert, and the device icons
// from the image downloader's cache.
#include <chrono>
#include <thread>

#include "cast/LVMediaManager.h"
#include "cast/PLT_MicroMediaControllerObjc.h"
#include "cast/screens/CastCore.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ImageCache.h"
#include "platform/net/ImageDownloader.h"
#include "platform/net/URL.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIViewController.h"
#include "shell/FAKIconFont.h"
#include "shell/ImageEffects.h"
#include "shell/LVUIStyle.h"
#include "shell/SettingsKeys.h"
#include "shell/UIViewControllerLV.h"

namespace {

constexpr const char* kTag = "Cast";
constexpr const char* kMonitorGlyph = "lmv-cast-outline";
constexpr const char* kFolderGlyph = "lmv-folder-alt";
constexpr const char* kPadGlyph = "ios-tablet-portrait";
constexpr const char* kPhoneGlyph = "ios-phone-portrait";

// The system's secondary and tertiary background colours in the dark style.
constexpr lv::UIColor kDarkSecondaryBackground = lv::UIColor::colorWithRGBA(28 / 255.0, 28 / 255.0, 30 / 255.0, 1);
constexpr lv::UIColor kDarkTertiaryBackground = lv::UIColor::colorWithRGBA(44 / 255.0, 44 / 255.0, 46 / 255.0, 1);

// Chooses the icon size, row height and device glyph below.
bool IsPad() { return lv::UIDevice::currentDevice().userInterfaceIdiom() == lv::UIUserInterfaceIdiom::Pad; }

// Events go out under the fixed category "Actions". With no default tracker the event is dropped
// silently, so callers need no check of their own.
void SendEvent(const std::string& action, const std::string& label) {
    if (auto tracker = lv::Analytics::sharedInstance().defaultTracker()) tracker->sendEvent("Actions", action, label);
}

// Draws the named glyph in one fixed colour on a square of iconSize(), the size itemIcon also
// gives its thumbnails, so rows with and without a device icon line up.
lv::UIImage Glyph(const std::string& name, lv::UIColor color) {
    double side = CastCore::iconSize();
    lv::FAKIcon icon = lv::FAKIconFont::iconWithIdentifier(name, side);
    icon.foregroundColor = color;
    return icon.imageWithSize({side, side});
}

// The host a device's description came from (its URL base, which the
// control point keeps on that host), or none when the device is not listed.
std::string DeviceHost(const lv::Dictionary& entry, bool server) {
    // Renderer entries carry their host themselves. Server entries are looked up by uuid among the
    // control point's devices instead.
    if (!server) return entry.stringForKey("host");
    PLT_MediaCtrlPoint* cp = LVMediaManager::shareInstance().getMediaCtrlPoint();
    PLT_MicroMediaControllerObjc* controller = cp ? cp->getController() : nullptr;
    if (!controller) return {};
    const std::string& uuid = entry.stringForKey("uuid");
    // The lock is held for the whole walk over the map. The host is copied into the returned
    // string before the lock is released, so nothing from the map is used afterwards.
    NPT_Lock<PLT_DeviceMap>& map = controller->GetMediaServersMap();
    NPT_AutoLock lock(map);
    for (const auto& device : map) {
        const PLT_DeviceDataReference& d = device.GetValue();
        // Null references in the map are skipped, and the uuid must match exactly, case included.
        if (!d.IsNull() && uuid == d->GetUUID().GetChars()) return d->GetURLBase().GetHost().GetChars();
    }
    // An empty host makes iconFetchAllowed refuse, so an unlisted server keeps its glyph.
    return {};
}

} // namespace

// Shrinks the rows when the full column would not fit in the screen height less 64. On a screen
// 568 high, 10 rows of 48 need 480, which is within 504, so they stay at 48. 12 rows need 576, so
// each becomes (568 - 100) / 12 = 39. A count of zero returns early, before the division.
double CastCore::menuItemHeight(double screenHeight, std::size_t count, double itemHeight) {
    if (count == 0) return itemHeight;
    const double n = static_cast<double>(count);
    return screenHeight - 64 < itemHeight * n ? (screenHeight - 100) / n : itemHeight;
}

// Decides whether an icon may be downloaded: the URL must parse, be http or https, and name the
// same host as the device. An empty URL or an unknown device host is a refusal, so a failed host
// lookup never opens the way for a fetch.
bool CastCore::iconFetchAllowed(const std::string& iconURL, const std::string& deviceHost) {
    if (iconURL.empty() || deviceHost.empty()) return false;
    std::optional<lv::URL> url = lv::URL::withString(iconURL);
    if (!url) return false;
    std::string scheme = url->scheme();
    if (scheme != "http" && scheme != "https") return false;
    std::string host = url->host();
    auto lower = [](std::string s) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which a plain char can hold for non-ASCII bytes.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // Host names do not depend on case, so "TV" and "tv" count as the same host.
    return lower(host) == lower(deviceHost);
}

// Marks the current device: it tints the icon and colours the title of the selected row.
lv::UIColor CastCore::highlightColor() { return lv::UIColor::colorWithRGBA(0, 116 / 255.0, 188 / 255.0, 1); }

double CastCore::iconSize() { return IsPad() ? 24 : 22; }

// Sets the whole look of a cast menu, itemHeight included. The menu builders therefore call it
// first and fit the row height to the screen afterwards; the other way round the fitted height
// would be overwritten.
void CastCore::setCastMenuStyle(DropDownMenu& menu) {
    menu.itemHeight = IsPad() ? 54 : 48;
    // Light: near-white rows; dark: the system's secondary and tertiary backgrounds.
    menu.backgroundColor = lv::UIColor::dynamic(lv::UIColor::colorWithWhite(0.99, 1),
                                                kDarkSecondaryBackground);
    menu.highlightedBackgroundColor = lv::UIColor::dynamic(lv::UIColor::colorWithWhite(0.9, 1),
                                                           kDarkTertiaryBackground);
    menu.separatorColor = lv::UIColor::dynamic(lv::UIColor::colorWithWhite(0.8, 1),
                                               kDarkTertiaryBackground);
    menu.textColor = lv::LVUIStyle::color("Color.TableCellText");
    menu.highlightedTextColor = lv::LVUIStyle::color("Color.MainApp");
    menu.borderWidth = 0;
    menu.separatorHeight = 0.5;
    menu.textAlignment = 0;
    // The title starts one row height from the left, just past the square that holds the icon. The
    // value is taken here, so itemHeight must already be set, and a later shrinking of the rows
    // leaves the titles where they are: with rows cut from 48 to 39 they still start at 48.
    menu.textOffset = {menu.itemHeight, 0};
    menu.font = lv::LVUIStyle::fontOfSize(lv::UIFont::systemFontSize());
    menu.shadowRadius = 5;
    menu.shadowOpacity = 0.6;
    menu.shadowOffset = {1, 1};
    // With no colour here, a row's separator keeps its normal colour while the row is pressed.
    menu.highlightedSeparatorColor.reset();
    menu.highlightedTextShadow = false;
    menu.backdropColor = lv::UIColor::blackColor();
    menu.backdropAlpha = 0.6;
}

// Returns the device's own icon when the downloader's disk cache has it, otherwise the fallback
// glyph at once, starting a download if the URL is allowed. The menu never waits for the network.
// The server flag only tells DeviceHost where to find the host.
lv::UIImage CastCore::itemIcon(const lv::Dictionary& entry, bool selected, const std::string& fallbackGlyph,
                               bool server) {
    // The view is asked for its traits only once it is loaded. Before that the light style is
    // assumed.
    const bool dark = screen().isViewLoaded() && screen().view().traitCollection().isDark();
    const std::string& iconURL = entry.stringForKey("icon");
    if (!iconURL.empty()) {
        lv::ImageDownloader& downloader = lv::ImageDownloader::sharedDownloader();
        lv::ImageCache& cache = downloader.imageCache();
        lv::UIImage cached = cache.diskImageDataExistsWithKey(iconURL) ? cache.imageFromDiskCacheForKey(iconURL)
                                                                        : lv::UIImage();
        if (cached) {
            // The cached picture can have any size, so it is cut down to the glyph's size. The
            // selected device's thumbnail is then blended with the highlight colour, to match the
            // tinted glyph a selected device without an icon gets.
            lv::UIImage thumb = lv::ImageEffects::thumbnailImage(cached, static_cast<long>(iconSize()));
            return selected ? lv::LVUIStyle::blendImage(thumb, highlightColor(), 3) : thumb;
        }
        // Fetched for the next menu: only over http(s) from the device's own
        // host, within the downloader's time-out and size cap, which keeps it
        // in the cache's memory and disk.
        if (iconFetchAllowed(iconURL, DeviceHost(entry, server))) {
            // The callback holds only a copy of the URL, not the screen or the menu, so it may run
            // after both are gone. It does not touch the row on show; it just logs a failure.
            downloader.loadImageWithURL(iconURL, [iconURL](const lv::UIImage& image, const std::optional<lv::Error>&) {
                if (!image) lv::Log::info(kTag, "no icon from %s", iconURL.c_str());
            });
        } else {
            lv::Log::info(kTag, "icon %s is not on its device's host; the glyph stays", iconURL.c_str());
        }
    }
    // The glyph is drawn as an image in a single colour, so a colour that depends on the style has
    // to be resolved to light or dark here.
    lv::UIColor color = selected ? highlightColor() : lv::LVUIStyle::color("Color.TableCellText").resolved(dark);
    return Glyph(fallbackGlyph, color);
}

// Builds the renderer menu without showing it, and returns null when no renderer is known. That
// test comes before this device's entry is added, so the local entry alone never makes a menu.
std::shared_ptr<DropDownMenu> CastCore::getRendererMenuWithCompletionHandler(SelectHandler handler,
                                                                             bool withLocalRenderer) {
    LVMediaManager& manager = LVMediaManager::shareInstance();
    lv::Array list = manager.getMediaRenderList();
    if (list.empty()) return nullptr;
    // This device goes last, and the loop below recognises it by that position. Its empty host
    // leaves the title as the bare name, and its empty icon is never looked up because the local
    // row draws its own glyph.
    if (withLocalRenderer)
        list.push_back(lv::Value(lv::Dictionary{{"name", lv::Value(lv::UIDevice::currentDevice().name())},
                                                {"icon", lv::Value(std::string())},
                                                {"host", lv::Value(std::string())}}));
    const bool dark = screen().isViewLoaded() && screen().view().traitCollection().isDark();
    const std::optional<lv::Dictionary>& current = manager.currentRenderer();
    const bool hasRenderer = manager.hasMediaRenderer();
    // An item's action runs after the menu has closed, when the screen may be gone, so it must not
    // hold a plain pointer to it.
    std::weak_ptr<lv::UIViewController> weak = screen().weak_from_this();

    std::vector<DropDownMenuItemRef> items;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const lv::Dictionary& entry = list[i].asDictionary();
        // With two renderers and this device the list has three entries: the renderers get tags 0
        // and 1, and the entry at index 2 is local and gets tag -1.
        const bool local = withLocalRenderer && i + 1 == list.size();
        // The current renderer is matched by uuid, as its position can change between menus. Both
        // sides must have a uuid, or two entries lacking one would compare as equal.
        const bool selected = !local && hasRenderer && current && current->contains("uuid") &&
                              entry.contains("uuid") && current->stringForKey("uuid") == entry.stringForKey("uuid");
        const std::string& name = entry.stringForKey("name");
        const std::string& host = entry.stringForKey("host");
        std::string title = host.empty() ? name : name + " - " + host;
        lv::UIImage image;
        std::optional<lv::UIColor> textColor;
        if (local) {
            // Index -1 in the manager stands for this device, the same value the local row's tag
            // passes to setMediaRenderer.
            const bool chosen = manager.currentRendererIndex() == -1;
            lv::UIColor color = chosen ? highlightColor() : lv::LVUIStyle::color("Color.TableCellText").resolved(dark);
            image = Glyph(IsPad() ? kPadGlyph : kPhoneGlyph, color);
            if (chosen) textColor = highlightColor();
        } else {
            image = itemIcon(entry, selected, kMonitorGlyph, false);
            if (selected) textColor = highlightColor();
        }
        const std::int64_t tag = local ? -1 : static_cast<std::int64_t>(i);
        // The action works on the list captured when the menu was built, so the tag still finds
        // the name the user saw. It stops playback if needed, changes the renderer, then tells the
        // caller.
        auto item = std::make_shared<DropDownMenuItem>(title, image, [weak, list, handler](DropDownMenuItem& chosen) {
            auto owner = weak.lock();
            // CastCore is a mixin beside the view controller, so the cast goes sideways and needs
            // dynamic_cast. It also gives null for a screen that is gone, and then neither the
            // renderer changes nor the handler runs.
            auto* self = dynamic_cast<CastCore*>(owner.get());
            if (!self) return;
            self->showMediaRendererMenu = false;
            LVMediaManager& m = LVMediaManager::shareInstance();
            // The stop has to come before setMediaRenderer, while the old renderer is still the
            // current one. The pause after it blocks the calling thread for a tenth of a second.
            if (lv::UserDefaults::standard().boolForKey(lv::SettingsKey::StopOnQuit)) {
                m.stopMedia();
                // Lets the Stop leave before the renderer changes.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // Moving to this device stops the renderer whatever the setting says, and sends no
            // analytics event.
            if (chosen.tag == -1) {
                m.stopMedia();
            } else if (chosen.tag >= 0 && static_cast<std::size_t>(chosen.tag) < list.size()) {
                SendEvent("MediaView - selectRenderer",
                          list[static_cast<std::size_t>(chosen.tag)].asDictionary().stringForKey("name"));
            }
            m.setMediaRenderer(chosen.tag);
            // The handler is told half a second after the change, with -1 for this device. The tag
            // is copied out first because chosen is only a reference and the item may be gone by
            // then.
            if (handler) {
                std::int64_t tag = chosen.tag;
                lv::dispatchMainAfter(lv::seconds(0.5), [handler, tag] { handler(tag); });
            }
        });
        // The action reads the tag from the item when it is tapped, so setting it after
        // construction is enough.
        item->tag = tag;
        item->textColor = textColor;
        items.push_back(std::move(item));
    }
    auto menu = std::make_shared<DropDownMenu>(std::move(items));
    setCastMenuStyle(*menu);
    // Fits the rows to the screen, starting from the height setCastMenuStyle has just set. The
    // count includes this device's row.
    menu->itemHeight = menuItemHeight(lv::UIScreen::mainScreen().bounds().size.height, menu->items.size(),
                                      menu->itemHeight);
    return menu;
}

// The server counterpart of the renderer menu: no entry for this device, and null when no server
// is known.
std::shared_ptr<DropDownMenu> CastCore::getServerMenuWithCompletionHandler(SelectHandler handler) {
    LVMediaManager& manager = LVMediaManager::shareInstance();
    lv::Array list = manager.getMediaServerList();
    if (list.empty()) return nullptr;
    const std::optional<lv::Dictionary>& current = manager.currentServer();

    std::vector<DropDownMenuItemRef> items;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const lv::Dictionary& entry = list[i].asDictionary();
        const bool selected = current && current->contains("uuid") && entry.contains("uuid") &&
                              current->stringForKey("uuid") == entry.stringForKey("uuid");
        // The true flag makes the icon check look up the host through the control point by uuid.
        lv::UIImage image = itemIcon(entry, selected, kFolderGlyph, true);
        auto item = std::make_shared<DropDownMenuItem>(entry.stringForKey("name"), image, [handler](DropDownMenuItem& chosen) {
            // A handler takes over the choice entirely: the manager's server is set here only when
            // there is none. The renderer menu differs, as it sets the renderer in both cases.
            if (handler) {
                std::int64_t tag = chosen.tag;
                lv::dispatchMainAfter(lv::seconds(0.5), [handler, tag] { handler(tag); });
            } else {
                LVMediaManager::shareInstance().setMediaServer(chosen.tag);
            }
            SendEvent("MediaView - selectServer", chosen.title);
        });
        item->tag = static_cast<std::int64_t>(i);
        if (selected) item->textColor = highlightColor();
        items.push_back(std::move(item));
    }
    auto menu = std::make_shared<DropDownMenu>(std::move(items));
    setCastMenuStyle(*menu);
    menu->itemHeight = menuItemHeight(lv::UIScreen::mainScreen().bounds().size.height, menu->items.size(),
                                      menu->itemHeight);
    return menu;
}

// Shown in place of a renderer menu that would be empty.
void CastCore::showNoRendererAlert() {
    auto alert = std::make_shared<lv::AlertView>(lv::NSLocalizedString("MSG_NO_RENDERER"),
                                                 lv::NSLocalizedString("MSG_NO_RENDERER_HINT"));
    alert->addButton(lv::NSLocalizedString("OK"), nullptr, true);
    std::weak_ptr<lv::UIViewController> weak = screen().weak_from_this();
    // The alert can outlast the screen, so the button holds it weakly. It does nothing if the
    // screen is gone or is not a UIViewControllerLV.
    alert->addButton(lv::NSLocalizedString("Help"), [weak] {
        if (auto* help = dynamic_cast<lv::UIViewControllerLV*>(weak.lock().get())) help->showHelp();
    });
    alert->transitionStyle = lv::AlertViewTransition::Bounce;
    alert->show();
}

// Returns true when a menu is up, false when there was no renderer and the alert was shown
// instead.
bool CastCore::SelectRendererWithCompletionHandler(SelectHandler handler, bool withLocalRenderer,
                                                   MenuBlock menuWillAppear, MenuBlock menuDidDisappear) {
    // A menu counts as open until its closing animation ends. A request made before then is
    // answered with true, but its handler and blocks are dropped.
    if (castMenu && castMenu->isOpen()) return true;
    castMenu = getRendererMenuWithCompletionHandler(std::move(handler), withLocalRenderer);
    if (!castMenu) {
        showNoRendererAlert();
        return false;
    }
    presentMenu(menuWillAppear, menuDidDisappear, true);
    return true;
}

bool CastCore::SelectServerWithCompletionHandler(SelectHandler handler, MenuBlock menuWillAppear,
                                                 MenuBlock menuDidDisappear) {
    if (castMenu && castMenu->isOpen()) return true;
    castMenu = getServerMenuWithCompletionHandler(std::move(handler));
    // Unlike the renderer case no alert is shown, so the caller has to tell the user that there is
    // no server.
    if (!castMenu) return false;
    presentMenu(menuWillAppear, menuDidDisappear, false);
    return true;
}

// Sets up what happens around the menu and shows it. With restoreBars and no blocks, the title
// becomes "Play on" and the tab bar hides until the menu closes. A caller's menuWillAppear
// replaces that change, and its menuDidDisappear replaces the restoring, so a caller passing the
// latter must put back the bars itself.
void CastCore::presentMenu(const MenuBlock& menuWillAppear, const MenuBlock& menuDidDisappear, bool restoreBars) {
    lv::UIViewController& vc = screen();
    std::shared_ptr<DropDownMenu> menu = castMenu;
    std::weak_ptr<DropDownMenu> weakMenu = menu;
    std::shared_ptr<lv::UINavigationItem> navItem = vc.navigationItem();
    // The title, title view and tab bar state are read before anything below, or a caller's block,
    // changes them; otherwise closing would restore the changed values.
    const std::string title = navItem->title;
    std::shared_ptr<lv::UIView> titleView = navItem->titleView;
    lv::UITabBarController* tabs = vc.tabBarController();
    // Remembered so that closing does not reveal a tab bar that was hidden all along.
    const bool tabBarVisible = tabs && !tabs->tabBar().isHidden();
    std::weak_ptr<lv::UIViewController> weak = vc.weak_from_this();

    if (menuDidDisappear || !restoreBars) {
        // The menu owns this handler, so a shared pointer to the menu inside it would be a cycle
        // that keeps the menu alive for good.
        menu->closeCompletionHandler = [weakMenu, menuDidDisappear] {
            if (auto m = weakMenu.lock(); m && menuDidDisappear) menuDidDisappear(*m);
        };
    } else {
        // Holds the screen weakly and looks up its bars again at closing time, since it may have
        // left its navigation or tab bar controller by then.
        menu->closeCompletionHandler = [weak, title, titleView, tabBarVisible] {
            auto owner = weak.lock();
            if (!owner) return;
            owner->navigationItem()->title = title;
            owner->navigationItem()->titleView = titleView;
            if (auto* nav = owner->navigationController()) nav->navigationBar().itemsChanged();
            if (tabBarVisible)
                if (auto* t = owner->tabBarController()) t->tabBar().setHidden(false);
        };
    }
    if (menuWillAppear) {
        menuWillAppear(*menu);
    } else if (restoreBars) {
        // The title view is taken away so that the title text can take its place.
        navItem->titleView.reset();
        navItem->title = lv::NSLocalizedString("Play on");
        if (auto* nav = vc.navigationController()) nav->navigationBar().itemsChanged();
        if (tabBarVisible) tabs->tabBar().setHidden(true);
    }
    if (auto* nav = vc.navigationController()) menu->showFromNavigationController(*nav);
    else lv::Log::warning(kTag, "%s has no navigation controller to drop its menu from", vc.className().c_str());
}
