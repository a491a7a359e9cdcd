#pragma once
// Menus for one document URL. The options menu offers the default
// application, the others GIO lists for the document's type, copying the URL
// to the pasteboard and, for a file, saving it to a folder (the document
// picker); the open-in menu offers the applications only. Each menu is an
// action sheet over the view's window, anchored at the given rectangle on a
// pad; the delegate hears when it is dismissed, whatever was chosen, and
// when a document is handed to an application.
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/ui/UIDocumentPickerViewController.h"

namespace lv {

class UIView;
class UIAlertController;
class UIDocumentInteractionController;

class UIDocumentInteractionControllerDelegate {
public:
    virtual ~UIDocumentInteractionControllerDelegate() = default;
    virtual void documentInteractionControllerDidDismissOptionsMenu(UIDocumentInteractionController&) {}
    virtual void documentInteractionControllerDidDismissOpenInMenu(UIDocumentInteractionController&) {}
    virtual void documentInteractionControllerWillBeginSendingToApplication(UIDocumentInteractionController&,
                                                                            const std::string& application) {
        (void)application;
    }
    virtual void documentInteractionControllerDidEndSendingToApplication(UIDocumentInteractionController&,
                                                                         const std::string& application) {
        (void)application;
    }
};

class UIDocumentInteractionController : public std::enable_shared_from_this<UIDocumentInteractionController>,
                                        private UIDocumentPickerDelegate {
public:
    static std::shared_ptr<UIDocumentInteractionController> interactionControllerWithURL(std::string url);
    explicit UIDocumentInteractionController(std::string url) : URL(std::move(url)) {}

    std::string URL;
    // The document's name ("" = the URL's last component) and its content type.
    std::string name() const;
    std::string UTI() const;
    UIDocumentInteractionControllerDelegate* delegate = nullptr;  // not owned

    // False (and nothing shown) when there is nothing to offer.
    bool presentOptionsMenuFromRect(CGRect rect, UIView& inView, bool animated);
    bool presentOpenInMenuFromRect(CGRect rect, UIView& inView, bool animated);
    void dismissMenuAnimated(bool animated);
    // The sheet shown now, if any (tests choose its actions).
    UIAlertController* menu() const { return menu_.get(); }

private:
    bool present(bool options, CGRect rect, UIView& view, bool animated);
    void dismissed(bool options);
    void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&, const std::vector<std::string>&) override;
    void documentPickerWasCancelled(UIDocumentPickerViewController&) override;

    std::shared_ptr<UIAlertController> menu_;
    std::shared_ptr<UIDocumentInteractionController> keepWhilePicking_;
    bool menuIsOptions_ = true;
};

} // namespace lv
