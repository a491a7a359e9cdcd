/*
 * Builds the tabs of the photo screens from one list class, told apart by group type. Registration
 * gives the scene a single list; viewDidLoad() keeps that one as the first tab, adds two more from
 * the storyboard and then labels each by its type. The video flag has to be set before the view
 * loads, since it is read at the end of that method.
 */
#include "library/screens/LVPhotosTabBarController.h"

#include "library/screens/LVPhotoGroupsViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/UIStoryboard.h"
#include "shell/UIStoryboardLumivo.h"

using namespace lv;

namespace {

struct TabLook {
    const char* title;
    const char* image;
    const char* selectedImage;
};

// By group type.
constexpr TabLook kTabs[] = {
    {"PHOTOS_Photos", "photo.on.rectangle", "photo.fill.on.rectangle.fill"},
    {"PHOTOS_Shared", "cloud", "cloud.fill"},
    {"PHOTOS_Albums", "photo.stack", "photo.stack.fill"},
};

} // namespace

void LVPhotosTabBarController::registerScenes() {
    LVPhotoGroupsViewController::registerScene();
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, kSceneIdentifier, [] {
        auto tabs = std::make_shared<LVPhotosTabBarController>();
        // The scene's own first tab.
        tabs->setViewControllers({std::make_shared<LVPhotoGroupsViewController>()});
        return tabs;
    });
    UIStoryboard::registerSegue(UIStoryboardLumivo::kMain, "", kSegueToPhotos, kSceneIdentifier);
}

LVPhotosTabBarController::LVPhotosTabBarController() = default;

void LVPhotosTabBarController::viewDidLoad() {
    UITabBarController::viewDidLoad();
    std::vector<UIViewControllerRef> tabs;
    if (!viewControllers().empty()) tabs.push_back(viewControllers().front());
    // The type is set before the labelling loop below, which picks title and images by it.
    if (auto* first = tabs.empty() ? nullptr : dynamic_cast<LVPhotoGroupsViewController*>(tabs.front().get()))
        first->setGroupType(LVPhotoGroupsViewController::kGroupMoments);
    UIStoryboard board = UIStoryboardLumivo::mainStoryboard();
    for (long type : {LVPhotoGroupsViewController::kGroupShared, LVPhotoGroupsViewController::kGroupAlbums}) {
        auto list = std::dynamic_pointer_cast<LVPhotoGroupsViewController>(
            board.instantiateViewControllerWithIdentifier(LVPhotoGroupsViewController::kSceneIdentifier));
        // A scene that yields no such list is left out, so there may be fewer than three tabs.
        if (!list) continue;
        list->setGroupType(type);
        tabs.push_back(list);
    }
    for (const UIViewControllerRef& tab : tabs) {
        auto* list = dynamic_cast<LVPhotoGroupsViewController*>(tab.get());
        if (!list) continue;
        // A type outside 0 to 2 takes the first look, so the table is never read past its end.
        const TabLook& look = kTabs[list->groupType() >= 0 && list->groupType() < 3 ? list->groupType() : 0];
        auto item = tab->tabBarItem();
        item->title = NSLocalizedString(look.title);
        item->image = UIImage::systemImageNamed(look.image);
        item->selectedImage = UIImage::systemImageNamed(look.selectedImage);
    }
    setViewControllers(tabs);
    // Index 2 is the albums list when both added lists were created, as they are appended in that
    // order.
    if (showVideo_) setSelectedIndex(2);
}
