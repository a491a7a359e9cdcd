// The list screen's choices: a song opens the player on the list shown, a
// collection opens its songs, back returns to the top, and a playlist's
// context menu opens the player on the playlist.
#include "cast/LVMediaManager.h"
#include "library/LVMusicHelper.h"
#include "library/screens/LVMusicTabBarController.h"
#include "library/screens/LVMusicViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "shell/MediaTypeCode.h"

using namespace lv;

// Position in mediaItems of the row last chosen. On the songs tab the rows of all earlier sections
// are added: with sections of 3 and 5 songs, row 1 of section 2 gives 3 + 5 + 1 = 9. An opened
// collection is a single section, so there the row is the position already.
long LVMusicViewController::getMediaStart() const {
    if (!lastSelectedItem) return 0;
    if (groupType_ != kGroupSongs || !itemsInGroup) return lastSelectedItem->row;
    long start = lastSelectedItem->row;
    for (long s = 0; s < lastSelectedItem->section && s < long(itemsInGroup->size()); ++s)
        start += long((*itemsInGroup)[std::size_t(s)].size());
    return start;
}

// The segue belongs to the tab bar controller, and this screen goes along as its sender. Outside a
// tab bar controller nothing happens.
void LVMusicViewController::performPlayerSegue() {
    if (UITabBarController* tabs = tabBarController())
        tabs->performSegueWithIdentifier(LVMusicTabBarController::kSegueToMusicPlayer, this);
}

void LVMusicViewController::tableViewDidSelectRowAtIndexPath(UITableView& table, NSIndexPath ip) {
    lastSelectedItem = ip;
    // Kept apart from lastSelectedItem, which choices inside a collection overwrite. onBtnBack
    // needs the top row to scroll back to it.
    if (isTopLevel) lastSelectedTopItem = ip;

    // Whether mediaItems is set decides what a tap means: when set, the rows are songs and the
    // whole list is handed over, not just the song tapped.
    if (mediaItems) {
        std::vector<MPMediaEntityPersistentID> ids;
        ids.reserve(mediaItems->size());
        for (const MPMediaItem& song : *mediaItems) ids.push_back(song.persistentID());
        LVMusicHelper& helper = LVMusicHelper::sharedInstance();
        // The ids go in before updateMusicItems, and all of it happens before the segue, so the
        // player opens on the new selection.
        helper.setSelectedMusicPersistenIDs(std::move(ids));
        helper.updateMusicItems(false);
        LVMediaManager::shareInstance().prepareForSharingMediaType(MediaType::Music);
        performPlayerSegue();
        return;
    }

    // rowAt answers for the top level alone and gives null for an index out of range, in which
    // case the tap has no further effect.
    const MusicListRow* row = rowAt(ip);
    if (!row || !row->isCollection()) return;
    std::string title;
    // Taken from the cell while it still shows the collection. After the reload the same index
    // path stands for a song.
    if (UITableViewCell* cell = table.cellForRowAtIndexPath(ip)) title = cell->textLabel().text();
    // mediaItems and isTopLevel change together and before reloadData, since the data source
    // methods read both to choose between the two lists. An empty collection still opens, as a
    // list without rows.
    mediaItems = row->collection.items();
    isTopLevel = false;
    setTitle(title);
    table.reloadData();
}

void LVMusicViewController::onBtnBack(UIResponder*) {
    if (isTopLevel) {
        if (UINavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
        return;
    }
    isTopLevel = true;
    mediaItems.reset();
    currentPlaylist.reset();
    setTitle(mainTitle);
    // Catches up with a library change that came while a collection was open. loadMediaItems sets
    // itemsInGroup, so the check below can use it without a test.
    if (reloadAtTopLevel_) {
        reloadAtTopLevel_ = false;
        loadMediaItems();
        // The row chosen before may be gone with the new contents.
        if (lastSelectedTopItem && (std::size_t(lastSelectedTopItem->section) >= itemsInGroup->size() ||
                                    std::size_t(lastSelectedTopItem->row) >= (*itemsInGroup)[std::size_t(lastSelectedTopItem->section)].size()))
            lastSelectedTopItem.reset();
    }
    UITableView& table = tableView();
    table.reloadData();
    if (lastSelectedTopItem) {
        // The reloaded rows need their layout before the table can scroll to one of them.
        table.layoutIfNeeded();
        table.scrollToRowAtIndexPath(*lastSelectedTopItem, UITableViewScrollPosition::Middle, false);
    }
    // The table starts 50 points to the left and slides into place in 0.2 seconds, which reads as
    // a step back.
    table.setTransform(CGAffineTransformTranslate(CGAffineTransformIdentity, -50, 0));
    // The animation holds the table itself and not the screen, so it can end even if the screen
    // goes first.
    std::shared_ptr<UITableView> moving = tableViewRef();
    UIView::animateWithDuration(0.2, [moving] { moving->setTransform(CGAffineTransformIdentity); });
}

UIContextMenuConfigurationRef LVMusicViewController::tableViewContextMenuConfigurationForRowAtIndexPath(
    UITableView&, NSIndexPath ip, CGPoint) {
    return contextMenuForItem(ip);
}

UIContextMenuConfigurationRef LVMusicViewController::contextMenuForItem(NSIndexPath ip) {
    if (!isTopLevel || groupType_ != kGroupPlaylists) return nullptr;
    const MusicListRow* row = rowAt(ip);
    if (!row || !row->playlist) return nullptr;
    // A copy, because row points into itemsInGroup, and a reload while the menu is open would
    // replace that storage.
    MPMediaPlaylist playlist = row->playlist;
    std::string identifier = std::to_string(playlist.persistentID());
    // An empty playlist has nothing to play: a menu without actions.
    if (playlist.count() == 0) return UIContextMenuConfiguration::configurationWithIdentifier(identifier, nullptr);
    // The menu can outlive the screen, so the action checks this before it touches any member.
    std::weak_ptr<bool> alive = alive_;
    return UIContextMenuConfiguration::configurationWithIdentifier(
        identifier, [this, alive, playlist](const std::vector<std::shared_ptr<UIMenuElement>>&) {
            auto play = UIAction::actionWithTitle(
                NSLocalizedString("Playlists"), UIImage::systemImageNamed("music.note.list"), "music.playlist.play",
                [this, alive, playlist](UIAction&) {
                    if (alive.expired()) return;
                    // Set before the segue so that getPlaylist has it when the player opens. The
                    // next viewDidAppear clears it.
                    currentPlaylist = playlist;
                    LVMediaManager::shareInstance().prepareForSharingMediaType(MediaType::Playlist);
                    performPlayerSegue();
                });
            return UIMenu::menuWithChildren({play});
        });
}
