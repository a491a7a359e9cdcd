/*
 * Puts up the sharing UI: an options menu for a local file, an activity sheet for other URLs, and
 * the HUD message when a file could not be prepared. docController owns the menu's controller from
 * presentation until a dismissal callback releases it. The sheet pauses the player once presented,
 * and its completion handler starts it again. Both closures hold the screen weakly and reach the
 * player through a cast to the share mixin.
 */
#include "server/LVMediaPlayerShare.h"

#include "platform/foundation/Log.h"
#include "platform/ui/FileURL.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UINavigationItem.h"
#include "shell/UIViewControllerLV.h"

using namespace lv;

namespace {
// The screen's HUD mixin, when the screen has one.
UIViewControllerLV* HudOf(UIViewController& screen) { return dynamic_cast<UIViewControllerLV*>(&screen); }
} // namespace

void LVMediaPlayerShare::presentDocumentMenu(const std::string& path) {
    UIViewController& screen = shareScreen();
    // Kept in the member because a local pointer would release the controller on return, with the
    // menu still open.
    docController = UIDocumentInteractionController::interactionControllerWithURL(FileURL::fileURLWithPath(path));
    docController->delegate = this;
    if (!docController->presentOptionsMenuFromRect(CGRect(), screen.view(), true)) {
        Log::error("LVMediaPlayerController", "no options menu for %s", path.c_str());
        // Without an open menu there is no dismissal to wait for, so the controller is released
        // here.
        docController.reset();
    }
}

void LVMediaPlayerShare::documentInteractionControllerDidDismissOptionsMenu(UIDocumentInteractionController&) {
    // The argument may be the very object released here, so nothing may use it after the reset.
    docController.reset();
}

void LVMediaPlayerShare::documentInteractionControllerDidDismissOpenInMenu(UIDocumentInteractionController&) {
    docController.reset();
}

void LVMediaPlayerShare::presentShareSheet(const std::string& url) {
    UIViewController& screen = shareScreen();
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{UIActivityItem::withURL(url)});
    // Anchored to the action button on a pad.
    if (auto item = screen.navigationItem(); item && !item->rightBarButtonItems.empty())
        sheet->popoverPresentationController().barButtonItem = item->rightBarButtonItems.front();
    std::weak_ptr<UIViewController> weak = screen.shared_from_this();
    sheet->completionWithItemsHandler = [weak](const std::string& type, bool completed,
                                               const std::optional<Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        auto* share = dynamic_cast<LVMediaPlayerShare*>(self.get());
        if (UIViewControllerLV* hud = HudOf(*self)) {
            // An error takes precedence over completion. A sheet closed without a choice has no
            // error and completed false, so the last branch just hides the HUD.
            hud->hudShowWithTitle("");
            if (error) hud->hudChangeToError(error->localizedDescription());
            else if (completed && type == UIActivityTypeSaveToCameraRoll) hud->hudChangeToSaved();
            else if (completed) hud->hudChangeToDone();
            else hud->hudHideWithoutAnimation();
        }
        // Outside the HUD branch: playback resumes after success, error and cancel alike, even on
        // a screen without a HUD.
        if (share)
            if (PlayerManager* player = share->sharePlayer()) player->play();
    };
    screen.presentViewController(sheet, true, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto* share = dynamic_cast<LVMediaPlayerShare*>(self.get()))
            if (PlayerManager* player = share->sharePlayer()) player->pause();
    });
}

void LVMediaPlayerShare::presentShareError(const std::string& message) {
    Log::error("LVMediaPlayerController", "share failed: %s", message.c_str());
    // For a failed copy this replaces the HUD that shareCurrentMedia put up; a screen without one
    // gets the log line alone.
    if (UIViewControllerLV* hud = HudOf(shareScreen())) {
        hud->hudShowWithTitle("");
        hud->hudChangeToError(message);
    }
}
