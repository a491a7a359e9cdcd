#pragma once
// What every screen shows of progress and outcomes (the UIViewController(LV)
// category as a mixin a screen inherits next to its controller class): the
// screen's own progress HUD ending as done, saved or error, short notices
// and error notices, and the help page.
//
//   class LVSomeScreen : public UIViewController, public UIViewControllerLV { ... };
//
// Threads: the HUD operations run on the main thread; showNotify and
// showErrorMsg may be called from any thread (they move to the main queue).
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/ui/PhotoBrowser.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIViewController.h"

namespace lv {

class UIViewControllerLV {
public:
    virtual ~UIViewControllerLV();

    // The screen's HUD while one is shown; nil otherwise.
    std::shared_ptr<ProgressHUD> HUD;

    // Shows the screen's HUD (one per screen, reused) with the title and the
    // icon, or a spinner without one.
    void hudShowWithTitle(const std::string& title, const UIImage& icon);
    void hudShowWithTitle(const std::string& title) { hudShowWithTitle(title, UIImage()); }
    // A checkmark and "Completed!", a circled checkmark and "Saved!", a red
    // circled cross and the message (or "Error"); each hides after 1 s, and the
    // screen forgets the HUD at once. Nothing without a HUD.
    void hudChangeToDone();
    void hudChangeToSaved();
    void hudChangeToError(const std::optional<std::string>& message);
    void hudHide();
    void hudHideWithoutAnimation();

    // A notice banner on the main queue, dropped while the screen's
    // navigation controller presents another screen.
    void showNotify(const std::string& message, const std::optional<std::string>& icon);
    void showErrorMsg(const std::string& message) { showNotify(message, std::string("error")); }

    // Presents the help page (for Chinese users or for all others) in the
    // page viewer, inside a new LVNavigationController, from the screen's
    // navigation controller. It lives with the page viewer in the shell's
    // screens (shell_screens), which every screen that calls it links.
    void showHelp();

    // A photo browser over a listing's photos as the listing screens open
    // it, at `index`: the action button, neither arrows nor selection,
    // photos filling the view, controls that hide, and the grid one tap away.
    static std::shared_ptr<PhotoBrowser> listingPhotoBrowser(PhotoBrowserDelegate* delegate, std::size_t index);

    // The state icons: a glyph of the icon font at 36 pt in a 48 x 48 image.
    static UIImage hudStateIcon(const std::string& glyph, UIColor color);

private:
    UIViewController& screen();
    void hudChangeTo(const std::string& glyph, std::optional<UIColor> color, const std::string& text);
};

} // namespace lv
