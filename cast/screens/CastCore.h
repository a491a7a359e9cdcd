#pragma once
// What every casting screen shares (the UIViewController(CastCore) category
// as a mixin): its cast state, the shared remote-control panel, the cast
// button, the drop-down menus of renderers and media servers, the alert when
// no renderer exists, and the call-back one second after the renderer
// changed, so that the screen casts its current item to the new renderer.
// It reaches the UPnP stack only through LVMediaManager.
//
// How a screen adopts it: inherit CastCore next to the controller class
// (and UIViewControllerLV, whose HUD it hides and whose help page the
// no-renderer alert opens), and CastCoreViewDelegate for the call-backs;
// call the life-cycle methods from the screen's own of the same role.
//
//   class LVSomeScreen : public lv::UIViewController, public lv::UIViewControllerLV,
//                        public CastCore, public CastCoreViewDelegate {
//       void viewDidLoad() override { cast_viewDidLoad(lv::MediaType::Files); AddCastButton(); }
//       void viewWillAppear(bool animated) override { cast_viewWillAppear(animated); }
//       void viewWillDisappear(bool animated) override { cast_viewWillDisappear(animated); }
//       bool respondsToSelector(CastCoreViewDelegate::Selector) const override { return true; }
//       void newRendererSelected() override { ... }
//       void playCurrentMedia() override { ... }
//   };
//
// The screen must be held by a shared pointer (as every controller is):
// the delayed steps hold it weakly and do nothing once it is gone.
//
// Main thread only: the life cycle, the menus, their item actions, the
// handlers (0.5 s after a choice) and the delegate calls (1 s after
// "RendererChanged") all run on the main run loop and its clock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cast/screens/DropDownMenu.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/WeakReference.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIBarButtonItem.h"
#include "shell/MediaTypeCode.h"

class LVControlView;

namespace lv {
class UIViewController;
}

// What a casting screen is told; both calls are optional (a delegate answers
// true in respondsToSelector for those it implements) and come on the main
// thread. Held weakly.
class CastCoreViewDelegate : public lv::WeakReferent {
public:
    enum Selector { kNewRendererSelected, kPlayCurrentMedia };
    virtual ~CastCoreViewDelegate() = default;
    virtual bool respondsToSelector(Selector /*selector*/) const { return false; }
    // A renderer was chosen or changed.
    virtual void newRendererSelected() {}
    // Cast the screen's current item now.
    virtual void playCurrentMedia() {}
};

class CastCore {
public:
    // Takes the chosen item's tag (-1: this device itself).
    using SelectHandler = std::function<void(std::int64_t index)>;
    using MenuBlock = std::function<void(DropDownMenu& menu)>;

    CastCore() = default;
    virtual ~CastCore();
    CastCore(const CastCore&) = delete;
    CastCore& operator=(const CastCore&) = delete;

    // The cast state; absent values read NO or 0 until cast_viewDidLoad.
    // What the screen casts (MediaTypeCode).
    lv::MediaTypeCode mediaType = 0;
    // The media manager's hasMediaRenderer, refreshed on appearing and on "RendererChanged".
    bool hasMediaRenderer = false;
    // Offer the renderer menu before casting: YES after loading, after
    // "ServiceStart" and when no renderer is left; NO once the user chose.
    bool showMediaRendererMenu = false;
    // The next notifyNoRendererIfNeeded shows its notice (armed as above).
    bool showNoMediaRendererMsg = false;
    // The renderer or server menu built last; nil after the screen disappears.
    std::shared_ptr<DropDownMenu> castMenu;
    // The shared panel.
    std::shared_ptr<LVControlView> controlPanel;
    // The screen itself from cast_viewDidLoad until it leaves its navigation
    // stack (when it adopts CastCoreViewDelegate); screens in containers may
    // set and clear it themselves.
    CastCoreViewDelegate* castDelegate() const { return castDelegate_.get(); }
    void setCastDelegate(CastCoreViewDelegate* delegate) { castDelegate_ = delegate; }

    // Life cycle, from the screen's methods of the same role.
    void cast_viewDidLoad(lv::MediaTypeCode type);
    void cast_viewWillAppear(bool animated);
    void cast_viewWillDisappear(bool animated);
    // The "airplayvideo" button on the right of the navigation item (returned).
    std::shared_ptr<lv::UIBarButtonItem> AddCastButton();

    // Whether the media manager lists any renderer.
    bool mediaRendererDetected();
    // A status-bar warning "MSG_NO_RENDERER" for 2 s when armed; disarms.
    void notifyNoRendererIfNeeded();

    // Opens the renderer menu (with this device's own entry, tag -1, when
    // `withLocalRenderer`). YES when a menu is open or was opened; NO, with
    // the no-renderer alert, when no renderer exists (the handler is then
    // never called). The blocks may be empty: without menuWillAppear the
    // title becomes "Play on" and the tab bar hides while the menu shows,
    // without menuDidDisappear both come back when it closes.
    bool SelectRendererWithCompletionHandler(SelectHandler handler, bool withLocalRenderer,
                                             MenuBlock menuWillAppear = {}, MenuBlock menuDidDisappear = {});
    // Opens the server menu. YES when a menu is open or was opened; NO
    // without any alert when no server exists. Without a handler an item
    // selects its server at once; with one, the caller selects it.
    bool SelectServerWithCompletionHandler(SelectHandler handler, MenuBlock menuWillAppear, MenuBlock menuDidDisappear);
    // The menus themselves, styled; nil when the list is empty.
    std::shared_ptr<DropDownMenu> getRendererMenuWithCompletionHandler(SelectHandler handler, bool withLocalRenderer);
    std::shared_ptr<DropDownMenu> getServerMenuWithCompletionHandler(SelectHandler handler);
    void setCastMenuStyle(DropDownMenu& menu);
    // The cast button's action: the renderer menu with this device's entry.
    void onSelectRenderer(lv::UIBarButtonItem* sender);

    // "ServiceStart" and "RendererChanged" (observed from cast_viewDidLoad).
    void serviceStarted(const lv::Notification& notification);
    void rendererChanged(const lv::Notification& notification);

    // The item height of a menu of `count` items on a screen `screenHeight`
    // high: `itemHeight`, unless the items do not fit under the bars, then
    // (screenHeight - 100) / count.
    static double menuItemHeight(double screenHeight, std::size_t count, double itemHeight);
    // Whether a device's icon URL may be fetched: http or https on the
    // device's own host (the host of its description's URL).
    static bool iconFetchAllowed(const std::string& iconURL, const std::string& deviceHost);
    // The colour of the selected device's entry and of its tinted icon.
    static lv::UIColor highlightColor();
    // Icon size: 24 pt on iPad, 22 pt otherwise.
    static double iconSize();

private:
    lv::UIViewController& screen();
    void presentMenu(const MenuBlock& menuWillAppear, const MenuBlock& menuDidDisappear, bool restoreBars);
    void showNoRendererAlert();
    lv::UIImage itemIcon(const lv::Dictionary& entry, bool selected, const std::string& fallbackGlyph, bool server);

    lv::Weak<CastCoreViewDelegate> castDelegate_;
    bool observing_ = false;
};
