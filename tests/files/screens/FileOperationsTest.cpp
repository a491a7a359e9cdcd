// The file list's commands over a real documents folder, headless on the
// manual clock: rename and new folder through their alerts, the shared
// clipboard's copy, cut and paste, delete, row drag and drop, import through
// the toolkit's picker (started in a home folder of the test's own) and
// sharing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "files/screens/LVDocumentPickerViewController.h"
#include "files/screens/LVFilesViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/FileURL.h"
#include "platform/ui/StatusBarNotice.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UITextField.h"
#include "tests/files/screens/FileListSupport.h"

namespace {

using filestest::touch;
namespace fs = std::filesystem;

// The picker lists the home folder first: one of the test's own, set before GLib reads it.
std::string& homeDir() {
    // The string is built on the first call, so it needs no start-up order among globals. SetUp
    // assigns through the returned reference and the tests then read the same value.
    static std::string dir;
    return dir;
}

// GoogleTest runs SetUp before the first test and TearDown after the last one, so the tests share
// one home folder. AddGlobalTestEnvironment takes ownership of the object, so nothing here deletes
// it.
class HomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp replaces the six X's in the buffer it is given, so the template has to be a
        // writable string; after the call it holds the finished path.
        std::string tmpl = fs::temp_directory_path().string() + "/lumivo-fileops-home-XXXXXX";
        homeDir() = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
        ::setenv("HOME", homeDir().c_str(), 1);
        // The import test fills this folder and reaches it by tapping through the picker.
        fs::create_directories(homeDir() + "/Import");
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code reports a failed removal in ec instead of throwing a
        // filesystem error out of TearDown.
        fs::remove_all(homeDir(), ec);
    }
};
::testing::Environment* const kHome = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

// A file that can't be opened reads as an empty string, so comparing with a text that isn't empty
// also checks that the file exists.
std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Adds the steps a user would take to the file list fixture. Rows are looked up by name because
// their numbers shift as entries come and go.
class FileOps : public filestest::FileList {
protected:
    // The controller shown on top of the tab, if any.
    lv::UIViewController* Presented() {
        // Follows the chain of presented controllers to its last link. With nothing presented the
        // result is null, the casts on it give null too, and the caller's assertion reports it.
        lv::UIViewController* top = nullptr;
        for (lv::UIViewController* p = nav_->presentedViewController(); p; p = p->presentedViewController()) top = p;
        return top;
    }
    // Types `text` into the alert's field and chooses "OK".
    void Answer(const std::string& text) {
        // The alert must already be up, so callers settle before answering. A failed assertion
        // here leaves only this helper; the calling test goes on to its own checks.
        auto* alert = dynamic_cast<lv::UIAlertController*>(Presented());
        ASSERT_TRUE(alert);
        ASSERT_EQ(alert->textFields().size(), 1u);
        alert->textFields().front()->setText(text);
        // The button is found by its title, so the title goes through the same localization as the
        // alert's text.
        ASSERT_TRUE(alert->performActionWithTitle(lv::NSLocalizedString("OK")));
        Settle();
    }
    static long RowOf(LVFilesViewController& list, const std::string& name) {
        // The position in the file list serves as the table row, which holds as long as the table
        // shows the list in the same order. A missing name gives -1.
        auto f = Files(list);
        auto it = std::find(f.begin(), f.end(), name);
        return it == f.end() ? -1 : long(it - f.begin());
    }
    lv::CGPoint Point(LVFilesViewController& list, long row) {
        // The middle of the row's height, converted to window coordinates because the event driver
        // works on the window.
        lv::CGRect r = list.tableView().rectForRowAtIndexPath(lv::NSIndexPath::indexPathForRow(row, 0));
        return list.tableView().convertPointToWindow({200, r.minY() + r.height() / 2});
    }
    // A long press on `from`, moved over `to`, lifted; whether a drag began.
    bool DragRow(LVFilesViewController& list, long from, long to) {
        lv::UIEventDriver driver(window());
        // Both points are fixed before the touch goes down, so nothing the table does during the
        // drag can shift the target.
        lv::CGPoint a = Point(list, from), b = Point(list, to);
        driver.touchDown(a);
        // The finger rests before it moves; moving at once would be a scroll and not a long press.
        driver.wait(0.6);
        // Eight equal steps straight up or down: for rows 80 points apart each step is 10 points,
        // and the last one, i = 8, lands exactly on the target's height.
        for (int i = 1; i <= 8; ++i) {
            driver.wait(0.05);
            driver.touchMove({a.x, a.y + (b.y - a.y) * i / 8});
        }
        // Read before the finger lifts, since lifting ends the drag. It tells that a drag was
        // under way, not that the drop was accepted; the tests look at the files for that.
        const bool dragging = list.tableView().hasActiveDrag();
        driver.touchUp();
        Settle();
        return dragging;
    }
};

// A name typed without an extension takes the old one: "holiday" becomes "holiday.jpg", while
// "holiday.png" stays as typed. "taken" therefore becomes "taken.jpg" and meets the existing file.
// A folder gets nothing added, and an empty answer changes nothing and shows no notice.
TEST_F(FileOps, RenameKeepsOrChangesTheExtensionAndRefusesTakenOrPathNames) {
    struct Case {
        const char* entry;
        bool folder;
        const char* typed;
        const char* result;  // the name afterwards
        const char* notice;  // key of the notice shown, or none
    } cases[] = {
        {"photo.jpg", false, "holiday", "holiday.jpg", nullptr},
        {"photo.jpg", false, "holiday.png", "holiday.png", nullptr},
        {"dir", true, "a.b", "a.b", nullptr},
        {"photo.jpg", false, "taken", "photo.jpg", "File already exists!"},
        {"photo.jpg", false, "../x", "photo.jpg", "FILE_NAME_NOT_ALLOWED"},
        {"photo.jpg", false, "a/b", "photo.jpg", "FILE_NAME_NOT_ALLOWED"},
        {"dir", true, "..", "dir", "FILE_NAME_NOT_ALLOWED"},
        {"photo.jpg", false, "", "photo.jpg", nullptr},
    };
    // The cases share one test body, so each has to empty the folder, dismiss the old notice and
    // open a new list itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " <- '" + c.typed + "'");
        for (const auto& e : fs::directory_iterator(docs_)) fs::remove_all(e.path());
        if (c.folder) fs::create_directory(D(c.entry));
        else touch(D(c.entry), "photo");
        // Present in every case: it is the name that "taken" runs into, and its content shows
        // afterwards that no rename wrote over it.
        touch(D("taken.jpg"), "other");
        // A notice left from the case before would otherwise be read as this one's.
        lv::StatusBarNotice::dismiss();
        LVFilesViewController& root = Open();
        // The row is taken before the rename and used again after it: the entry is expected in the
        // same place under its new name.
        const long row = RowOf(root, c.entry);
        ASSERT_GE(row, 0);
        root.renameFile(row);
        Settle();
        // The name without its extension, selected whole once the alert shows.
        auto* alert = dynamic_cast<lv::UIAlertController*>(Presented());
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->textFields().front()->text(), c.folder ? c.entry : "photo");
        // With the whole text selected, the first key typed replaces the old name.
        EXPECT_EQ(alert->textFields().front()->selectedRange().length,
                  alert->textFields().front()->text().size());
        Answer(c.typed);
        EXPECT_TRUE(fs::exists(D(c.result)));
        EXPECT_EQ(Files(root)[std::size_t(row)], c.result);
        EXPECT_EQ(Read(D("taken.jpg")), "other");
        // No notice counts as an empty message, so a case without a key also fails if a notice
        // does appear.
        EXPECT_EQ(lv::StatusBarNotice::isShowing() ? lv::StatusBarNotice::currentMessage() : "",
                  c.notice ? lv::NSLocalizedString(c.notice) : "");
        EXPECT_FALSE(fs::exists(docs_ + "/../x"));
        // Drops this case's controllers before the next one rebuilds the folder under them.
        nav_.reset();
    }
}

TEST_F(FileOps, NewFolderMakesOneEntryOfThisFolderOrNothing) {
    fs::create_directory(D("Old"));
    LVFilesViewController& root = Open();
    // A taken name, an empty one, one with a separator and the two dot entries: each must leave
    // the list at its two rows.
    for (const char* refused : {"Old", "", "a/b", "..", "."}) {
        root.onBtnNewFolder();
        Settle();
        Answer(refused);
        EXPECT_EQ(Files(root).size(), 2u) << refused;  // "Sharing" and "Old"
    }
    // The list alone would not show a path made halfway, so the disk is checked for the first part
    // of "a/b".
    EXPECT_FALSE(fs::exists(D("a")));
    root.onBtnNewFolder();
    Settle();
    Answer("New");
    EXPECT_TRUE(fs::is_directory(D("New")));
    ASSERT_EQ(RowOf(root, "New"), 1);
    // The new folder is left selected, so the selection has to follow the row it was given.
    EXPECT_EQ(root.tableView().indexPathForSelectedRow()->row, 1);
}

// The three parts share one clipboard, reached through the class and not through a list, so what
// one list cuts another can paste. Their order matters: each part starts with what the one before
// left on the clipboard.
TEST_F(FileOps, PasteMovesOrCopiesWithoutReplacingAndNeverIntoItself) {
    fs::create_directories(D("Music/Sub"));
    fs::create_directories(D("MusicOld"));
    touch(D("Music/song.mp3"), "song");
    touch(D("a.txt"), "mine");
    touch(D("MusicOld/a.txt"), "theirs");
    LVFilesViewController& root = Open();

    // A folder cut into its own subfolder is skipped; the clipboard stays.
    root.selectedFiles = {"Music"};
    // Cutting only fills the clipboard. The folder stays on disk until a paste moves it, which is
    // why it can still be entered below.
    root.onBtnCut();
    ASSERT_TRUE(LVFilesViewController::FilesClipboard());
    root.enterFolder("Music", false);
    Settle();
    // Entering a folder puts a new list on top, so Top() is asked again after each step while root
    // stays the bottom one.
    Top().enterFolder("Sub", false);
    Settle();
    Top().onPasteFiles();
    EXPECT_TRUE(fs::exists(D("Music/song.mp3")));
    EXPECT_FALSE(fs::exists(D("Music/Sub/Music")));
    EXPECT_TRUE(LVFilesViewController::FilesClipboard());
    // Back to the bottom list, so that the next folder is entered from the documents folder and
    // not from "Sub".
    nav_->popToRootViewControllerAnimated(false);
    Settle();

    // Copy where the name is taken: both kept, nothing pasted, the clipboard kept.
    root.selectedFiles = {"a.txt"};
    root.onBtnCopy();
    root.enterFolder("MusicOld", false);
    Settle();
    Top().onPasteFiles();
    // The two files differ in content, so a replaced file would show: the second read would give
    // "mine".
    EXPECT_EQ(Read(D("a.txt")), "mine");
    EXPECT_EQ(Read(D("MusicOld/a.txt")), "theirs");
    EXPECT_TRUE(LVFilesViewController::FilesClipboard());

    // "Music" cut into "MusicOld" moves (its name is a prefix, not a parent), and the source list reloads.
    root.selectedFiles = {"Music"};
    // The cut is made on root while "MusicOld" is still on top, so the paste runs in another list
    // and root has to learn that its row is gone.
    root.onBtnCut();
    Top().onPasteFiles();
    Settle();
    EXPECT_EQ(Read(D("MusicOld/Music/song.mp3")), "song");
    EXPECT_FALSE(fs::exists(D("Music")));
    // A paste that moved its files empties the clipboard, unlike the two refused ones above.
    EXPECT_FALSE(LVFilesViewController::FilesClipboard());
    EXPECT_EQ(RowOf(root, "Music"), -1);
    EXPECT_GE(RowOf(Top(), "Music"), 0);
}

TEST_F(FileOps, DeleteRemovesEntriesAndLinksButNeverWhatALinkPointsTo) {
    fs::create_directories(D("Keep"));
    touch(D("Keep/target.txt"), "target");
    // The target lies in a folder that is not deleted, so if it vanished, only following the link
    // could be the cause.
    fs::create_symlink(D("Keep/target.txt"), D("link.txt"));
    fs::create_directories(D("Full/inner"));
    touch(D("b.txt"));
    LVFilesViewController& root = Open();
    root.setIsEditing(true);
    // A plain file and a folder with content go in one call, so the removal has to work through
    // subfolders.
    root.selectedFiles = {"b.txt", "Full"};
    root.onBtnDelete();
    Settle();
    EXPECT_FALSE(fs::exists(D("b.txt")));
    EXPECT_FALSE(fs::exists(D("Full")));
    EXPECT_FALSE(root.isEditing());
    EXPECT_EQ(RowOf(root, "b.txt"), -1);
    // The table's row count must agree with the file list after the rows are removed.
    EXPECT_EQ(root.tableView().numberOfRowsInSection(0), long(Files(root).size()));

    root.deleteFile(RowOf(root, "link.txt"));
    Settle();
    // is_symlink looks at the link itself; exists would follow it and answer for the target.
    EXPECT_FALSE(fs::is_symlink(D("link.txt")));
    EXPECT_EQ(Read(D("Keep/target.txt")), "target");
    EXPECT_EQ(RowOf(root, "link.txt"), -1);
}

TEST_F(FileOps, RowsDropIntoFoldersOnlyAndALockedFolderIsNotDragged) {
    fs::create_directories(D("Box"));
    fs::create_directories(D("Private"));
    touch(D("a.jpg"), "a");
    touch(D("b.jpg"), "b");
    // Locked folders are stored as paths from the documents folder with a leading slash, and are
    // set before the list opens.
    lv::UserDefaults::standard().setObject(lv::Value(lv::Array{lv::Value("/Private")}),
                                           LVFilesViewController::kLockedFoldersKey);
    LVFilesViewController& root = Open();
    // Onto a file: refused with a haptic-free cancel, nothing moves.
    EXPECT_TRUE(DragRow(root, RowOf(root, "a.jpg"), RowOf(root, "b.jpg")));
    // The drag did begin, so it was the drop that was refused.
    EXPECT_TRUE(fs::exists(D("a.jpg")));
    // Onto a folder: moved in, the list reloaded.
    EXPECT_TRUE(DragRow(root, RowOf(root, "a.jpg"), RowOf(root, "Box")));
    EXPECT_EQ(Read(D("Box/a.jpg")), "a");
    EXPECT_EQ(RowOf(root, "a.jpg"), -1);
    // A locked folder does not start a drag while the lock holds.
    EXPECT_FALSE(DragRow(root, RowOf(root, "Private"), RowOf(root, "Box")));
    // Rows are looked up anew for each drag, because "a.jpg" leaving the list can shift the
    // others.
    EXPECT_TRUE(fs::is_directory(D("Private")));
}

TEST_F(FileOps, ImportMovesThePickedCopiesInAndLeavesATakenNameInTmp) {
    // Each file's content carries "new" and its name, which tells an imported copy from the file
    // already in the documents folder.
    for (std::string name : {"beach.jpg", "song.mp3"}) touch(homeDir() + "/Import/" + name, "new " + name);
    touch(D("song.mp3"), "old song");
    LVFilesViewController& root = Open();
    root.onPickFiles();
    Settle();
    auto* picker = dynamic_cast<LVDocumentPickerViewController*>(Presented());
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->allowsMultipleSelection);
    EXPECT_TRUE(picker->shouldShowFileExtension);
    // The taps go down the folders and then pick both files. Each one settles before the next
    // lookup, since the next row shows only after its folder has opened.
    for (std::string id : {"Home", "Import", "beach.jpg", "song.mp3"}) {
        lv::UIView* v = lv::UIInspector::findByIdentifier(window(), id);
        ASSERT_TRUE(v) << id << "\n" << lv::UIInspector::dump(window());
        lv::UIEventDriver(window()).tap(*v);
        Settle();
    }
    lv::UIView* done = lv::UIInspector::findByIdentifier(window(), "picker.done");
    ASSERT_TRUE(done);
    lv::UIEventDriver(window()).tap(*done);
    Settle();
    EXPECT_EQ(Read(D("beach.jpg")), "new beach.jpg");
    EXPECT_EQ(Read(D("song.mp3")), "old song");
    EXPECT_GE(RowOf(root, "beach.jpg"), 0);
    // The originals stay; the copy that found its name taken stays in tmp.
    EXPECT_TRUE(fs::exists(homeDir() + "/Import/beach.jpg"));
    EXPECT_TRUE(fs::exists(homeDir() + "/Import/song.mp3"));
    bool leftInTmp = false;
    // The search goes through all subfolders and compares name and content, so it doesn't depend
    // on where in tmp the copy was put.
    for (const auto& e : fs::recursive_directory_iterator(lv::Sandbox::temporaryPath()))
        if (e.path().filename() == "song.mp3" && Read(e.path()) == "new song.mp3") leftInTmp = true;
    EXPECT_TRUE(leftInTmp);
}

TEST_F(FileOps, ShareSendsACacheCopyFromDocumentsAndTheFileItselfInsideSharing) {
    touch(D("doc.pdf"), "pdf");
    LVFilesViewController& root = Open();
    root.selectedFiles = {"doc.pdf"};
    root.onBtnShare(nullptr);
    Settle();
    ASSERT_TRUE(root.docController);
    // A file from the documents folder is shared through a copy of the same name in the cache, so
    // the address handed out is not the original's.
    const std::string cached = lv::LVDataCenter::ourCachePath() + "/doc.pdf";
    EXPECT_EQ(root.docController->URL, lv::FileURL::fileURLWithPath(cached));
    EXPECT_EQ(Read(cached), "pdf");
    root.docController->dismissMenuAnimated(false);
    Settle();

    // Written before the folder is entered, so the new list finds it when it reads the folder.
    touch(root.sharingFolder() + "/shared.pdf", "shared");
    root.enterFolder(LVFilesViewController::kSharingName, false);
    Settle();
    LVFilesViewController& sharing = Top();
    sharing.selectedFiles = {"shared.pdf"};
    sharing.onBtnShare(nullptr);
    Settle();
    ASSERT_TRUE(sharing.docController);
    // Here the address is the file's own path, with no copy in between.
    EXPECT_EQ(sharing.docController->URL, lv::FileURL::fileURLWithPath(sharing.path() + "/shared.pdf"));
    sharing.docController->dismissMenuAnimated(false);
    Settle();

    // Several rows in editing mode: one sheet with every file.
    touch(D("x.txt"));
    nav_->popToRootViewControllerAnimated(false);
    Settle();
    // The root list was read before "x.txt" was made, so it is reloaded before that name is
    // selected.
    root.reloadFiles();
    root.setIsEditing(true);
    root.selectedFiles = {"doc.pdf", "x.txt"};
    root.onBtnShare(nullptr);
    Settle();
    auto* sheet = dynamic_cast<lv::UIActivityViewController*>(Presented());
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->activityItems().size(), 2u);
    // The items follow the order of the selection, and this one names the file in the documents
    // folder, not a cache copy.
    EXPECT_EQ(sheet->activityItems()[1].text, lv::FileURL::fileURLWithPath(D("x.txt")));
}

} // namespace
