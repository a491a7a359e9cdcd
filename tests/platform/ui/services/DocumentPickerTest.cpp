/*
 * Drives a document picker by simulated taps over a real folder tree and checks the rows it lists,
 * the URLs it reports and the files left on disk. The fixture fills an Import folder before each
 * test and removes it afterwards, and a recording delegate keeps what the picker answered. Tests
 * present a picker, walk down through Documents to Import, then read the delegate. The tree lies
 * under the private desktop's root, which must be set up before the first test runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/Sandbox.h"
#include "platform/ui/FileURL.h"
#include "platform/ui/UIDocumentPickerViewController.h"
#include "tests/platform/ui/services/ServiceScreenTest.h"
#include "tests/platform/ui/services/DesktopEnvironment.h"

namespace lv {
namespace {

namespace fs = std::filesystem;

// Both outcomes raise the same counter, so a count of 1 also proves that a pick was not followed
// by a cancel, or the reverse.
class RecordingPickerDelegate : public UIDocumentPickerDelegate {
public:
    void documentPickerDidPickDocumentsAtURLs(UIDocumentPickerViewController&,
                                              const std::vector<std::string>& u) override {
        ++calls;
        urls = u;
    }
    void documentPickerWasCancelled(UIDocumentPickerViewController&) override {
        ++calls;
        cancelled = true;
    }
    int calls = 0;
    bool cancelled = false;
    std::vector<std::string> urls;
};

class DocumentPickerTest : public test::ServiceScreenTest {
protected:
    void SetUp() override {
        ServiceScreenTest::SetUp();
        folder = test::desktopRoot() + "/home/Documents/Import";
        fs::create_directories(folder + "/Holiday");
        // Three files match the types the picker asks for; notes.txt and .hidden.jpg are there to
        // be left out. Each file's content names it, so a copy can be traced to its source.
        for (std::string name : {"beach.jpg", "song.mp3", "clip.mov", "notes.txt", ".hidden.jpg"})
            std::ofstream(folder + "/" + name) << "content of " << name;
    }
    void TearDown() override {
        // Removes exported files as well, so the name "beach 2.jpg" is free again for the next run
        // of the export test.
        fs::remove_all(folder);
        ServiceScreenTest::TearDown();
    }
    std::shared_ptr<UIDocumentPickerViewController> presentPicker(bool multiple) {
        auto picker = std::make_shared<UIDocumentPickerViewController>(
            std::vector<std::string>{UTTypeImage, UTTypeMovie, UTTypeAudio}, true);
        picker->allowsMultipleSelection = multiple;
        picker->shouldShowFileExtension = true;
        picker->delegate = &delegate;
        present(picker);
        return picker;
    }
    RecordingPickerDelegate delegate;
    std::string folder;
};

TEST_F(DocumentPickerTest, FilesChosenByTapsAreAnsweredAsURLsOfCopies) {
    auto picker = presentPicker(true);
    EXPECT_EQ(picker->rowTitles(), (std::vector<std::string>{"Home", "Documents", "Pictures"}));
    tap("Documents");
    tap("Import");
    // Folders first, then the files of the asked types; no hidden or other files.
    EXPECT_EQ(picker->rowTitles(), (std::vector<std::string>{"Holiday", "beach.jpg", "clip.mov", "song.mp3"}));
    tap("song.mp3");
    tap("beach.jpg");
    EXPECT_TRUE(test::matchesStored(window(), "document-picker"));
    tap("song.mp3");  // a second tap takes it back
    // The choice has gone from song, to song and beach, to beach alone, and now to beach and clip.
    // None of these taps reaches the delegate; only the done button does.
    tap("clip.mov");
    EXPECT_EQ(delegate.calls, 0);
    tap("picker.done");
    ASSERT_EQ(delegate.calls, 1);
    ASSERT_EQ(delegate.urls.size(), 2u);
    std::vector<std::string> names;
    for (auto& url : delegate.urls) {
        auto path = FileURL::path(url);
        ASSERT_TRUE(path) << url;
        // Copies in the sandbox's tmp, which the receiver may move away.
        EXPECT_EQ(path->rfind(Sandbox::temporaryPath(), 0), 0u) << *path;
        names.push_back(fs::path(*path).filename().string());
        EXPECT_EQ(test::readFile(*path), "content of " + names.back());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"beach.jpg", "clip.mov"}));
    // Picking has left the source file in place.
    EXPECT_TRUE(fs::exists(folder + "/beach.jpg"));
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(DocumentPickerTest, OneTapPicksWithoutMultipleSelectionAndCancelIsAnswered) {
    auto picker = presentPicker(false);
    EXPECT_TRUE(UIInspector::findByIdentifier(window(), "picker.done")->isHidden());
    tap("Documents");
    tap("Import");
    tap("Holiday");
    // Holiday was created empty, and the list adds no row for the parent folder; the way back is a
    // separate button.
    EXPECT_TRUE(picker->rowTitles().empty());
    tap("picker.up");  // back to Import
    tap("beach.jpg");
    ASSERT_EQ(delegate.calls, 1);
    ASSERT_EQ(delegate.urls.size(), 1u);
    EXPECT_EQ(fs::path(*FileURL::path(delegate.urls[0])).filename(), "beach.jpg");

    // Clears the first picker's answer, so the count of 1 below belongs to the cancel alone. The
    // object keeps its address, which the pickers point to.
    delegate = {};
    presentPicker(true);
    tap("picker.cancel");
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_TRUE(delegate.cancelled);
    EXPECT_TRUE(delegate.urls.empty());
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(DocumentPickerTest, ExportPlacesFilesUnderFreeNames) {
    // The source sits outside Import but shares its name with a file already there, which forces a
    // clash on export.
    std::string source = test::desktopRoot() + "/beach.jpg";
    std::ofstream(source) << "exported";
    auto picker = UIDocumentPickerViewController::forExportingURLs({FileURL::fileURLWithPath(source)}, true);
    picker->delegate = &delegate;
    present(picker);
    tap("Documents");
    tap("Import");
    EXPECT_EQ(picker->rowTitles(), (std::vector<std::string>{"Holiday"}));  // folders only
    tap("picker.done");
    ASSERT_EQ(delegate.urls.size(), 1u);
    // The number goes before the extension: beach.jpg is taken, so the export becomes "beach
    // 2.jpg" and the file already there keeps its content.
    EXPECT_EQ(*FileURL::path(delegate.urls[0]), folder + "/beach 2.jpg");
    EXPECT_EQ(test::readFile(folder + "/beach 2.jpg"), "exported");
    EXPECT_EQ(test::readFile(folder + "/beach.jpg"), "content of beach.jpg");
}

} // namespace
} // namespace lv
