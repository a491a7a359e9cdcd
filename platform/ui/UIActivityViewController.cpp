/*
 * Builds an action sheet from the kinds of items it is given and carries out the activity the user
 * picks. Loading the view turns each available type into an alert action; the base class dismisses
 * the sheet first and then runs the action's handler, which leads to perform(). Most activities
 * finish there and report through complete(). Saving to a folder goes on in a document picker, so
 * the controller keeps itself and its temporary files until the picker's delegate call arrives.
 */
#include "platform/ui/UIActivityViewController.h"

#include <glib.h>

#include <algorithm>
#include <filesystem>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/DesktopApplications.h"
#include "platform/ui/FileURL.h"
#include "platform/ui/UIPasteboard.h"

namespace fs = std::filesystem;

namespace lv {

namespace {

// Only the file name is handed over for matching, not the file's contents.
bool isMediaFile(const std::string& path) {
    return UIDocumentPickerViewController::fileMatches(fs::path(path).filename().string(), {UTTypeImage, UTTypeMovie});
}

Error activityError(const std::string& text) { return Error{"UIActivityErrorDomain", 1, text}; }

} // namespace

UIActivityViewController::UIActivityViewController(std::vector<UIActivityItem> activityItems)
    : UIAlertController("", "", UIAlertControllerStyle::ActionSheet), items_(std::move(activityItems)) {}

std::string UIActivityViewController::titleForActivityType(const std::string& type) {
    if (type == UIActivityTypeCopyToPasteboard) return "Copy";
    if (type == UIActivityTypeOpenInDefaultApplication) return "Open";
    if (type == UIActivityTypeSaveToFolder) return "Save to Folder";
    if (type == UIActivityTypeMail) return "Mail";
    if (type == UIActivityTypeSaveToCameraRoll) return "Save to Photos";
    return type;
}

std::string UIActivityViewController::photoLibraryFolder() { return PHPhotoLibrary::defaultRoot(); }

// Collects what the items allow and then offers types in a fixed order. A single web address with
// default programs for it and for mail gives Copy, Open and Mail; a file URL adds Save to Folder,
// and Save to Photos if its name matches an image or movie.
std::vector<std::string> UIActivityViewController::availableActivityTypes() const {
    bool anything = !items_.empty(), text = false, webURL = false, openable = false, files = false, media = false;
    for (auto& item : items_) {
        switch (item.kind) {
        case UIActivityItem::Kind::Text:
            text = true;
            break;
        case UIActivityItem::Kind::URL:
            if (auto path = FileURL::path(item.text)) {
                files = true;
                media = media || isMediaFile(*path);
            } else {
                webURL = true;
            }
            // Applies to file and web URLs alike; one URL with a default application is enough,
            // and later ones are then not looked up.
            openable = openable || DesktopApplications::shared().defaultApplicationForURL(item.text).has_value();
            break;
        case UIActivityItem::Kind::Image:
            files = media = true;
            break;
        }
    }
    std::vector<std::string> out;
    // Exclusion compares the text of the type strings, not their pointers.
    auto offer = [&](bool when, const char* type) {
        if (when && std::find(excludedActivityTypes.begin(), excludedActivityTypes.end(), type) ==
                        excludedActivityTypes.end())
            out.push_back(type);
    };
    offer(anything, UIActivityTypeCopyToPasteboard);
    offer(openable, UIActivityTypeOpenInDefaultApplication);
    offer(files, UIActivityTypeSaveToFolder);
    offer((text || webURL) && DesktopApplications::shared().defaultApplicationForURL("mailto:").has_value(),
          UIActivityTypeMail);
    offer(media, UIActivityTypeSaveToCameraRoll);
    return out;
}

void UIActivityViewController::loadView() {
    // The actions are built on first load, so exclusions set after construction still count, while
    // later changes do not. The flag keeps a second load from adding every row twice.
    if (!prepared_) {
        prepared_ = true;
        for (auto& type : availableActivityTypes())
            addAction(UIAlertAction::actionWithTitle(titleForActivityType(type), UIAlertActionStyle::Default,
                                                     [this, type](UIAlertAction&) { perform(type); }));
        // An empty type with completed false tells the handler that the sheet was cancelled. A tap
        // outside the sheet can end here too, since the base class looks for a cancel action.
        addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel,
                                                 [this](UIAlertAction&) { complete("", false, std::nullopt); }));
    }
    // The base class lays out the actions present at this moment, so it has to come after they are
    // added.
    UIAlertController::loadView();
}

void UIActivityViewController::viewDidAppear(bool animated) {
    UIAlertController::viewDidAppear(animated);
    // Noted while the sheet is still up, because perform() runs after its dismissal and needs a
    // controller to present the picker from.
    presenter_ = presentingViewController();
}

void UIActivityViewController::complete(const std::string& type, bool completed, std::optional<Error> error) {
    if (completionWithItemsHandler) completionWithItemsHandler(type, completed, error);
}

// Turns the items into paths on disk. Texts and web URLs give none, and images are first written
// out as PNG files. Those new files are also listed in temporary, so that the caller deletes them
// and not the user's own files.
std::vector<std::string> UIActivityViewController::filesToSave(bool mediaOnly, std::vector<std::string>* temporary) const {
    std::vector<std::string> paths;
    for (auto& item : items_) {
        if (item.kind == UIActivityItem::Kind::URL) {
            auto path = FileURL::path(item.text);
            if (path && (!mediaOnly || isMediaFile(*path))) paths.push_back(*path);
        } else if (item.kind == UIActivityItem::Kind::Image) {
            auto png = UIImagePNGRepresentation(item.image);
            // An image that cannot be encoded or written is left out, and the remaining items
            // still go through.
            if (!png) continue;
            std::string folder = Sandbox::temporaryPath() + "/SharedImages";
            Sandbox::ensureDirectory(folder);
            // Images share one base name, so each asks for a free path after the one before it was
            // written.
            std::string path = UIDocumentPickerViewController::freePathInFolder(folder, "Image.png");
            if (!AtomicFile::write(path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size())))
                continue;
            paths.push_back(path);
            if (temporary) temporary->push_back(path);
        }
    }
    return paths;
}

void UIActivityViewController::perform(const std::string& type) {
    if (type == UIActivityTypeCopyToPasteboard) {
        std::vector<PasteboardItem> board;
        for (auto& item : items_) {
            if (item.kind == UIActivityItem::Kind::Text) board.push_back({item.text, std::nullopt, {}});
            else if (item.kind == UIActivityItem::Kind::URL) board.push_back({std::nullopt, item.text, {}});
            else board.push_back({std::nullopt, std::nullopt, item.image});
        }
        UIPasteboard::generalPasteboard().setItems(std::move(board));
        complete(type, true, std::nullopt);
    } else if (type == UIActivityTypeOpenInDefaultApplication) {
        std::string failure;
        int opened = 0;
        for (auto& item : items_)
            if (item.kind == UIActivityItem::Kind::URL) {
                // Every URL is tried even after a failure, and the last error text wins. With one
                // of two opened, the handler gets completed true together with an error.
                std::string error;
                if (DesktopApplications::shared().openURL(item.text, {}, &error)) ++opened;
                else failure = error;
            }
        if (failure.empty()) complete(type, opened > 0, std::nullopt);
        else complete(type, opened > 0, activityError(failure));
    } else if (type == UIActivityTypeMail) {
        std::string body;
        for (auto& item : items_)
            if (item.kind == UIActivityItem::Kind::Text ||
                (item.kind == UIActivityItem::Kind::URL && !FileURL::isFileURL(item.text)))
                body += (body.empty() ? "" : "\n") + item.text;
        // Reserved characters are escaped, since a raw "&" in a text would end the body field: "a
        // & b" becomes "a%20%26%20b". GLib allocates the result, hence g_free.
        gchar* escaped = g_uri_escape_string(body.c_str(), nullptr, FALSE);
        std::string url = std::string("mailto:?body=") + (escaped ? escaped : "");
        g_free(escaped);
        std::string error;
        bool ok = DesktopApplications::shared().openURL(url, {}, &error);
        complete(type, ok, ok ? std::nullopt : std::optional<Error>(activityError(error)));
    } else if (type == UIActivityTypeSaveToCameraRoll) {
        std::vector<std::string> temporary;
        auto paths = filesToSave(true, &temporary);
        std::string folder = photoLibraryFolder();
        std::error_code ec;
        fs::create_directories(folder, ec);
        // Having nothing to save counts as failure. One failed copy also makes the result false,
        // but the other files are still copied: with three files and the second failing, two
        // arrive.
        bool ok = !paths.empty();
        for (auto& p : paths) {
            fs::path to = UIDocumentPickerViewController::freePathInFolder(folder, fs::path(p).filename().string());
            fs::copy_file(p, to, ec);
            if (ec) {
                Log::warning("share", "cannot save %s to %s: %s", p.c_str(), folder.c_str(), ec.message().c_str());
                ok = false;
            }
        }
        // The copies are made by now, so the PNGs written for this go whether or not copying
        // succeeded.
        for (auto& t : temporary) fs::remove(t, ec);
        complete(type, ok, ok ? std::nullopt : std::optional<Error>(activityError("cannot save to " + folder)));
    } else if (type == UIActivityTypeSaveToFolder) {
        // The list is a member because the files must outlast this call, until the picker reports
        // back.
        temporaryFiles_.clear();
        auto paths = filesToSave(false, &temporaryFiles_);
        std::vector<std::string> urls;
        for (auto& p : paths) urls.push_back(FileURL::fileURLWithPath(p));
        auto picker = UIDocumentPickerViewController::forExportingURLs(urls, true);
        picker->delegate = this;
        // The sheet is already dismissed, so this reference to itself keeps the delegate alive
        // while the picker is open. Both delegate methods release it; a new way out must do so
        // too, or the controller leaks.
        keepWhilePicking_ = std::static_pointer_cast<UIActivityViewController>(shared_from_this());
        UIViewController* from = presenter_;
        if (!from)
            if (UIWindow* w = UIApplication::sharedApplication().keyWindow()) from = w->rootViewController();
        if (from) from = from->topPresentedViewController();
        // With nothing to present from, the cancel path still deletes the files, drops the
        // self-reference and reports to the handler.
        if (from) from->presentViewController(picker, true);
        else documentPickerWasCancelled(*picker);
    }
}

// Moving the self-reference into a local ends the cycle but keeps the object alive until
// complete() has returned. An empty list of URLs is reported as not completed.
void UIActivityViewController::documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&,
                                                                    const std::vector<std::string>& urls) {
    auto keep = std::move(keepWhilePicking_);
    std::error_code ec;
    for (auto& t : temporaryFiles_) fs::remove(t, ec);
    complete(UIActivityTypeSaveToFolder, !urls.empty(), std::nullopt);
}

// Same release order as after a pick: take the reference, delete the temporary files, then report.
void UIActivityViewController::documentPickerWasCancelled(UIDocumentPickerViewController&) {
    auto keep = std::move(keepWhilePicking_);
    std::error_code ec;
    for (auto& t : temporaryFiles_) fs::remove(t, ec);
    complete(UIActivityTypeSaveToFolder, false, std::nullopt);
}

} // namespace lv
