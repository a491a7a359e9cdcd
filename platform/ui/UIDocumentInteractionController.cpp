/*
 * Builds an action sheet for one URL and turns the choice into a hand-over to an application, a
 * pasteboard copy or an export to a folder. Both public present calls go through present(), which
 * keeps the sheet in menu_; while that is set, no second menu opens. The sheet's actions hold the
 * controller weakly, so its owner must keep it alive while the menu is up. Saving to a folder
 * replaces the sheet by a picker, and the controller then holds itself until the picker answers.
 * The controller must be owned by a shared_ptr, because dismissed() calls shared_from_this().
 */
#include "platform/ui/UIDocumentInteractionController.h"

#include <filesystem>

#include "platform/ui/DesktopApplications.h"
#include "platform/ui/FileURL.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIPasteboard.h"

namespace lv {

namespace {

// A view outside any window falls back to the key window. Null when there is no window or no root
// controller, which present() answers with false.
UIViewController* presenterFor(UIView& view) {
    UIWindow* w = view.window();
    if (!w) w = UIApplication::sharedApplication().keyWindow();
    UIViewController* root = w ? w->rootViewController() : nullptr;
    return root ? root->topPresentedViewController() : nullptr;
}

} // namespace

std::shared_ptr<UIDocumentInteractionController> UIDocumentInteractionController::interactionControllerWithURL(
    std::string url) {
    return std::make_shared<UIDocumentInteractionController>(std::move(url));
}

std::string UIDocumentInteractionController::name() const {
    if (auto path = FileURL::path(URL)) return std::filesystem::path(*path).filename().string();
    // The query and fragment go first, so a slash inside them is not taken for a path separator:
    // "docs/b.pdf?x=1/2" becomes "docs/b.pdf", then "b.pdf".
    std::string u = URL.substr(0, URL.find_first_of("?#"));
    auto slash = u.rfind('/');
    return slash == std::string::npos ? u : u.substr(slash + 1);
}

std::string UIDocumentInteractionController::UTI() const {
    // A file is looked up by its URL; any other URL has only its name to go by.
    if (FileURL::isFileURL(URL)) return DesktopApplications::contentTypeForURL(URL);
    return DesktopApplications::mimeTypeForFileName(name());
}

bool UIDocumentInteractionController::presentOptionsMenuFromRect(CGRect rect, UIView& inView, bool animated) {
    return present(true, rect, inView, animated);
}

bool UIDocumentInteractionController::presentOpenInMenuFromRect(CGRect rect, UIView& inView, bool animated) {
    return present(false, rect, inView, animated);
}

bool UIDocumentInteractionController::present(bool options, CGRect rect, UIView& view, bool animated) {
    UIViewController* from = presenterFor(view);
    if (!from || URL.empty() || menu_) return false;
    auto sheet = UIAlertController::alertControllerWithTitle(name(), "", UIAlertControllerStyle::ActionSheet);
    // The controller owns the sheet through menu_ and the sheet owns its actions, so a strong
    // capture here would be a cycle.
    std::weak_ptr<UIDocumentInteractionController> weak = weak_from_this();
    bool any = false;
    for (auto& app : DesktopApplications::shared().applicationsForURL(URL)) {
        any = true;
        sheet->addAction(UIAlertAction::actionWithTitle("Open with " + app.name, UIAlertActionStyle::Default,
                                                        [weak, options, app](UIAlertAction&) {
            // The locked pointer keeps the controller alive through both delegate calls, even if
            // the delegate lets go of it in the first.
            auto self = weak.lock();
            if (!self) return;
            if (self->delegate)
                self->delegate->documentInteractionControllerWillBeginSendingToApplication(*self, app.identifier);
            DesktopApplications::shared().openURL(self->URL, app.identifier, nullptr);
            if (self->delegate)
                self->delegate->documentInteractionControllerDidEndSendingToApplication(*self, app.identifier);
            self->dismissed(options);
        }));
    }
    if (options) {
        any = true;
        sheet->addAction(UIAlertAction::actionWithTitle("Copy", UIAlertActionStyle::Default, [weak](UIAlertAction&) {
            auto self = weak.lock();
            if (!self) return;
            UIPasteboard::generalPasteboard().setURL(self->URL);
            self->dismissed(true);
        }));
        if (FileURL::isFileURL(URL))
            sheet->addAction(UIAlertAction::actionWithTitle("Save to Folder", UIAlertActionStyle::Default,
                                                            [weak](UIAlertAction&) {
                auto self = weak.lock();
                if (!self) return;
                auto picker = UIDocumentPickerViewController::forExportingURLs({self->URL}, true);
                picker->delegate = self.get();
                // The picker's delegate pointer does not own this controller, so it holds itself
                // until one of the two picker callbacks runs.
                self->keepWhilePicking_ = self;
                // Cleared without dismissed(): the delegate hears of the dismissal only once the
                // picker has ended.
                self->menu_.reset();
                UIWindow* w = UIApplication::sharedApplication().keyWindow();
                UIViewController* root = w ? w->rootViewController() : nullptr;
                if (root) root->topPresentedViewController()->presentViewController(picker, true);
                else self->documentPickerWasCancelled(*picker);
            }));
    }
    // Only the open-in menu can get here, when no application handles the URL; menu_ is still
    // unset, so a later attempt is not blocked.
    if (!any) return false;
    sheet->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel, [weak, options](UIAlertAction&) {
        if (auto self = weak.lock()) self->dismissed(options);
    }));
    sheet->popoverPresentationController().sourceView = &view;
    sheet->popoverPresentationController().sourceRect = rect;
    menu_ = sheet;
    menuIsOptions_ = options;
    from->presentViewController(sheet, animated);
    return true;
}

void UIDocumentInteractionController::dismissMenuAnimated(bool animated) {
    if (!menu_) return;
    auto sheet = menu_;
    std::weak_ptr<UIDocumentInteractionController> weak = weak_from_this();
    // A presented sheet reports its dismissal from the completion; one that is not presented has
    // no completion to wait for, so the report is immediate.
    if (sheet->presentingViewController())
        sheet->dismissViewControllerAnimated(animated, [weak, options = menuIsOptions_] {
            if (auto self = weak.lock()) self->dismissed(options);
        });
    else dismissed(menuIsOptions_);
}

void UIDocumentInteractionController::dismissed(bool options) {
    // The delegate usually lets go of this controller here.
    auto keep = shared_from_this();
    // Cleared before the delegate is called, so that the delegate can present a new menu from its
    // callback.
    menu_.reset();
    if (!delegate) return;
    if (options) delegate->documentInteractionControllerDidDismissOptionsMenu(*this);
    else delegate->documentInteractionControllerDidDismissOpenInMenu(*this);
}

void UIDocumentInteractionController::documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&,
                                                                           const std::vector<std::string>&) {
    // Moving the self-reference into a local ends the cycle, yet keeps the controller alive until
    // dismissed() returns. The flag below is true because only the options menu offers the picker.
    auto keep = std::move(keepWhilePicking_);
    dismissed(true);
}

// Also called directly by the save action when there is no root controller to present the picker.
void UIDocumentInteractionController::documentPickerWasCancelled(UIDocumentPickerViewController&) {
    auto keep = std::move(keepWhilePicking_);
    dismissed(true);
}

} // namespace lv
