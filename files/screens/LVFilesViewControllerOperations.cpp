// Stand-ins for the file commands the menus, the toolbar and the swipe
// actions call (new folder, rename, the clipboard, delete, import, share,
// the desktop's file manager, the WiFi popup, the locks): the full commands
// replace this file.
#include "files/screens/LVFilesViewController.h"
#include "files/screens/LVUploadViewController.h"
#include "platform/foundation/Log.h"
#include "platform/ui/PopupController.h"

using namespace lv;

namespace {
constexpr const char* kTag = "Files";
void notYet(const char* what) { Log::info(kTag, "%s: not available in this build", what); }
} // namespace

std::optional<Dictionary>& LVFilesViewController::FilesClipboard() {
    static std::optional<Dictionary> clipboard;
    return clipboard;
}

void LVFilesViewController::onBtnNewFolder() { notYet("new folder"); }
void LVFilesViewController::renameFile(long) { notYet("rename"); }
void LVFilesViewController::onBtnCopy() { notYet("copy"); }
void LVFilesViewController::onBtnCut() { notYet("cut"); }
void LVFilesViewController::onPasteFiles() { notYet("paste"); }
void LVFilesViewController::onBtnDelete() { notYet("delete"); }
void LVFilesViewController::deleteFile(long) { notYet("delete"); }
void LVFilesViewController::onBtnShare(UIView*) { notYet("share"); }
void LVFilesViewController::onPickFiles() { notYet("import"); }
void LVFilesViewController::openFilesApp() { notYet("open in the file manager"); }
void LVFilesViewController::authorizeWithCompletionHandler(std::function<void()>) { notYet("unlock"); }
void LVFilesViewController::lockFolder(long) { notYet("lock"); }

void LVFilesViewController::onUploadFiles() {
    setIsEditing(false);
    LVUploadViewController::presentInPopup(*this, true);
}
