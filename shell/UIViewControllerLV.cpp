/*
 * Runs a screen's progress HUD from showing to its outcome, posts notices, and builds the photo
 * browser for listings. A HUD is created on the first show and reused while the member holds it;
 * the outcome and hide calls empty the member before they start the hiding, so the next show
 * creates another. Notices leave the HUD alone: they go through the main queue and check there
 * whether the screen still exists and is uncovered.
 */
#include "shell/UIViewControllerLV.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "shell/FAKIconFont.h"
#include "shell/LVHelper.h"

namespace lv {

UIViewControllerLV::~UIViewControllerLV() = default;

// A class that inherits the mixin without UIViewController gets std::bad_cast here.
UIViewController& UIViewControllerLV::screen() {
    // The mixin sits next to UIViewController in every screen's bases.
    return dynamic_cast<UIViewController&>(*this);
}

void UIViewControllerLV::hudShowWithTitle(const std::string& title, const UIImage& icon) {
    UIViewController& vc = screen();
    if (!HUD) {
        auto hud = std::make_shared<ProgressHUD>();
        hud->setFrame(vc.view().bounds());
        UIView& host = vc.navigationController() ? vc.navigationController()->view() : vc.view();
        host.addSubview(hud);
        host.bringSubviewToFront(hud.get());
        HUD = hud;
    }
    HUD->removeFromSuperViewOnHide = true;
    HUD->animationType = ProgressHUDAnimation::Zoom;
    HUD->setDimBackground(true);
    if (icon) {
        HUD->setCustomView(std::make_shared<UIImageView>(icon));
        HUD->setMode(ProgressHUDMode::CustomView);
    } else {
        // A reused HUD may still be in custom view mode from an earlier icon, so the spinner mode
        // is set explicitly.
        HUD->setMode(ProgressHUDMode::Indeterminate);
    }
    HUD->label().setText(title);
    HUD->detailsLabel().setText("");
    HUD->showAnimated(true);
}

UIImage UIViewControllerLV::hudStateIcon(const std::string& glyph, UIColor color) {
    FAKIcon icon = FAKIconFont::iconWithIdentifier(glyph, 36);
    icon.foregroundColor = color;
    return icon.imageWithSize({48, 48});
}

void UIViewControllerLV::hudChangeTo(const std::string& glyph, std::optional<UIColor> color, const std::string& text) {
    if (!HUD) return;
    // The local pointer keeps the HUD alive for the rest of the method while the member is already
    // empty: a second outcome call does nothing, and a show within the next second builds a new
    // HUD instead of reusing the one about to hide.
    std::shared_ptr<ProgressHUD> hud = std::move(HUD);
    HUD.reset();
    // Without a colour the icon takes the HUD's content colour; only the error passes its own.
    UIImage image = hudStateIcon(glyph, color.value_or(hud->contentColor));
    hud->setCustomView(std::make_shared<UIImageView>(image));
    hud->setMode(ProgressHUDMode::CustomView);
    hud->label().setText(text);
    hud->hideAnimated(true, 1.0);
}

void UIViewControllerLV::hudChangeToDone() { hudChangeTo("ios-checkmark", std::nullopt, NSLocalizedString("Completed!")); }

void UIViewControllerLV::hudChangeToSaved() {
    hudChangeTo("ios-checkmark-circle-outline", std::nullopt, NSLocalizedString("Saved!"));
}

void UIViewControllerLV::hudChangeToError(const std::optional<std::string>& message) {
    hudChangeTo("ios-close-circle-outline", UIColor::redColor(), message ? *message : NSLocalizedString("Error"));
}

void UIViewControllerLV::hudHide() {
    if (!HUD) return;
    std::shared_ptr<ProgressHUD> hud = std::move(HUD);
    HUD.reset();
    hud->hideAnimated(true);
}

void UIViewControllerLV::hudHideWithoutAnimation() {
    if (!HUD) return;
    std::shared_ptr<ProgressHUD> hud = std::move(HUD);
    HUD.reset();
    hud->hideAnimated(false);
}

void UIViewControllerLV::showNotify(const std::string& message, const std::optional<std::string>& icon) {
    // Only a weak pointer goes to the main queue, so a waiting notice does not keep a closed
    // screen alive. A screen not yet owned by a shared_ptr, as during its constructor, gives an
    // empty pointer and its notice is dropped.
    std::weak_ptr<UIViewController> weak = screen().weak_from_this();
    dispatchMainAsync([weak, message, icon] {
        auto vc = weak.lock();
        if (!vc) return;
        // Dropped while anything is presented over the screen's navigation
        // controller (or over the screen, outside one), whoever presented it.
        UIViewController* nav = vc->navigationController();
        if ((nav ? nav : vc.get())->presentedViewController()) return;
        LVHelper::showNotify(message, icon);
    });
}

std::shared_ptr<PhotoBrowser> UIViewControllerLV::listingPhotoBrowser(PhotoBrowserDelegate* delegate, std::size_t index) {
    auto browser = std::make_shared<PhotoBrowser>(delegate);
    browser->displayActionButton = true;
    browser->displayNavArrows = false;
    browser->displaySelectionButtons = false;
    browser->zoomPhotosToFill = true;
    browser->alwaysShowControls = false;
    browser->enableGrid = true;
    browser->startOnGrid = false;
    browser->setCurrentPhotoIndex(index);
    return browser;
}

} // namespace lv
