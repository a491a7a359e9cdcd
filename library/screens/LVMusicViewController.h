#pragma once
// One tab of the music screens: the library's playlists (group type 0),
// artists (1), songs (2) or albums (3). Songs, artists and albums are listed
// in the sections of the user's indexed collation with a side index;
// playlists in one section. Choosing a song publishes the list shown to the
// media server and opens the music player; choosing a playlist, artist or
// album lists its songs (back returns to the top). A playlist's context menu
// opens the player on the whole playlist.
//
// The list loads once, on the screen's first appearance; only the artwork
// thumbnails are dropped on a memory warning.
//
// Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/MPMediaLibrary.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewController.h"
#include "shell/LVNavigationController.h"
#include "shell/MemoryImageCache.h"
#include "shell/UIViewControllerLV.h"

namespace lv {
class AlertView;
}

// One row of a list: a song, or a collection (a playlist at the top of the
// playlists tab, an artist or an album elsewhere).
struct MusicListRow {
    lv::MPMediaItem song;
    lv::MPMediaItemCollection collection;
    lv::MPMediaPlaylist playlist;  // the playlists tab only
    bool isCollection() const { return static_cast<bool>(collection); }
};

class LVMusicViewController : public lv::UITableViewController,
                              public lv::UIViewControllerLV,
                              public lv::LVBackButtonTarget,
                              public lv::UIGestureRecognizerDelegate {
public:
    // The list scene of the "Main" storyboard.
    static constexpr const char* kSceneIdentifier = "musicView";
    static constexpr const char* kCellIdentifier = "MusicTableCell";
    static constexpr const char* kThumbnailCacheName = "Music.Thumbnails";
    static constexpr const char* kCloudIconKey = "music.icloud.icon";
    static constexpr const char* kLockIconKey = "music.lock.icon";
    static constexpr long kGroupPlaylists = 0, kGroupArtists = 1, kGroupSongs = 2, kGroupAlbums = 3;

    LVMusicViewController();
    ~LVMusicViewController() override;
    std::string className() const override { return "LVMusicViewController"; }
    static void registerScene();

    long groupType() const { return groupType_; }
    void setGroupType(long type) { groupType_ = type; }
    // The library listed: the user's, unless another is given before the
    // view loads.
    lv::MPMediaLibrary& mediaLibrary() const;
    void setMediaLibrary(lv::MPMediaLibrary& library) { library_ = &library; }
    // The localized title key of a group type ("Playlists", "Artists", "All Music", "Albums").
    static std::string titleKeyForGroupType(long type);

    // ---- state ----
    // Sections of rows; nullopt until the first load.
    std::optional<std::vector<std::vector<MusicListRow>>> itemsInGroup;
    std::vector<std::string> sectionTitles, sectionIndexTitles;
    std::map<std::string, long> indexTitleSections;
    // The songs of the list now shown: every song (in section order) of the
    // songs tab, the songs of the opened collection; nullopt at the top of
    // the other tabs.
    std::optional<std::vector<lv::MPMediaItem>> mediaItems;
    std::optional<lv::MPMediaPlaylist> currentPlaylist;
    bool isTopLevel = true;
    std::optional<lv::NSIndexPath> lastSelectedItem, lastSelectedTopItem;
    std::unique_ptr<lv::MemoryImageCache> thumbnailCache;
    std::string mainTitle;
    std::shared_ptr<lv::UILabel> lblNoContent;

    // ---- loading and what the player is handed ----
    void loadMediaItems();
    void checkAuthorization();
    void onContentChanged(bool hasContent);
    std::vector<lv::MPMediaItem> getMediaItems() const { return mediaItems.value_or(std::vector<lv::MPMediaItem>{}); }
    long getMediaStart() const;
    std::optional<lv::MPMediaPlaylist> getPlaylist() const { return currentPlaylist; }
    // The song's artwork as a square thumbnail of the list's edge; nil without artwork.
    lv::UIImage getMediaArtwork(const lv::MPMediaItem& item) const;
    lv::UIContextMenuConfigurationRef contextMenuForItem(lv::NSIndexPath indexPath);
    void onBtnBack(lv::UIResponder* sender) override;
    // The alert of a refused library, while it shows.
    lv::AlertView* authorizationAlert() const { return alert_.get(); }

    // ---- texts of the rows ----
    // "%02lu:%02lu:%02lu" from an hour up, else "%02lu'%02lu''".
    static std::string durationText(double seconds);
    // "artist - album  duration", or "artist  duration" without an album.
    static std::string songDetailText(const lv::MPMediaItem& item);
    // "1 song" or "%d songs".
    static std::string songCountText(std::size_t count);
    // 80 on a pad, 58 on a phone wider than 320 points, else 50.
    static double rowHeight();
    static double artworkEdge();

    // ---- view life ----
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;
    void setTitle(const std::string& title) override;
    lv::UIStatusBarStyle preferredStatusBarStyle() const override { return lv::UIStatusBarStyle::LightContent; }
    bool gestureRecognizerShouldBegin(lv::UIGestureRecognizer*) override { return true; }

    // ---- table ----
    long numberOfSectionsInTableView(lv::UITableView&) override;
    long tableViewNumberOfRowsInSection(lv::UITableView&, long section) override;
    lv::UITableViewCellRef tableViewCellForRowAtIndexPath(lv::UITableView&, lv::NSIndexPath indexPath) override;
    std::string tableViewTitleForHeaderInSection(lv::UITableView&, long section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(lv::UITableView&) override;
    long tableViewSectionForSectionIndexTitle(lv::UITableView&, const std::string& title, long index) override;
    double tableViewHeightForRowAtIndexPath(lv::UITableView&, lv::NSIndexPath) override { return rowHeight(); }
    void tableViewWillDisplayHeaderView(lv::UITableView&, lv::UIView& view, long section) override;
    void tableViewDidSelectRowAtIndexPath(lv::UITableView&, lv::NSIndexPath indexPath) override;
    lv::UIContextMenuConfigurationRef tableViewContextMenuConfigurationForRowAtIndexPath(lv::UITableView&,
                                                                                        lv::NSIndexPath indexPath,
                                                                                        lv::CGPoint point) override;

private:
    bool indexed() const { return isTopLevel && groupType_ != kGroupPlaylists; }
    const MusicListRow* rowAt(lv::NSIndexPath indexPath) const;
    // A cached thumbnail by key, else made by `make` and kept; nil stays uncached.
    lv::UIImage thumbnailFor(const lv::MPMediaItem& item);
    lv::UIImage statusIcon(const char* key, const char* glyph, double size, double side);
    void performPlayerSegue();
    // The library's contents changed (a scan ended): the list shown reads
    // them again; one opened inside a collection does so when it goes back.
    void libraryDidChange();
    // The library has not been read yet (its first scan runs): the list
    // shows that it is loading, not that it is empty. An unreadable folder
    // is not loading: it is refused.
    bool libraryLoading() const {
        return !mediaLibrary().hasScanned() &&
               mediaLibrary().authorization() == lv::MPMediaLibraryAuthorizationStatus::Authorized;
    }

    long groupType_ = kGroupPlaylists;
    lv::MPMediaLibrary* library_ = nullptr;
    std::shared_ptr<lv::AlertView> alert_;
    bool reloadAtTopLevel_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
