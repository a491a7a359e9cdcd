/*
 * Registers the music scenes and builds the tab bar's lists. The scene factory supplies a single
 * playlists list; once the view loads, that list is kept as the first tab and lists for the other
 * group types are instantiated from the storyboard behind it. Each list's group type then selects
 * its title and images. When a song is chosen, the segue handler copies the list's selection into
 * the player.
 */
#include "library/screens/LVMusicTabBarController.h"

#include "library/screens/LVMusicPlayerController.h"
#include "library/screens/LVMusicViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/UIStoryboard.h"
#include "shell/UIStoryboardLumivo.h"

using namespace lv;

namespace {

// Normal and selected tab images by group type.
constexpr const char* kTabImages[] = {"music_playlist", "music_artist", "music_songs", "music_albums"};

} // namespace

void LVMusicTabBarController::registerScenes() {
    LVMusicViewController::registerScene();
    LVMusicPlayerController::registerScene();
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, kSceneIdentifier, [] {
        auto tabs = std::make_shared<LVMusicTabBarController>();
        // The scene's own first tab: the playlists.
        auto first = std::make_shared<LVMusicViewController>();
        first->setGroupType(LVMusicViewController::kGroupPlaylists);
        tabs->setViewControllers({first});
        return tabs;
    });
    UIStoryboard::registerSegue(UIStoryboardLumivo::kMain, "", kSegueToMusic, kSceneIdentifier);
    UIStoryboard::registerSegue(UIStoryboardLumivo::kMain, kSceneIdentifier, kSegueToMusicPlayer,
                                LVMusicPlayerController::kSceneIdentifier);
}

LVMusicTabBarController::LVMusicTabBarController() = default;

void LVMusicTabBarController::viewDidLoad() {
    UITabBarController::viewDidLoad();
    std::vector<UIViewControllerRef> tabs;
    // Only the front controller survives; if the factory's list were absent, the bar would start
    // with the artists.
    if (!viewControllers().empty()) tabs.push_back(viewControllers().front());
    UIStoryboard board = UIStoryboardLumivo::mainStoryboard();
    for (long type : {LVMusicViewController::kGroupArtists, LVMusicViewController::kGroupSongs,
                      LVMusicViewController::kGroupAlbums}) {
        auto list = std::dynamic_pointer_cast<LVMusicViewController>(
            board.instantiateViewControllerWithIdentifier(LVMusicViewController::kSceneIdentifier));
        // A scene that yields another class is left out. The remaining tabs still get the right
        // labels, since the loop below goes by each list's own type, not its position.
        if (!list) continue;
        list->setGroupType(type);
        tabs.push_back(list);
    }
    for (const UIViewControllerRef& tab : tabs) {
        auto* list = dynamic_cast<LVMusicViewController*>(tab.get());
        if (!list) continue;
        long type = list->groupType();
        // The type indexes the table, so the table's order must follow the group constants: type 2
        // gives "music_songs" and "music_songs_highlighted". A type outside 0 to 3 falls back to
        // the playlist image.
        std::string image = kTabImages[type >= 0 && type < 4 ? type : 0];
        auto item = list->tabBarItem();
        item->title = NSLocalizedString(LVMusicViewController::titleKeyForGroupType(type));
        item->image = UIImage::imageNamed(image);
        item->selectedImage = UIImage::imageNamed(image + "_highlighted");
    }
    setViewControllers(tabs);
}

void LVMusicTabBarController::prepareForSegue(UIStoryboardSegue& segue, UIResponder* sender) {
    if (segue.identifier != kSegueToMusicPlayer) return;
    auto* player = dynamic_cast<LVMusicPlayerController*>(segue.destinationViewController.get());
    if (!player) return;
    auto* list = dynamic_cast<LVMusicViewController*>(sender);
    // A sender that is null or not a list, such as a control, makes the visible tab the source.
    if (!list) list = dynamic_cast<LVMusicViewController*>(selectedViewController());
    if (!list) return;
    // The player expects these inputs before its view loads. On the early returns above it keeps
    // its defaults: no songs, start 0, no playlist.
    player->mediaItems = list->getMediaItems();
    player->mediaStart = list->getMediaStart();
    player->playlist = list->getPlaylist();
}
