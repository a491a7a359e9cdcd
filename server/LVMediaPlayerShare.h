#pragma once
// The player screen's action button: what plays is shared. A local file goes
// to the document options menu (first copied, off the main thread behind the
// HUD, to a free name in the cache folder, unless it lies in the cache folder
// or in the documents' "Sharing" folder already); any other URL goes to the share sheet, with the
// player paused while the sheet is up and playing again after it, and the
// outcome shown in the screen's HUD.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/UIDocumentInteractionController.h"
#include "platform/ui/UIViewController.h"
#include "server/player/PlayerManager.h"

class LVMediaPlayerShare : public lv::UIDocumentInteractionControllerDelegate {
public:
    virtual ~LVMediaPlayerShare();

    // The file a local path is shared as: the path itself inside the cache
    // folder or "<documents>/Sharing", else its copy under a free name in the
    // cache folder; none (with the reason) when the path names no file or
    // the copy cannot be made.
    static std::optional<std::string> fileToShare(const std::string& path, std::string* error = nullptr);

    // The document menu's controller while it is open.
    std::shared_ptr<lv::UIDocumentInteractionController> docController;

protected:
    void shareCurrentMedia();
    virtual lv::UIViewController& shareScreen() = 0;
    virtual lv::PlayerManager* sharePlayer() = 0;

    // Either menu closing lets go of the controller.
    void documentInteractionControllerDidDismissOptionsMenu(lv::UIDocumentInteractionController&) override;
    void documentInteractionControllerDidDismissOpenInMenu(lv::UIDocumentInteractionController&) override;

private:
    void presentDocumentMenu(const std::string& path);
    void presentShareSheet(const std::string& url);
    void presentShareError(const std::string& message);
};
