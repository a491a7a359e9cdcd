/*
 * Keeps a screen's cast state and ties the shared control panel to the life of that screen.
 */
#include "web/screens/BrowserCastSeam.h"

#include "cast/LVMediaManager.h"
#include "platform/ui/UIFont.h"

namespace lv {

// The class is mixed into a view controller; on an object that is not one, this cast throws
// `std::bad_cast`.
UIViewController& BrowserCastSeam::castScreen() { return dynamic_cast<UIViewController&>(*this); }

void BrowserCastSeam::cast_viewDidLoad(MediaTypeCode type) {
    mediaType = type;
    controlPanel = LVControlView::sharedInstance();
}

void BrowserCastSeam::cast_viewWillAppear(bool) { hasMediaRenderer = LVMediaManager::shareInstance().hasMediaRenderer(); }

void BrowserCastSeam::cast_viewWillDisappear(bool) {
    // A screen that leaves its stack lets the panel go with it.
    UIViewController& screen = castScreen();
    // A screen merely covered by another one keeps the panel.
    if (!screen.isMovingFromParentViewController() && !screen.isBeingDismissed()) return;
    // The panel is shared, so it is detached only while it still belongs to this screen.
    if (controlPanel && controlPanel->viewController() == &screen) controlPanel->detach();
}

UIBarButtonItemRef BrowserCastSeam::AddCastButton() {
    double size = UIFont::systemFontSize() * 1.1;
    auto item = UIBarButtonItem::withImage(
        UIImage::systemImageNamed("airplayvideo", UIImageSymbolConfiguration::configurationWithPointSize(size)),
        UIBarButtonItemStyle::Plain, [](UIBarButtonItem&) {});
    item->accessibilityIdentifier = "btnPlayOn";
    castScreen().navigationItem()->setRightBarButtonItem(item);
    return item;
}

} // namespace lv
