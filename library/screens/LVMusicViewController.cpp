// The list screen's set-up, appearance, loading, empty label and the
// library-access alert.
#include "library/screens/LVMusicViewController.h"

#include "cast/screens/LVControlViewSupport.h"
#include "library/screens/MPMediaItemInfo.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/UILocalizedIndexedCollation.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITabBarController.h"
#include "shell/LVUIStyle.h"
#include "shell/UIStoryboardLumivo.h"

using namespace lv;

// The scene is found again under kMain and kSceneIdentifier, and the factory runs once per
// request, so two tabs made from it get two controllers with their own lists and caches.
void LVMusicViewController::registerScene() {
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, kSceneIdentifier,
                                [] { return std::make_shared<LVMusicViewController>(); });
}

LVMusicViewController::LVMusicViewController() = default;

LVMusicViewController::~LVMusicViewController() {
    // The observer block holds a bare this, so it has to be gone before the members are.
    NotificationCenter::defaultCenter().removeObserver(this);
    // The alert is shown apart from this screen's own view, so one still up is taken down here
    // rather than left behind with its screen gone.
    if (alert_) alert_->removeFromSuperview();
}

// library_ is a plain pointer and owns nothing: a library given through setMediaLibrary must
// outlive this screen.
MPMediaLibrary& LVMusicViewController::mediaLibrary() const {
    return library_ ? *library_ : MPMediaLibrary::defaultMediaLibrary();
}

// Gives a key, not a text. The caller passes it through NSLocalizedString, as viewDidLoad does.
// kGroupPlaylists has no case of its own and is answered by the default.
std::string LVMusicViewController::titleKeyForGroupType(long type) {
    switch (type) {
    case kGroupArtists: return "Artists";
    case kGroupSongs: return "All Music";
    case kGroupAlbums: return "Albums";
    default: return "Playlists";
    }
}

// ---- set-up and appearing ----

void LVMusicViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    if (UINavigationController* nav = navigationController()) nav->interactivePopGestureRecognizer().delegate = this;
    UITableView& table = tableView();
    table.setTableFooterView(std::make_shared<UIView>());
    table.sectionIndexColor = LVUIStyle::color("Color.MainApp");
    table.registerCell(kCellIdentifier, [](const std::string& identifier) {
        auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, identifier);
        LVUIStyle::initTableCellStyle(*cell);
        LVUIStyle::initTableCellImageView(*cell, true);
        return cell;
    });
    isTopLevel = true;
    // Until this line runs thumbnailCache is null. The artwork methods test for that and then make
    // their images without keeping them.
    thumbnailCache = std::make_unique<MemoryImageCache>(kThumbnailCacheName);
    // mainTitle must be filled before setTitle runs, because setTitle copies it to the tab item.
    // The group type is read here, so it has to be set before the view loads.
    mainTitle = NSLocalizedString(titleKeyForGroupType(groupType_));
    setTitle(mainTitle);
    // Posted on the main queue; the screen removes itself before it goes.
    NotificationCenter::defaultCenter().addObserver(this, kMPMediaLibraryDidChangeNotification,
                                                    [this](const Notification&) { libraryDidChange(); });
}

// Two titles are kept apart. The screen and the tab bar controller take the title given, while the
// tab item keeps mainTitle: opening a playlist called "Jazz" puts "Jazz" in the heading, and the
// tab still reads "Playlists".
void LVMusicViewController::setTitle(const std::string& title) {
    UIViewController::setTitle(title);
    if (UITabBarController* tabs = tabBarController()) tabs->setTitle(title);
    tabBarItem()->title = mainTitle;
}

void LVMusicViewController::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    if (UINavigationController* nav = navigationController()) nav->interactivePopGestureRecognizer().delegate = this;
    // The tab bar controller has one title for all its tabs, so the screen puts its own back each
    // time it appears.
    if (UITabBarController* tabs = tabBarController()) tabs->setTitle(title());
    // Nothing is loaded before the first appearance, so the HUD covers the wait until
    // viewDidAppear hides it or hands that duty to libraryDidChange.
    if (!itemsInGroup) hudShowWithTitle("");
}

void LVMusicViewController::viewDidAppear(bool animated) {
    UITableViewController::viewDidAppear(animated);
    // A playlist picked from the context menu counts for one visit to the player. Coming back here
    // forgets it, and getPlaylist answers nothing again.
    currentPlaylist.reset();
    // A list that has been loaded is kept as it is on later appearances. Its contents are then
    // renewed through libraryDidChange.
    if (itemsInGroup) {
        hudHide();
        return;
    }
    loadMediaItems();
    tableView().reloadData();
    // While the library is first read the HUD stays; its end reloads the list.
    if (libraryLoading()) return;
    hudHide();
    // loadMediaItems fills mediaItems for the songs tab alone, so on the first load the other tabs
    // reach checkAuthorization even with a full list. It returns at once when access is granted.
    if (!mediaItems || mediaItems->empty()) checkAuthorization();
}

void LVMusicViewController::libraryDidChange() {
    if (!itemsInGroup) return;  // not loaded yet: its first appearance reads the library
    // Reloading now would rebuild the top list beneath an opened collection. The flag makes
    // onBtnBack do it on the way up.
    if (!isTopLevel) {
        reloadAtTopLevel_ = true;
        return;
    }
    loadMediaItems();
    tableView().reloadData();
    // Ends the HUD that viewDidAppear left up while the library was first being read.
    hudHide();
}

void LVMusicViewController::viewWillDisappear(bool animated) {
    UITableViewController::viewWillDisappear(animated);
    // The recogniser holds its delegate unowned: it goes back to the
    // navigation controller before this screen can go away.
    if (UINavigationController* nav = navigationController())
        if (nav->interactivePopGestureRecognizer().delegate == this) nav->interactivePopGestureRecognizer().delegate = nav;
}

void LVMusicViewController::didReceiveMemoryWarning() {
    UITableViewController::didReceiveMemoryWarning();
    if (thumbnailCache) thumbnailCache->removeAllObjects();
}

// ---- loading ----

void LVMusicViewController::loadMediaItems() {
    MPMediaLibrary& library = mediaLibrary();
    // Setting an empty list already marks the screen as loaded, whatever the library holds. The
    // three title containers are cleared with it because they describe the same sections and must
    // not outlive them.
    itemsInGroup.emplace();
    sectionTitles.clear();
    sectionIndexTitles.clear();
    indexTitleSections.clear();

    if (groupType_ == kGroupPlaylists) {
        std::vector<MusicListRow> rows;
        // The playlist goes into both collection and playlist: the first makes isCollection() true
        // so that the row opens, the second serves the name and the context menu.
        for (const MPMediaPlaylist& p : MPMediaQuery::playlistsQuery(library).playlists())
            rows.push_back(MusicListRow{{}, p, p});
        // Read before the move below, which leaves rows without its contents.
        bool has = !rows.empty();
        // The section is added even when it has no rows, in step with numberOfSectionsInTableView,
        // which reports one section for this tab.
        itemsInGroup->push_back(std::move(rows));
        onContentChanged(has || libraryLoading());
        return;
    }

    auto collation = UILocalizedIndexedCollation::currentCollation();
    // One bucket for each section of the collation, so the number from sectionForString can be
    // used directly as an index. Inside a bucket the rows keep the order of the query.
    std::vector<std::vector<MusicListRow>> sections(collation->sectionTitles().size());
    std::size_t count = 0;
    if (groupType_ == kGroupSongs) {
        MPMediaQuery query = MPMediaQuery::songsQuery(library);
        for (const MPMediaItem& song : query.items()) {
            sections[std::size_t(collation->sectionForString(getTitle(song)))].push_back(MusicListRow{song, {}, {}});
            ++count;
        }
    } else {
        bool artists = groupType_ == kGroupArtists;
        MPMediaQuery query = artists ? MPMediaQuery::artistsQuery(library) : MPMediaQuery::albumsQuery(library);
        for (const MPMediaItemCollection& c : query.collections()) {
            long s = collation->sectionForString(artists ? getArtist(c) : getAlbumTitle(c));
            sections[std::size_t(s)].push_back(MusicListRow{{}, c, {}});
            ++count;
        }
    }
    // A library still being read counts as content, so the empty label does not show before the
    // first scan has ended.
    onContentChanged(count > 0 || libraryLoading());

    // Empty buckets are dropped, so a section's place in the table differs from its place in the
    // collation. With rows under collation sections 0 and 2 alone, section 2 becomes table section
    // 1, and its index title is mapped to 1.
    for (std::size_t s = 0; s < sections.size(); ++s) {
        if (sections[s].empty()) continue;
        // The size before the push_back below is the index the section is about to get, so this
        // line has to come first.
        indexTitleSections[collation->sectionIndexTitles()[s]] = long(itemsInGroup->size());
        sectionTitles.push_back(collation->sectionTitles()[s]);
        sectionIndexTitles.push_back(collation->sectionIndexTitles()[s]);
        itemsInGroup->push_back(std::move(sections[s]));
    }
    // The songs are laid end to end in section order. getMediaStart counts on exactly this order
    // when it turns a section and row into one position.
    if (groupType_ == kGroupSongs) {
        mediaItems.emplace();
        mediaItems->reserve(count);
        for (const auto& section : *itemsInGroup)
            for (const MusicListRow& row : section) mediaItems->push_back(row.song);
    }
}

// ---- empty list and access ----

void LVMusicViewController::onContentChanged(bool hasContent) {
    if (hasContent) {
        if (lblNoContent) lblNoContent->removeFromSuperview();
        lblNoContent.reset();
        return;
    }
    // The label is made once. Further calls for an empty list leave the one on show alone.
    if (lblNoContent) return;
    CGRect frame = view().frame();
    CGSize screen = UIScreen::mainScreen().bounds().size;
    // As large as the whole screen and starting 64 points above the top of the view's frame: for a
    // frame top of 0 it begins at -64.
    lblNoContent = UIView::make<UILabel>(CGRect{{frame.minX(), frame.minY() - 64}, screen});
    lblNoContent->setAccessibilityIdentifier("music.empty");
    lblNoContent->setText(NSLocalizedString("MSG_EMPTY_LIST"));
    lblNoContent->setTextAlignment(NSTextAlignment::Center);
    bool pad = UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad;
    lblNoContent->setFont(LVUIStyle::boldFontOfSize(pad ? 48 : 32));
    lblNoContent->setTextColor(UIColor::lightGrayColor());
    lblNoContent->setAlpha(0.6);
    view().addSubview(lblNoContent);
}

void LVMusicViewController::checkAuthorization() {
    if (mediaLibrary().authorization() == MPMediaLibraryAuthorizationStatus::Authorized) return;
    // The block runs later on the main queue and holds a bare this. alive_ dies with the screen,
    // so the weak pointer tells the block whether this can still be used.
    std::weak_ptr<bool> alive = alive_;
    dispatchMainAsync([this, alive] {
        // Two checks may be queued before either runs. The second then finds the alert showing and
        // adds no other.
        if (alive.expired() || (alert_ && alert_->isVisible())) return;
        std::string message = panel::Format(NSLocalizedString("ERR_MUSIC_ALLOW"), {Bundle::mainBundle().displayName()});
        alert_ = std::make_shared<AlertView>(NSLocalizedString("ERR_MUSIC_NOT_ALLOWED"), message);
        alert_->addButton(NSLocalizedString("Cancel"), {}, true);
        // There is no settings page to send the user to, and access to a
        // folder does not change with a restart: "OK" only closes the alert.
        alert_->addButton(NSLocalizedString("OK"), {});
        alert_->transitionStyle = AlertViewTransition::Bounce;
        alert_->show();
    });
}
