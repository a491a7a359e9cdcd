/*
 * Walks through the share sheet and the document menus as a user would, by tapping views found by
 * identifier, and checks what reached the pasteboard, the file system or the recorder
 * applications. presentSheet installs a completion handler that writes to `finished`, so a test
 * taps an entry and then reads the outcome there. The private desktop supplies the applications
 * and the home folders. For document menus a delegate owns the controller and releases it from
 * inside the dismissal callback, which the controller has to survive.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/FileURL.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIDocumentInteractionController.h"
#include "platform/ui/UIPasteboard.h"
#include "tests/platform/ui/services/ServiceScreenTest.h"
#include "tests/platform/ui/services/DesktopEnvironment.h"

namespace lv {
namespace {

namespace fs = std::filesystem;

// Holds the outcome of the latest sheet, while `calls` adds up over all sheets of one test and so
// reveals a handler that ran twice or not at all.
struct Finished {
    int calls = 0;
    std::string type;
    bool completed = false;
    std::optional<Error> error;
};

class ShareSheetTest : public test::ServiceScreenTest {
protected:
    // The exclusions and the handler are set before the sheet is presented. The handler captures
    // the fixture, which outlives the sheets of its test.
    std::shared_ptr<UIActivityViewController> presentSheet(std::vector<UIActivityItem> items,
                                                      std::vector<std::string> excluded = {}) {
        auto sheet = std::make_shared<UIActivityViewController>(std::move(items));
        sheet->excludedActivityTypes = std::move(excluded);
        sheet->completionWithItemsHandler = [this](const std::string& type, bool completed,
                                                   const std::optional<Error>& error) {
            ++finished.calls;
            finished.type = type;
            finished.completed = completed;
            finished.error = error;
        };
        sheet->popoverPresentationController().sourceView = &root->view();
        present(sheet);
        return sheet;
    }
    // The 8 by 8 size is what the photo test looks for in the saved picture.
    static UIImage smallImage() {
        auto bitmap = *Bitmap::create(8, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) bitmap.row(y)[x] = 0xff2080c0;
        return UIImage::imageWithBitmap(std::move(bitmap));
    }
    Finished finished;
};

// The ten types the application's share sheets leave out.
const std::vector<std::string> kExcluded = {
    UIActivityTypeMessage,         UIActivityTypeMail,           UIActivityTypePrint,
    UIActivityTypeCopyToPasteboard, UIActivityTypeAssignToContact, UIActivityTypePostToFlickr,
    UIActivityTypeSaveToCameraRoll, UIActivityTypeAddToReadingList, UIActivityTypePostToVimeo,
    UIActivityTypeAirDrop};

TEST_F(ShareSheetTest, ExcludedTypesAreAbsentAndCancelCompletesWithNo) {
    std::vector<UIActivityItem> items = {UIActivityItem::withText("Try this"),
                                         UIActivityItem::withURL("https://example.org/app"),
                                         UIActivityItem::withImage(smallImage())};
    {
        // This sheet is not presented; it just lists what the three items offer with nothing
        // excluded.
        UIActivityViewController all(items);
        EXPECT_EQ(all.availableActivityTypes(),
                  (std::vector<std::string>{UIActivityTypeCopyToPasteboard, UIActivityTypeOpenInDefaultApplication,
                                            UIActivityTypeSaveToFolder, UIActivityTypeMail,
                                            UIActivityTypeSaveToCameraRoll}));
    }
    auto sheet = presentSheet(items, kExcluded);
    // Of the five types above, Copy, Mail and Save to Photos are in kExcluded, which leaves two.
    EXPECT_EQ(sheet->availableActivityTypes(),
              (std::vector<std::string>{UIActivityTypeOpenInDefaultApplication, UIActivityTypeSaveToFolder}));
    EXPECT_FALSE(UIInspector::findByIdentifier(window(), "Copy"));
    EXPECT_FALSE(UIInspector::findByIdentifier(window(), "Mail"));
    EXPECT_TRUE(UIInspector::findByIdentifier(window(), "Open"));
    EXPECT_TRUE(test::matchesStored(window(), "share-sheet"));
    tap("Cancel");
    EXPECT_EQ(finished.calls, 1);
    EXPECT_EQ(finished.type, "");
    EXPECT_FALSE(finished.completed);
    EXPECT_FALSE(root->presentedViewController());
    // A tap beside the sheet cancels as well.
    presentSheet(items, kExcluded);
    ASSERT_TRUE(root->presentedViewController());
    // Calls the background handler directly instead of sending a touch beside the sheet.
    root->presentedViewController()->presentationBackgroundTapped();
    advance(0.5);
    // The count is the proof of the second cancel, since `completed` was already false from the
    // first.
    EXPECT_EQ(finished.calls, 2);
    EXPECT_FALSE(finished.completed);
}

TEST_F(ShareSheetTest, CopyPutsTheItemsOnThePasteboard) {
    long before = UIPasteboard::generalPasteboard().changeCount();
    presentSheet({UIActivityItem::withText("Recommended: Lumivo"), UIActivityItem::withURL("https://example.org/app")});
    tap("Copy");
    EXPECT_EQ(finished.type, UIActivityTypeCopyToPasteboard);
    EXPECT_TRUE(finished.completed);
    auto& board = UIPasteboard::generalPasteboard();
    // Both items go onto the pasteboard as one change, so the count rises by 1 and not by 2.
    EXPECT_EQ(board.changeCount(), before + 1);
    EXPECT_EQ(board.string().value_or(""), "Recommended: Lumivo");
    EXPECT_EQ(board.URL().value_or(""), "https://example.org/app");
}

TEST_F(ShareSheetTest, OpenMailAndPhotosReachTheDesktop) {
    presentSheet({UIActivityItem::withURL("https://example.org/opened-from-sheet")});
    tap("Open");
    EXPECT_EQ(finished.type, UIActivityTypeOpenInDefaultApplication);
    EXPECT_TRUE(finished.completed);
    EXPECT_TRUE(test::recorderSaw("https://example.org/opened-from-sheet"));

    presentSheet({UIActivityItem::withText("Look at this & that"), UIActivityItem::withURL("https://example.org/v")});
    tap("Mail");
    EXPECT_EQ(finished.type, UIActivityTypeMail);
    EXPECT_TRUE(finished.completed);
    // The items are joined by a line break, %0A, and then escaped. The & of the text has to become
    // %26, or it would end the body parameter.
    EXPECT_TRUE(test::recorderSaw("mailto:?body=Look%20at%20this%20%26%20that%0Ahttps%3A%2F%2Fexample.org%2Fv"));

    std::string photos = test::desktopRoot() + "/home/Pictures";
    std::string video = test::desktopRoot() + "/clip.mp4";
    std::ofstream(video) << "not really a video";
    // The two kinds of item are saved differently: the file keeps its own name, while the image,
    // which has none, becomes Image.png.
    presentSheet({UIActivityItem::withImage(smallImage()), UIActivityItem::withURL(FileURL::fileURLWithPath(video))});
    tap("Save to Photos");
    EXPECT_EQ(finished.type, UIActivityTypeSaveToCameraRoll);
    EXPECT_TRUE(finished.completed);
    EXPECT_TRUE(fs::exists(photos + "/clip.mp4"));
    UIImage saved = UIImage::imageWithContentsOfFile(photos + "/Image.png");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved.size().width, 8);
}

TEST_F(ShareSheetTest, SaveToFolderAsksTheDocumentPickerForAFolder) {
    std::string file = test::desktopRoot() + "/report.txt";
    std::ofstream(file) << "the report";
    presentSheet({UIActivityItem::withURL(FileURL::fileURLWithPath(file))});
    tap("Save to Folder");
    // Choosing the folder action replaces the sheet with the picker, so the picker is now what
    // root presents. The cast gives null if anything else is there.
    auto* picker = dynamic_cast<UIDocumentPickerViewController*>(root->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isExporting());
    // The first tap selects the folder and the second confirms it; the result is checked after
    // both.
    tap("Documents");
    tap("picker.done");
    EXPECT_EQ(finished.type, UIActivityTypeSaveToFolder);
    EXPECT_TRUE(finished.completed);
    EXPECT_EQ(test::readFile(test::desktopRoot() + "/home/Documents/report.txt"), "the report");
    EXPECT_TRUE(fs::exists(file));  // a copy: the shared file stays
    EXPECT_FALSE(root->presentedViewController());
}

// Records the callbacks in order and owns the controller through `held`.
class DocumentDelegate : public UIDocumentInteractionControllerDelegate {
public:
    void documentInteractionControllerDidDismissOptionsMenu(UIDocumentInteractionController&) override {
        calls.push_back("options dismissed");
        // This may drop the last reference while the controller is still calling its delegate, so
        // the controller must not depend on its owner to stay alive until the callback returns.
        held.reset();  // as the screens do: the controller is let go here
    }
    void documentInteractionControllerDidDismissOpenInMenu(UIDocumentInteractionController&) override {
        calls.push_back("open-in dismissed");
        held.reset();
    }
    void documentInteractionControllerWillBeginSendingToApplication(UIDocumentInteractionController&,
                                                                    const std::string& app) override {
        calls.push_back("sending to " + app);
    }
    std::vector<std::string> calls;
    std::shared_ptr<UIDocumentInteractionController> held;
};

TEST_F(ShareSheetTest, DocumentMenusOfferTheApplicationsForTheType) {
    std::string file = test::desktopRoot() + "/home/Documents/menu.txt";
    std::ofstream(file) << "menu";
    DocumentDelegate delegate;
    delegate.held = UIDocumentInteractionController::interactionControllerWithURL(FileURL::fileURLWithPath(file));
    delegate.held->delegate = &delegate;
    // Watches the controller without owning it, to show later that nothing else kept it alive.
    std::weak_ptr<UIDocumentInteractionController> weak = delegate.held;
    ASSERT_TRUE(delegate.held->presentOptionsMenuFromRect({}, root->view(), true));
    advance(0.5);
    std::vector<std::string> titles;
    for (auto& a : delegate.held->menu()->actions()) titles.push_back(a->title);
    // The applications come first, with the default one leading, then the general actions.
    EXPECT_EQ(titles, (std::vector<std::string>{"Open with Recorder", "Open with Viewer", "Copy", "Save to Folder",
                                                "Cancel"}));
    tap("Open with Viewer");
    // Order matters: the delegate hears of the sending before the dismissal, in which it lets the
    // controller go.
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"sending to viewer.desktop", "options dismissed"}));
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(test::recorderSaw(file, "viewer"));

    // The open-in menu of a web document: its scheme's handler, no copy, no save.
    delegate.calls.clear();
    // A new controller is needed, since the dismissal above released the first one.
    delegate.held = UIDocumentInteractionController::interactionControllerWithURL("http://192.0.2.1:1314/%25/a.mp4");
    delegate.held->delegate = &delegate;
    ASSERT_TRUE(delegate.held->presentOpenInMenuFromRect({}, root->view(), true));
    advance(0.5);
    // Two entries: the one application for the scheme, and Cancel.
    EXPECT_EQ(delegate.held->menu()->actions().size(), 2u);
    tap("Cancel");
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"open-in dismissed"}));

    // Nothing opens this scheme: no open-in menu.
    auto none = UIDocumentInteractionController::interactionControllerWithURL("nothing://x/y.bin");
    // With no application to offer, the call returns false and nothing is presented, so no
    // dismissal is waited for.
    EXPECT_FALSE(none->presentOpenInMenuFromRect({}, root->view(), true));
    EXPECT_FALSE(root->presentedViewController());
}

} // namespace
} // namespace lv
