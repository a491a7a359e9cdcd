// The server browser's casting part: the cast button, the panel and the
// server menu. Kept in one place so that the browser reaches the casting
// screens' shared behaviour through these few calls only.
#include "cast/LVMediaManager.h"
#include "cast/screens/LVBrowserViewController.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIFont.h"

using namespace lv;

// The three view lifecycle hooks do nothing here, so no casting state is set up or torn down as
// the browser appears and disappears.
void LVBrowserViewController::castViewDidLoad() {}

void LVBrowserViewController::castViewWillAppear(bool) {}

void LVBrowserViewController::castViewWillDisappear(bool) {}

void LVBrowserViewController::castAddButton() {
    UIImage glyph = UIImage::systemImageNamed(
        "airplayvideo", UIImageSymbolConfiguration::configurationWithPointSize(1.1 * UIFont::systemFontSize()));
    auto button = UIBarButtonItem::withImage(glyph, UIBarButtonItemStyle::Plain, {});
    button->accessibilityIdentifier = "cast.button";
    navigationItem()->setRightBarButtonItem(button);
}

std::shared_ptr<LVControlView> LVBrowserViewController::castControlPanel() const { return controlPanel_; }

// Detaches the panel only if it exists and still has a delegate, so calling this without an
// attached panel has no effect.
void LVBrowserViewController::castLeaveParent() {
    if (controlPanel_ && controlPanel_->delegate()) controlPanel_->detach();
}

// Returns false only when there is no server to offer; true means that a menu is on screen. If one
// was already up, true comes back without any of the three callbacks being taken up.
bool LVBrowserViewController::castSelectServer(std::function<void(std::int64_t)> completion,
                                               std::function<void()> menuWillAppear,
                                               std::function<void()> menuDidDisappear) {
    if (UIMenuPresenter::isPresenting()) return true;
    Array servers = LVMediaManager::shareInstance().getMediaServerList();
    if (servers.empty()) return false;
    std::vector<std::shared_ptr<UIMenuElement>> items;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        // The index is the position in the server list as it was when the menu was built, and each
        // action captures its own copy.
        auto index = static_cast<std::int64_t>(i);
        items.push_back(UIAction::actionWithTitle(
            servers[i]["name"].asString(), UIImage::systemImageNamed("server.rack"), "",
            [completion, menuDidDisappear, index](UIAction&) {
                if (menuDidDisappear) menuDidDisappear();
                // completion runs half a second after menuDidDisappear, never before it, and gets
                // the chosen index on the main queue.
                dispatchMainAfter(seconds(0.5), [completion, index] {
                    if (completion) completion(index);
                });
            }));
    }
    if (menuWillAppear) menuWillAppear();
    UIMenuPresenter::present(UIMenu::menuWithChildren(items), view(), {view().bounds().size.width / 2, 0});
    return true;
}
