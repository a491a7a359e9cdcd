// The server browser's folders: loading a listing, opening a folder, the
// navigation menu, and the favourite folders with their file.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVBrowserBookmarksViewController.h"
#include "cast/screens/LVBrowserViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/net/ImageCache.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/ToastMessage.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/ImageEffects.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"

using namespace lv;

namespace {

constexpr const char* kLogTag = "BrowserView";

// A path element or entry field that is a string.
bool IsString(const Dictionary& d, const char* key) {
    const Value* v = d.find(key);
    return v && v->isString();
}

// Whether `v` is a FavoriteFolderEntry: {"ID": string, "Stack": [{"ID", "Name"}...]}.
bool IsFavoriteEntry(const Value& v) {
    if (!v.isDictionary()) return false;
    const Dictionary& d = v.asDictionary();
    const Value* stack = d.find("Stack");
    if (!IsString(d, "ID") || !stack || !stack->isArray()) return false;
    for (const Value& element : stack->asArray())
        if (!element.isDictionary() || !IsString(element.asDictionary(), "ID") ||
            !IsString(element.asDictionary(), "Name"))
            return false;
    return true;
}

// Keeps an unreadable favourites file for a person to look at.
void MoveAside(const std::string& path, const std::string& why) {
    std::string aside = path + ".damaged";
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    // The strings built inside the call are temporaries that live until the whole statement ends,
    // so their c_str() pointers stay valid while the line is logged. Moving them into an inner
    // scope would break that.
    Log::warning(kLogTag, "favourites file %s cannot be read (%s); %s, starting with no favourites", path.c_str(),
                why.c_str(), ec ? ("left in place: " + ec.message()).c_str() : ("kept as " + aside).c_str());
}

} // namespace

// With 250 children announced and 100 received the answer is false, however short the page was.
// With 0 announced, only a page of fewer than kShortPage items counts as the last.
bool LVBrowserViewController::GotAllMedia(std::int64_t received, std::int64_t estimated) {
    // The announced child count, when there is one, overrides the short page.
    if (estimated >= 1) return received >= estimated;
    return received < kShortPage;
}

// Maps a table row to its item through the ordered keys. Gives null for a missing listing, a
// negative row or one past the end, so callers need no range check of their own. The pointer leads
// into mediaCollection_ and must not be kept across a reload.
const Value* LVBrowserViewController::itemAt(long row) const {
    if (!mediaCollection_ || row < 0) return nullptr;
    const auto& keys = mediaCollection_->allKeysOrdered();
    if (static_cast<std::size_t>(row) >= keys.size()) return nullptr;
    return mediaCollection_->objectForKey(keys[static_cast<std::size_t>(row)]);
}

// Asks the control point for a page and hands the answer to `then`. No folder is passed: what gets
// listed depends on the "cd" commands sent to the control point before.
void LVBrowserViewController::browse(std::int64_t start, std::int64_t count,
                                     void (LVBrowserViewController::*then)(std::optional<BrowseCollection>)) {
    // Each call takes a new number, which makes the answers to all earlier calls stale. It is
    // raised before the control point is checked, so an old answer is dropped even if this call
    // never reaches the network.
    const std::uint64_t request = ++browseRequest_;
    PLT_MediaCtrlPoint* cp = ctrlPoint();
    // Without a control point `then` runs at once, before browse returns. A count of 0, which
    // loadMediaCollection passes for the root, gives an empty listing; any other count gives
    // nullopt, meaning a failed load.
    if (!cp) {
        (this->*then)(count == 0 ? std::optional<BrowseCollection>(BrowseCollection()) : std::nullopt);
        return;
    }
    // The request holds the screen weakly, so a slow answer doesn't keep a closed browser alive.
    // Once locked, `keep` holds it until the handler has returned.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    cp->getMediaCollectionFromAsync(start, count, [weak, request, then](std::optional<BrowseCollection> answer) {
        auto keep = weak.lock();
        auto* self = dynamic_cast<LVBrowserViewController*>(keep.get());
        if (!self || self->browseRequest_ != request) return;
        (self->*then)(std::move(answer));
    });
}

void LVBrowserViewController::loadMediaCollection() {
    // The selection is a row of the old listing and would point at some other item in the new one.
    selectedFileIndex_ = -1;
    // Read before the spinner is started further down; after that, every load would look like a
    // pull by the user.
    bool pulled = refreshControl_ && refreshControl_->isRefreshing();
    // Another server's root is not left on show (nor tappable) while the new
    // one loads; a pulled listing stays until its answer.
    if (isRootDir() && !pulled) {
        mediaCollection_.reset();
        if (tableView_) tableView_->reloadData();
    }
    // The flags and the spinner are set before browse, because browse can answer synchronously.
    // Set afterwards, they would overwrite what onMediaCollectionLoaded has just cleared and the
    // screen would stay in its loading state.
    loadingList_ = true;
    loadingMore_ = false;
    if (refreshControl_ && !refreshControl_->isRefreshing()) refreshControl_->beginRefreshing();
    browse(0, isRootDir() ? 0 : kPageSize, &LVBrowserViewController::onMediaCollectionLoaded);
}

// Takes the first page, or nullopt for a failed load, which also discards the listing shown until
// now.
void LVBrowserViewController::onMediaCollectionLoaded(std::optional<BrowseCollection> listing) {
    loadingList_ = false;
    mediaCollection_ = std::move(listing);
    // The root is loaded in one go and has no further pages, so gotAllMedia_ is left alone there.
    // A failed folder load counts as 0 received: with 40 children announced the folder is still
    // incomplete, with none announced it is taken as complete.
    if (!isRootDir()) {
        std::int64_t received = mediaCollection_ ? static_cast<std::int64_t>(mediaCollection_->count()) : 0;
        gotAllMedia_ = GotAllMedia(received, estimatedMediaCount);
    }
    if (refreshControl_ && refreshControl_->isRefreshing()) refreshControl_->endRefreshing();
    if (tableView_) tableView_->reloadData();
    // The label is hidden only for a listing with entries, so a failed load and an empty folder
    // both show it.
    if (lblEmpty_) lblEmpty_->setHidden(mediaCollection_ && !mediaCollection_->empty());
}

void LVBrowserViewController::onRefresh() { loadMediaCollection(); }

void LVBrowserViewController::folderPressed(const Dictionary& item) {
    const Value* id = item.find("ID");
    if (!id || !id->isString()) return;
    // The control point has to enter the folder before the new browser loads, since browse names
    // no folder itself.
    if (PLT_MediaCtrlPoint* cp = ctrlPoint()) cp->HandleCmd_cd("cd " + id->asString());
    std::shared_ptr<LVBrowserViewController> next = instantiate();
    if (!next) return;
    next->serverName = serverName;
    next->dirID = id->asString();
    next->dirTitle = item["Title"].asString();
    // A missing or non-numeric count becomes 0, which makes GotAllMedia judge by the page size
    // instead.
    const Value* count = item.find("ChildrenCount");
    next->estimatedMediaCount = count && count->isNumber() ? count->asInteger() : 0;
    if (UINavigationController* nav = navigationController()) nav->pushViewController(next, true);
    setAutoPlay(false);
}

// Builds the menu from the navigation stack, nearest folder first. For the stack A, B, this one,
// the list grows as [A], then [B, A], then [section(B, A)], and ends as [this, section(B, A)].
std::shared_ptr<UIMenu> LVBrowserViewController::navMenu() {
    std::vector<std::shared_ptr<UIMenuElement>> actions;
    UINavigationController* nav = navigationController();
    if (!nav) return UIMenu::menuWithChildren({});
    std::weak_ptr<UIViewController> self = weak_from_this();
    const std::optional<Dictionary>& server = LVMediaManager::shareInstance().currentServer();
    for (const auto& screen : nav->viewControllers()) {
        auto* browser = dynamic_cast<LVBrowserViewController*>(screen.get());
        std::string title = browser ? browser->dirTitle : screen->title();
        // Both screens are held weakly, so an open menu doesn't keep a popped folder alive;
        // choosing such a row does nothing.
        std::weak_ptr<UIViewController> target = screen;
        auto action = UIAction::actionWithTitle(title, UIImage::systemImageNamed("folder"), "", [self, target](UIAction&) {
            auto me = self.lock();
            auto there = target.lock();
            if (!me || !there || me == there) return;
            if (UINavigationController* n = me->navigationController()) n->popToViewController(there.get(), false);
        });
        // At this point `actions` holds exactly the screens below this one, so wrapping must come
        // before this folder's own row is inserted.
        if (screen.get() == this) {
            // The ancestors form a section of their own; this folder leads, disabled.
            auto section = UIMenu::menuWithTitle("", {}, UIMenuOptionsDisplayInline, actions);
            actions = {section};
            action->attributes |= UIMenuElementAttributesDisabled;
        } else if (browser && browser->isRootDir() && server) {
            const std::string& icon = server->stringForKey("icon");
            if (!icon.empty()) {
                // Only the disk cache is asked, so building the menu starts no download; without a
                // cached icon the folder symbol stays.
                UIImage cached = ImageCache::sharedImageCache().imageFromDiskCacheForKey(icon);
                // At the size of the other rows' folder symbol, not its own.
                CGSize row = action->image.size();
                double side = std::max(row.width, row.height);
                if (cached && side > 0) action->image = ImageEffects::thumbnailImageKeepAspect(cached, side);
            }
        }
        actions.insert(actions.begin(), action);
    }
    return UIMenu::menuWithTitle("", {}, 0, actions);
}

// ---- Favourites ----

std::map<std::string, LVBrowserViewController::FavoriteList>& LVBrowserViewController::favoriteFolders() {
    // One map serves all browsers of the process, keyed by server name. The lists are shared
    // pointers, so a change made through one holder is seen by the others and is what
    // saveFavoriteFolders writes.
    static std::map<std::string, FavoriteList> folders;
    return folders;
}

std::string LVBrowserViewController::favoriteFoldersPath() {
    return LVDataCenter::settingsPath() + "/" + kFavoritesFileName;
}

// Replaces the map in memory with the file's contents. A missing file simply means no favourites,
// while one that can't be read or isn't a dictionary is moved aside. Damage further in costs only
// the server or entry concerned.
void LVBrowserViewController::loadFavoriteFolders() {
    auto& folders = favoriteFolders();
    // Cleared first, so every early return leaves an empty map and not the favourites of an
    // earlier load.
    folders.clear();
    std::string path = favoriteFoldersPath();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    std::string error;
    std::optional<Value> plist = PropertyList::readFile(path, &error);
    if (!plist || !plist->isDictionary()) {
        MoveAside(path, plist ? "not a dictionary" : error);
        return;
    }
    // Counts servers whose value is no array as well as single entries, both malformed and
    // repeated.
    std::size_t skipped = 0;
    for (const auto& [server, list] : plist->asDictionary()) {
        if (!list.isArray()) {
            ++skipped;
            continue;
        }
        auto entries = std::make_shared<Array>();
        for (const Value& entry : list.asArray()) {
            // The first entry with an ID wins: the IDs 5, 7, 5 give 5 and 7, with one skipped. The
            // format is checked before the ID is read, and everything in `entries` has already
            // passed that check.
            bool duplicate = false;
            if (IsFavoriteEntry(entry))
                for (const Value& kept : *entries)
                    duplicate = duplicate || kept["ID"].asString() == entry["ID"].asString();
            if (IsFavoriteEntry(entry) && !duplicate) entries->push_back(entry);
            else ++skipped;
        }
        folders[server] = entries;
    }
    if (skipped) Log::warning(kLogTag, "skipped %zu favourites of %s that are not of the format", skipped, path.c_str());
}

// Writes the favourites of all servers each time, not just those of the changed one. A server
// without a list is written with an empty array, which loadFavoriteFolders accepts.
bool LVBrowserViewController::saveFavoriteFolders() {
    Dictionary root;
    for (const auto& [server, list] : favoriteFolders()) root.set(server, Value(list ? *list : Array{}));
    std::string path = favoriteFoldersPath();
    std::error_code ec;
    // The error code is not looked at, because the result of the write decides whether saving
    // worked.
    std::filesystem::create_directories(LVDataCenter::settingsPath(), ec);
    std::string error;
    if (PropertyList::writeFile(path, Value(root), &error)) return true;
    Log::warning(kLogTag, "favourites not written to %s: %s", path.c_str(), error.c_str());
    return false;
}

// Joins the folder names for display, leaving out empty ones and not doubling a slash that a name
// already ends with. "Videos", "", "Trips/" and "2020" give "Videos/Trips/2020".
std::string LVBrowserViewController::favoriteEntryPath(const Value& entry) {
    std::string text;
    for (const Value& element : entry["Stack"].asArray()) {
        const std::string& name = element["Name"].asString();
        if (name.empty()) continue;
        if (!text.empty() && text.back() != '/') text += '/';
        text += name;
    }
    return text;
}

void LVBrowserViewController::onBtnFav(UIResponder*) {
    if (!serverName) return;
    // A reference to the slot in the map, so filling in a missing list here stores it for the
    // server as well.
    FavoriteList& list = favoriteFolders()[*serverName];
    if (!list) list = std::make_shared<Array>();
    auto popupContent = std::make_shared<LVBrowserBookmarksViewController>(UITableViewStyle::Plain);
    popupContent->setTitle(NSLocalizedString("WEB_BOOKMARKS"));
    popupContent->selectionItems = list;
    // The handlers capture a bare `this`, so each checks this token before touching the browser.
    // Any member access placed ahead of that check could reach a destroyed object.
    std::weak_ptr<bool> alive = alive_;
    // Copies the shared pointer and not the array, so the handlers see the entries as the popup
    // has left them, and the array outlives a reload of the map.
    FavoriteList entries = list;
    popupContent->didSelectHandler = [this, alive, entries](long row) {
        // The row is checked against the current size, since entries may have been removed while
        // the popup was open.
        if (alive.expired() || row < 0 || static_cast<std::size_t>(row) >= entries->size()) return;
        openFavoriteEntry((*entries)[static_cast<std::size_t>(row)]);
    };
    // Saves after each change in the popup, and takes the left bar button away once the last
    // favourite of this server is gone.
    popupContent->didUpdateHandler = [this, alive, entries] {
        if (alive.expired()) return;
        saveFavoriteFolders();
        if (entries->empty()) navigationItem()->setLeftBarButtonItem(nullptr);
    };
    auto popup = std::make_shared<PopupController>(popupContent, PopupStyle::BottomSheet);
    popup->backgroundTapTarget = popupContent.get();
    // Called only for its effect: the view should exist before the content sizes are read from the
    // controller.
    popupContent->view();
    popup->contentSizeInPortrait = popupContent->contentSizeInPopup;
    popup->contentSizeInLandscape = popupContent->landscapeContentSizeInPopup;
    popup->presentInViewController(*this, true);
    popup->view().setBackgroundColor(popupContent->view().backgroundColor());
}

// Replays the saved path from where the control point stands, with one "cd" and one browser for
// each element, so that both stacks grow in step.
void LVBrowserViewController::openFavoriteEntry(const Value& entry) {
    UINavigationController* nav = navigationController();
    if (!nav || !entry.isDictionary()) return;
    // The browsers go on in one change of the stack, so that only the leaf
    // comes on screen and loads; the ones below load when the user goes back
    // to them (the control point's stack is popped back to their folder then).
    std::vector<UIViewControllerRef> stack = nav->viewControllers();
    std::size_t before = stack.size();
    for (const Value& element : entry["Stack"].asArray()) {
        const std::string& id = element["ID"].asString();
        if (PLT_MediaCtrlPoint* cp = ctrlPoint()) cp->HandleCmd_cd("cd " + id);
        std::shared_ptr<LVBrowserViewController> next = instantiate();
        // Stops at the first browser that can't be made; those prepared before it are still shown.
        if (!next) break;
        next->serverName = serverName;
        next->dirID = id;
        next->dirTitle = element["Name"].asString();
        stack.push_back(next);
    }
    // An empty Stack adds nothing, and then the navigation stack is not touched.
    if (stack.size() > before) nav->setViewControllers(stack, false);
}

// Adds a folder to the current server's favourites with the path leading to it, in the form that
// IsFavoriteEntry accepts and openFavoriteEntry replays. A folder whose ID is already listed is
// left as it is, without saving or a toast.
void LVBrowserViewController::favoriteActionForMediaItem(const Dictionary& item) {
    if (!serverName || !item["ID"].isString()) return;
    FavoriteList& list = favoriteFolders()[*serverName];
    if (!list) list = std::make_shared<Array>();
    const std::string& id = item["ID"].asString();
    for (const Value& entry : *list)
        if (entry["ID"].asString() == id) return;

    Array stack;
    if (UINavigationController* nav = navigationController()) {
        auto screens = nav->viewControllers();
        // Starts at 1 to leave out the bottom screen, because openFavoriteEntry appends the path
        // to a stack that already has it. With browsers 1 and 7 above it and folder 9 chosen, the
        // Stack becomes 1, 7, 9 and the entry's ID is 9.
        for (std::size_t i = 1; i < screens.size(); ++i)
            if (auto* browser = dynamic_cast<LVBrowserViewController*>(screens[i].get()))
                stack.push_back(Value(Dictionary{{"ID", Value(browser->dirID.value_or(""))},
                                                 {"Name", Value(browser->dirTitle)}}));
    }
    stack.push_back(Value(Dictionary{{"ID", Value(id)}, {"Name", Value(item["Title"].asString())}}));
    list->push_back(Value(Dictionary{{"ID", Value(id)}, {"Stack", Value(stack)}}));
    saveFavoriteFolders();
    ToastMessage::show(NSLocalizedString("Saved!"), view(), ToastPosition::Top, 1.0);
    LVHelper::mediumVibrate();
}
