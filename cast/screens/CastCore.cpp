// The cast mixin's life cycle, notices and notification handlers; the menus
// are in CastCoreMenus.cpp.
#include "cast/screens/CastCore.h"

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/StatusBarNotice.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIViewController.h"
#include "shell/NotificationNames.h"
#include "shell/UIViewControllerLV.h"

CastCore::~CastCore() {
    // A screen that never loaded its view has registered nothing, hence the test.
    if (observing_) lv::NotificationCenter::defaultCenter().removeObserver(this);
}

lv::UIViewController& CastCore::screen() {
    // The mixin sits next to UIViewController in every casting screen's bases.
    return dynamic_cast<lv::UIViewController&>(*this);
}

void CastCore::cast_viewDidLoad(lv::MediaTypeCode type) {
    mediaType = type;
    showMediaRendererMenu = true;
    showNoMediaRendererMsg = true;
    // Null when the screen does not implement the delegate interface; later uses test for that.
    castDelegate_ = dynamic_cast<CastCoreViewDelegate*>(this);
    controlPanel = LVControlView::sharedInstance();
    // A repeated load resets the fields above but must not register the observers twice, or each
    // notification would be handled twice.
    if (observing_) return;
    observing_ = true;
    lv::NotificationCenter& center = lv::NotificationCenter::defaultCenter();
    // The handlers capture a bare this, which stays valid only because the destructor removes the
    // observer.
    center.addObserver(this, lv::NotificationName::ServiceStart,
                       [this](const lv::Notification& n) { serviceStarted(n); });
    center.addObserver(this, lv::NotificationName::RendererChanged,
                       [this](const lv::Notification& n) { rendererChanged(n); });
}

void CastCore::cast_viewWillAppear(bool /*animated*/) {
    hasMediaRenderer = LVMediaManager::shareInstance().hasMediaRenderer();
}

void CastCore::cast_viewWillDisappear(bool /*animated*/) {
    // Moving the menu out empties castMenu at once, while the local pointer keeps the menu alive
    // until it is closed.
    if (std::shared_ptr<DropDownMenu> menu = std::move(castMenu)) {
        castMenu.reset();
        if (menu->isOpen()) {
            // Cleared before closing, so that the close does not run the handler set for the menu
            // while the screen is going away.
            menu->closeCompletionHandler = nullptr;
            menu->bounce = false;
            if (menu->isAnimating()) {
                // Let the running open or close end first.
                lv::dispatchMainAfter(lv::seconds(0.5), [menu] { menu->close(); });
            } else {
                menu->close();
            }
        }
    }
    lv::UIViewController& vc = screen();
    if (auto* hud = dynamic_cast<lv::UIViewControllerLV*>(&vc)) hud->hudHideWithoutAnimation();
    lv::UINavigationController* nav = vc.navigationController();
    // Only a screen that leaves its parent, or whose navigation controller is being dismissed,
    // gives up the panel and the delegate. One that is merely covered by a pushed screen keeps
    // both for its return.
    if (vc.isMovingFromParentViewController() || (nav && nav->isBeingDismissed())) {
        if (controlPanel && controlPanel->delegate()) controlPanel->detach();
        castDelegate_ = nullptr;
    }
}

std::shared_ptr<lv::UIBarButtonItem> CastCore::AddCastButton() {
    lv::UIImage image = lv::UIImage::systemImageNamed(
        "airplayvideo", lv::UIImageSymbolConfiguration::configurationWithPointSize(lv::UIFont::systemFontSize() * 1.1,
                                                                                   lv::UIImageSymbolWeight::Regular));
    lv::UIViewController& vc = screen();
    // The button belongs to the screen's navigation item, so a strong pointer in its action would
    // form a cycle and keep the screen alive.
    std::weak_ptr<lv::UIViewController> weak = vc.weak_from_this();
    auto item = lv::UIBarButtonItem::withImage(image, lv::UIBarButtonItemStyle::Plain, [weak](lv::UIBarButtonItem& sender) {
        auto owner = weak.lock();
        // After the screen is gone owner is null, the cast of a null pointer gives null, and the
        // tap does nothing.
        if (auto* cast = dynamic_cast<CastCore*>(owner.get())) cast->onSelectRenderer(&sender);
    });
    item->accessibilityIdentifier = "CastButton";
    vc.navigationItem()->setRightBarButtonItem(item);
    if (auto* nav = vc.navigationController()) nav->navigationBar().itemsChanged();
    return item;
}

void CastCore::onSelectRenderer(lv::UIBarButtonItem* /*sender*/) { SelectRendererWithCompletionHandler(nullptr, true); }

bool CastCore::mediaRendererDetected() { return !LVMediaManager::shareInstance().getMediaRenderList().empty(); }

void CastCore::notifyNoRendererIfNeeded() {
    // One notice per arming: a second call stays silent until loading, a service start or the loss
    // of the renderer sets the flag again.
    if (showNoMediaRendererMsg)
        lv::StatusBarNotice::show(lv::NSLocalizedString("MSG_NO_RENDERER"), lv::StatusBarNoticeStyle::Warning, 2);
    showNoMediaRendererMsg = false;
}

void CastCore::serviceStarted(const lv::Notification& /*notification*/) {
    showMediaRendererMenu = true;
    showNoMediaRendererMsg = true;
}

// Works in three steps: the flags change at once, even for a screen that is not visible; the panel
// is told in a later turn of the main loop; the delegate is called one second after that. A screen
// without a window at the second step skips the third too.
void CastCore::rendererChanged(const lv::Notification& notification) {
    hasMediaRenderer = LVMediaManager::shareInstance().hasMediaRenderer();
    if (!hasMediaRenderer) {
        showMediaRendererMenu = true;
        showNoMediaRendererMsg = true;
    }
    lv::Dictionary change = notification.object.asDictionary();
    std::weak_ptr<lv::UIViewController> weak = screen().weak_from_this();
    lv::dispatchMainAsync([weak, change = std::move(change)] {
        auto owner = weak.lock();
        auto* self = dynamic_cast<CastCore*>(owner.get());
        if (!self) return;
        // Screens off screen ignore the change.
        if (!owner->isViewLoaded() || !owner->view().window()) return;
        if (std::shared_ptr<LVControlView> panel = self->controlPanel) {
            // The panel becomes the control point's delegate before it is told of the change.
            LVMediaManager::shareInstance().setCtrlPointDelegate(panel);
            const lv::Value* next = change.find("newRenderer");
            const lv::Value* last = change.find("oldRenderer");
            // Both entries present means a switch, reported only if the uuids differ, so "A" to
            // "A" does nothing. A new entry alone is a first selection; without a new entry, which
            // includes an empty dictionary, the renderer counts as removed.
            if (next && last) {
                if (next->asDictionary().stringForKey("uuid") != last->asDictionary().stringForKey("uuid"))
                    panel->onRendererChanged();
            } else if (next) {
                panel->onRendererSelected();
            } else {
                panel->onRendererRemoved();
            }
        }
        // Reads the flag as it is when this block runs, so a renderer lost since the notification
        // stops the delayed calls.
        if (!self->hasMediaRenderer) return;
        // Captures the weak pointer again, not self, because the screen may be destroyed during
        // the second of waiting.
        lv::dispatchMainAfter(lv::seconds(1), [weak] {
            auto later = weak.lock();
            auto* cast = dynamic_cast<CastCore*>(later.get());
            if (!cast) return;
            // The delegate is fetched anew here, since cast_viewWillDisappear may have cleared it
            // during the wait.
            if (CastCoreViewDelegate* d = cast->castDelegate();
                d && d->respondsToSelector(CastCoreViewDelegate::kNewRendererSelected))
                d->newRendererSelected();
            // The first call may have dropped the delegate.
            if (CastCoreViewDelegate* d = cast->castDelegate();
                d && d->respondsToSelector(CastCoreViewDelegate::kPlayCurrentMedia))
                d->playCurrentMedia();
        });
    });
}
