#pragma once
// The share sheet: what Linux can do with a few items (texts, web and file
// URLs, images), as an action sheet of activities, each with its activity
// type string:
//   copy                 - the items on the general pasteboard
//   open                 - each URL in its default application
//   save to a folder     - file URLs and images, into a folder the document picker asks for
//   mail                 - a "mailto:" address with the texts and web URLs as body,
//                          offered when a mail program handles "mailto:"
//   save to photo folder - images, image and video files, into the photo library's folder
// Excluded types are left out; the completion hears the chosen type and
// whether it completed, or no type and NO when the sheet was cancelled.
//
// Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/UIImage.h"
#include "platform/net/Error.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIDocumentPickerViewController.h"

namespace lv {

inline constexpr const char* UIActivityTypeCopyToPasteboard = "lv.activity.CopyToPasteboard";
inline constexpr const char* UIActivityTypeMail = "lv.activity.Mail";
inline constexpr const char* UIActivityTypeSaveToCameraRoll = "lv.activity.SaveToCameraRoll";
inline constexpr const char* UIActivityTypeMessage = "lv.activity.Message";
inline constexpr const char* UIActivityTypePrint = "lv.activity.Print";
inline constexpr const char* UIActivityTypeAssignToContact = "lv.activity.AssignToContact";
inline constexpr const char* UIActivityTypePostToFlickr = "lv.activity.PostToFlickr";
inline constexpr const char* UIActivityTypeAddToReadingList = "lv.activity.AddToReadingList";
inline constexpr const char* UIActivityTypePostToVimeo = "lv.activity.PostToVimeo";
inline constexpr const char* UIActivityTypeAirDrop = "lv.activity.AirDrop";
inline constexpr const char* UIActivityTypeOpenInDefaultApplication = "lv.activity.OpenInDefaultApplication";
inline constexpr const char* UIActivityTypeSaveToFolder = "lv.activity.SaveToFolder";

struct UIActivityItem {
    enum class Kind { Text, URL, Image };
    Kind kind = Kind::Text;
    std::string text;  // the text, or the URL's absolute text
    UIImage image;
    static UIActivityItem withText(std::string t) { return {Kind::Text, std::move(t), {}}; }
    static UIActivityItem withURL(std::string u) { return {Kind::URL, std::move(u), {}}; }
    static UIActivityItem withImage(UIImage i) { return {Kind::Image, {}, std::move(i)}; }
};

class UIActivityViewController : public UIAlertController, private UIDocumentPickerDelegate {
public:
    // No application activities: only the desktop's.
    explicit UIActivityViewController(std::vector<UIActivityItem> activityItems);
    std::string className() const override { return "UIActivityViewController"; }

    std::vector<std::string> excludedActivityTypes;
    using CompletionWithItemsHandler =
        std::function<void(const std::string& activityType, bool completed, const std::optional<Error>& error)>;
    CompletionWithItemsHandler completionWithItemsHandler;

    const std::vector<UIActivityItem>& activityItems() const { return items_; }
    // What the sheet offers for its items, in order, without the excluded ones.
    std::vector<std::string> availableActivityTypes() const;
    static std::string titleForActivityType(const std::string& type);
    // Where images and videos are saved: the photo library's folder.
    static std::string photoLibraryFolder();

    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    void perform(const std::string& type);
    void complete(const std::string& type, bool completed, std::optional<Error> error);
    void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&, const std::vector<std::string>&) override;
    void documentPickerWasCancelled(UIDocumentPickerViewController&) override;
    std::vector<std::string> filesToSave(bool mediaOnly, std::vector<std::string>* temporary) const;

    std::vector<UIActivityItem> items_;
    bool prepared_ = false;
    UIViewController* presenter_ = nullptr;
    std::shared_ptr<UIActivityViewController> keepWhilePicking_;
    std::vector<std::string> temporaryFiles_;
};

} // namespace lv
