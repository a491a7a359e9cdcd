// The Files tab's list, headless on the main loop's manual clock, over a real
// documents folder in a temporary sandbox: what a folder lists and in which
// order, the rows' texts, images and sizes on each device, entering folders,
// the title menu, the reload after an upload and the home screen's reveal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cast/screens/LVControlView.h"
#include "files/screens/LVFilesViewController.h"
#include "files/screens/UIFilesTableCell.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/ToastMessage.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIImpactFeedbackGenerator.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/LVUIStyle.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/platform/media/MediaProbe.h"
#include "tests/files/screens/FileListSupport.h"
#include "tests/server/ServerTestWorld.h"

namespace {

namespace fs = std::filesystem;

using filestest::apart;
using filestest::FileList;
using filestest::touch;

TEST_F(FileList, TheRootLeavesOutInboxAndHiddenEntriesAndListsSharingFirst) {
    fs::create_directory(D("Inbox"));
    fs::create_directory(D(".settings"));
    fs::create_directory(D("Older"));
    touch(D("notes.txt"));
    apart();
    fs::create_directory(D("Newer"));
    lv::Analytics::sharedInstance().trackerWithTrackingId("files-test");
    lv::Analytics::sharedInstance().clearRecorded();
    LVFilesViewController& root = Open();
    EXPECT_EQ(lv::Analytics::sharedInstance().screenViews(), (std::vector<std::string>{"Files"}));
    EXPECT_EQ(root.path(), docs_);
    EXPECT_EQ(root.dirLevel(), 0);
    EXPECT_EQ(root.title(), "Files");
    // "Sharing" is made on the first load, as a link to the application group's folder.
    EXPECT_TRUE(fs::is_symlink(D("Sharing")));
    EXPECT_EQ(fs::read_symlink(D("Sharing")).string(), lv::Sandbox::appGroupPath());
    EXPECT_EQ(Files(root), (std::vector<std::string>{"Sharing", "Newer", "Older", "notes.txt"}));
    EXPECT_EQ(root.lblFooter->text(), "4 items");
    EXPECT_TRUE(root.lblEmpty->isHidden());
    // A "Sharing" the user replaced is kept as it is.
    nav_.reset();
    lv::UIApplication::sharedApplication().disconnectAllScenes();
    lv::ScreenModel::apply(lv::DeviceProfile::phone());
    fs::remove(D("Sharing"));
    fs::create_directory(D("Sharing"));
    LVFilesViewController& again = Open();
    EXPECT_FALSE(fs::is_symlink(D("Sharing")));
    EXPECT_EQ(Files(again).front(), "Sharing");
}

TEST_F(FileList, ADanglingLinkIsLeftOnDiskAndOutOfTheList) {
    const std::string target = servertest::World::get().base + "/drive-" + std::to_string(::getpid());
    fs::remove_all(target);
    fs::create_symlink(target, D("Drive"));
    touch(D("kept.txt"));
    LVFilesViewController& root = Open();
    EXPECT_EQ(Files(root), (std::vector<std::string>{"Sharing", "kept.txt"}));
    EXPECT_TRUE(fs::is_symlink(D("Drive")));
    // The drive is back: the link lists again, as a folder.
    fs::create_directory(target);
    touch(target + "/movie.txt");
    root.reloadFiles();
    EXPECT_EQ(Files(root), (std::vector<std::string>{"Sharing", "Drive", "kept.txt"}));
    EXPECT_EQ(root.lblFooter->text(), "3 items");
    EXPECT_TRUE(root.rowInfo("Drive").isFolder);
    EXPECT_NE(root.rowInfo("Drive").detail.find(" - 1 item"), std::string::npos);
    fs::remove_all(target);
}

TEST_F(FileList, RowsCountAFoldersEntriesAndOrderNewestFirstFoldersAbove) {
    fs::create_directory(D("One"));
    touch(D("One/only.txt"));
    touch(D("One/.hidden"));
    fs::create_directory(D("Empty"));
    touch(D("first.txt"), std::string(2048, 'a'));
    apart();
    touch(D("second.txt"));
    apart();
    fs::create_directory(D("Later"));
    LVFilesViewController& root = Open();
    EXPECT_EQ(Files(root), (std::vector<std::string>{"Sharing", "Later", "Empty", "One", "second.txt", "first.txt"}));
    struct Case {
        std::string name;
        std::string tail;  // what the detail line ends with
        bool hasSeparator;
    };
    for (const Case& c : std::vector<Case>{{"One", " - 1 item", true},
                                            {"Empty", "", false},
                                            {"first.txt", " - 2.0 KB", true},
                                            {"second.txt", " - 1 B", true}}) {
        auto ip = root.getFileIndexPath(D(c.name));
        ASSERT_TRUE(ip) << c.name;
        const std::string detail = Detail(Row(root, ip->row));
        EXPECT_EQ(detail.find(" - ") != std::string::npos, c.hasSeparator) << c.name << ": " << detail;
        EXPECT_TRUE(detail.size() >= c.tail.size() && detail.compare(detail.size() - c.tail.size(), c.tail.size(), c.tail) == 0)
            << c.name << ": " << detail;
        EXPECT_FALSE(detail.empty()) << c.name;
    }
    // Folders show their disclosure; files none.
    EXPECT_EQ(Row(root, 1).accessoryType(), lv::UITableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(Row(root, 4).accessoryType(), lv::UITableViewCellAccessoryType::None);
    // An entry that vanished since the listing shows no detail line.
    fs::remove(D("first.txt"));
    root.tableView().reloadData();
    EXPECT_EQ(Detail(Row(root, 5)), "");
}

TEST_F(FileList, ANameThatIsNotUtf8ListsAndOpensByItsBytes) {
    const std::string folder = "d\xff" "ir";
    fs::create_directory(D(folder));
    touch(D(folder + "/caf\xe9.txt"));
    LVFilesViewController& root = Open();
    ASSERT_EQ(Files(root), (std::vector<std::string>{"Sharing", folder}));
    EXPECT_EQ(Row(root, 1).textLabel().text(), "d\xEF\xBF\xBDir");
    root.enterFolder(folder, false);
    Settle();
    LVFilesViewController& child = Top();
    ASSERT_NE(&child, &root);
    EXPECT_EQ(child.path(), D(folder));
    EXPECT_EQ(child.dirLevel(), 1);
    EXPECT_EQ(Files(child), (std::vector<std::string>{"caf\xe9.txt"}));
    EXPECT_EQ(Row(child, 0).textLabel().text(), "caf\xEF\xBF\xBD.txt");
    EXPECT_NE(Detail(Row(child, 0)), "");
}

TEST_F(FileList, NamesDifferingInCaseSelectTheirOwnRows) {
    touch(D("a.jpg"));
    apart();
    touch(D("A.jpg"));
    LVFilesViewController& root = Open();
    ASSERT_EQ(Files(root), (std::vector<std::string>{"Sharing", "A.jpg", "a.jpg"}));
    EXPECT_EQ(root.mediaFilesCount(), 2);
    for (const auto& [name, row] : std::vector<std::pair<std::string, long>>{{"a.jpg", 2}, {"A.jpg", 1}}) {
        root.selectFile(D(name));
        Settle();
        auto selected = root.tableView().indexPathForSelectedRow();
        ASSERT_TRUE(selected) << name;
        EXPECT_EQ(selected->row, row) << name;
    }
    EXPECT_FALSE(root.getFileIndexPath(D("A.JPG")));
    root.selectFile(D("A.JPG"));
    EXPECT_EQ(root.tableView().indexPathForSelectedRow()->row, 1);
}

TEST_F(FileList, RowAndFooterSizesFollowTheDevice) {
    struct Case {
        const char* name;
        lv::DeviceProfile profile;
        double row, thumb, footer, inset;
    };
    for (const Case& c : {Case{"phone", lv::DeviceProfile::phone(), 64, 50, 70.4, 66},
                          Case{"small phone", lv::DeviceProfile::smallPhone(), 54, 40, 59.4, 66},
                          Case{"pad", lv::DeviceProfile::pad(), 80, 70, 88, 100}}) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(docs_)) fs::remove_all(e.path());
        fs::create_directory(D("Folder"));
        touch(D("a.txt"));
        nav_.reset();
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        lv::ScreenModel::apply(c.profile);
        LVFilesViewController& root = Open();
        lv::UITableView& table = root.tableView();
        EXPECT_EQ(table.rectForRowAtIndexPath(lv::NSIndexPath::indexPathForRow(1, 0)).height(), c.row);
        EXPECT_EQ(table.separatorInset.left, c.inset);
        for (long r = 0; r < 3; ++r) {
            lv::CGRect image = Row(root, r).imageView().frame();
            EXPECT_EQ(image.width(), c.thumb) << r;
            EXPECT_EQ(image.height(), c.thumb) << r;
            EXPECT_DOUBLE_EQ(image.minY(), (c.row - c.thumb) / 2) << r;
        }
        // Few rows: the footer fills what the rows leave of the visible height.
        const lv::UIEdgeInsets in = table.adjustedContentInset();
        const double visible = table.bounds().height() - in.top - in.bottom;
        EXPECT_DOUBLE_EQ(table.tableFooterView()->frame().height(), visible - 3 * c.row);
        // Many rows: the minimum.
        for (int i = 0; i < 40; ++i) touch(D("f" + std::to_string(i) + ".txt"));
        root.reloadFiles();
        window().layoutIfNeeded();
        EXPECT_DOUBLE_EQ(table.tableFooterView()->frame().height(), c.footer);
        EXPECT_EQ(root.lblFooter->text(), "43 items");
    }
    lv::ScreenModel::apply(lv::DeviceProfile::phone());
}

TEST_F(FileList, EnteringFoldersAndGoingBackThroughTheTitleMenu) {
    fs::create_directories(D("A/B/C"));
    LVFilesViewController& root = Open();
    // A name that is not there even after a reload does nothing.
    root.enterFolder("Missing", false);
    Settle();
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
    // A folder made after the list loaded is found by the reload.
    fs::create_directory(D("Made later"));
    root.enterFolder("Made later", false);
    Settle();
    ASSERT_EQ(nav_->viewControllers().size(), 2u);
    EXPECT_EQ(Top().title(), "Made later");
    nav_->popViewControllerAnimated(false);
    Settle();
    // Taps go down three levels.
    lv::UIEventDriver finger(window());
    for (const char* name : {"A", "B", "C"}) {
        LVFilesViewController& top = Top();
        auto ip = top.getFileIndexPath(top.path() + "/" + name);
        ASSERT_TRUE(ip) << name;
        finger.tap(Row(top, ip->row));
        Settle();
        EXPECT_EQ(Top().title(), name);
    }
    LVFilesViewController& deepest = Top();
    EXPECT_EQ(deepest.dirLevel(), 3);
    // The shown list holds the panel and is the cast mixin's delegate.
    EXPECT_EQ(deepest.controlPanel->viewController(), &deepest);
    EXPECT_EQ(deepest.controlPanel->delegate(), static_cast<LVControlViewDelegate*>(&deepest));
    EXPECT_EQ(deepest.castDelegate(), static_cast<CastCoreViewDelegate*>(&deepest));
    EXPECT_EQ(deepest.mediaType, lv::MediaType::Files);
    EXPECT_FALSE(deepest.lblEmpty->isHidden());
    EXPECT_EQ(deepest.lblEmpty->text(), "No items");
    fs::create_directories(std::string(LUMIVO_BINARY_DIR) + "/test-output/files");
    EXPECT_TRUE(lv::UIViewRenderer::writePNG(window(), std::string(LUMIVO_BINARY_DIR) + "/test-output/files/folder-empty.png", 2));
    // The title menu: this folder (disabled), then the ancestors nearest first.
    ASSERT_TRUE(deepest.navTitleButton);
    finger.tap(*deepest.navTitleButton);
    Settle();
    ASSERT_TRUE(lv::UIMenuPresenter::isPresenting());
    std::vector<std::string> titles;
    std::vector<bool> disabled;
    for (lv::UIAction* a : lv::UIMenuPresenter::presentedMenu()->allActions()) {
        titles.push_back(a->title);
        disabled.push_back(a->isDisabled());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"C", "B", "A", "Files"}));
    EXPECT_EQ(disabled, (std::vector<bool>{true, false, false, false}));
    EXPECT_FALSE(lv::UIMenuPresenter::performActionWithTitle("C"));
    ASSERT_TRUE(lv::UIMenuPresenter::performActionWithTitle("A"));
    Settle();
    ASSERT_EQ(nav_->viewControllers().size(), 2u);
    EXPECT_EQ(Top().title(), "A");
    EXPECT_EQ(Top().controlPanel->viewController(), &Top());
}

TEST_F(FileList, AnUploadFinishedOnAnotherThreadReloadsTheList) {
    LVFilesViewController& root = Open();
    EXPECT_EQ(Files(root), (std::vector<std::string>{"Sharing"}));
    touch(D("uploaded.mp3"));
    std::thread poster([] {
        lv::NotificationCenter::defaultCenter().postNotificationName(LVFilesViewController::kFileUploadFinished);
    });
    poster.join();
    EXPECT_EQ(Files(root).size(), 1u);  // not yet: the reload waits for the main queue
    lv::RunLoop::main().dispatchPending();
    EXPECT_EQ(Files(root), (std::vector<std::string>{"Sharing", "uploaded.mp3"}));
    EXPECT_EQ(root.mediaFilesCount(), 1);
    EXPECT_EQ(root.lblFooter->text(), "2 items");
}

TEST_F(FileList, AChildWhoseCountChangedReloadsItsParent) {
    fs::create_directory(D("Music"));
    touch(D("Music/a.mp3"));
    LVFilesViewController& root = Open();
    EXPECT_NE(root.rowInfo("Music").detail.find("1 item"), std::string::npos);
    root.enterFolder("Music", false);
    Settle();
    LVFilesViewController& child = Top();
    touch(D("Music/b.mp3"));
    touch(D("root-new.txt"));
    // The same count reloads only the child.
    fs::remove(D("Music/a.mp3"));
    touch(D("Music/c.mp3"));
    fs::remove(D("Music/b.mp3"));
    child.reloadFiles();
    EXPECT_EQ(Files(root).size(), 2u);
    touch(D("Music/d.mp3"));
    child.reloadFiles();
    EXPECT_EQ(Files(child).size(), 2u);
    EXPECT_EQ(Files(root), (std::vector<std::string>{"Sharing", "Music", "root-new.txt"}));
}

TEST_F(FileList, TheHomeScreensRevealSelectsAFileThreeFoldersDeep) {
    fs::create_directories(D("X/Y/Z"));
    touch(D("X/Y/Z/clip.mp4"));
    touch(D("X/Y/Z/other.txt"));
    LVFilesViewController& root = Open();
    // What the home screen does with the top list of the tab.
    const std::string file = D("X/Y/Z/clip.mp4");
    root.reloadFiles();
    for (const char* name : {"X", "Y", "Z"}) {
        Top().enterFolder(name, false);
        Settle();
        Top().loadFilesInPath();
    }
    ASSERT_EQ(Top().path(), D("X/Y/Z"));
    Top().selectFile(file);
    Settle();
    auto selected = Top().tableView().indexPathForSelectedRow();
    ASSERT_TRUE(selected);
    EXPECT_EQ(Files(Top())[std::size_t(selected->row)], "clip.mp4");
}

TEST_F(FileList, LockedFoldersArePrunedAndShownLocked) {
    fs::create_directory(D("Private"));
    fs::create_directory(D("Open"));
    lv::UserDefaults::standard().setObject(lv::Value(lv::Array{lv::Value("/Private"), lv::Value("/Gone")}),
                                           LVFilesViewController::kLockedFoldersKey);
    LVFilesViewController& root = Open();
    EXPECT_EQ(root.lockedFolders(), (std::vector<std::string>{"/Private"}));
    lv::Array stored = lv::UserDefaults::standard().arrayForKey(LVFilesViewController::kLockedFoldersKey);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].asString(), "/Private");
    EXPECT_TRUE(root.isFolderLocked(D("Private")));
    EXPECT_FALSE(root.isFolderLocked(D("Open")));
    EXPECT_FALSE(root.isFolderLocked(D("Private/Inner")));
    lv::LVDataCenter& center = lv::LVDataCenter::sharedInstance();
    auto ip = root.getFileIndexPath(D("Private"));
    ASSERT_TRUE(ip);
    lv::UITableViewCell& locked = Row(root, ip->row);
    EXPECT_EQ(locked.imageView().image().CGImage(),
              center.thumbnailForCellOfType(std::string("cell.folder.locked")).CGImage());
    EXPECT_EQ(locked.textLabel().textColor(), locked.detailTextLabel()->textColor());
    // While locked a tap does not open it; once unlocked it does.
    lv::UIEventDriver finger(window());
    finger.tap(locked);
    Settle();
    EXPECT_EQ(nav_->viewControllers().size(), 1u);
    center.setIsFilesLocked(false);
    finger.tap(Row(root, ip->row));
    Settle();
    EXPECT_EQ(nav_->viewControllers().size(), 2u);
}

TEST_F(FileList, TheFooterMenuOpensOnALongPressWhereTouched) {
    touch(D("a.txt"));
    LVFilesViewController& root = Open();
    root.btnFooter->menu = lv::UIMenu::menuWithChildren(
        {lv::UIAction::actionWithTitle("Paste", {}, "", [](lv::UIAction&) {})});
    lv::UIImpactFeedbackGenerator::clearFiredImpacts();
    lv::UIEventDriver finger(window());
    finger.tap(*root.btnFooter);
    Settle();
    EXPECT_FALSE(lv::UIMenuPresenter::isPresenting());
    lv::CGRect f = root.btnFooter->frame();
    lv::CGPoint at = root.btnFooter->superview()->convertPointToWindow({f.minX() + 40, f.minY() + 10});
    finger.longPress(at);
    Settle();
    EXPECT_TRUE(lv::UIMenuPresenter::isPresenting());
    EXPECT_DOUBLE_EQ(root.btnFooter->tapped_location.x, 40);
    EXPECT_DOUBLE_EQ(root.btnFooter->tapped_location.y, 10);
    EXPECT_EQ(lv::UIImpactFeedbackGenerator::firedImpacts(),
              (std::vector<lv::UIImpactFeedbackStyle>{lv::UIImpactFeedbackStyle::Medium}));
}

TEST_F(FileList, ComingBackKeepsThePlayingRowOnlyWhileThePanelPlaysIt) {
    fs::create_directory(D("Sub"));
    touch(D("clip.mp4"));
    touch(D("photo.jpg"));
    LVFilesViewController& root = Open();
    const long clip = root.getFileIndexPath(D("clip.mp4"))->row;
    const long photo = root.getFileIndexPath(D("photo.jpg"))->row;
    std::shared_ptr<LVControlView> panel = root.controlPanel;
    auto comeBack = [&] {
        root.enterFolder("Sub", false);
        Settle();
        nav_->popViewControllerAnimated(false);
        Settle();
    };
    struct Case {
        const char* name;
        long row;
        lv::MediaTypeCode type;
        std::string playing;  // the panel's "media_url"
        bool kept, autoPlay;
    };
    for (const Case& c : {Case{"the video it plays", clip, lv::MediaType::Video, "/clip.mp4", true, true},
                          Case{"a photo it shows", photo, lv::MediaType::Photo, "/photo.jpg", true, false},
                          Case{"another item", clip, lv::MediaType::Video, "/elsewhere.mp4", false, false},
                          Case{"nothing", clip, lv::MediaType::Video, "", false, false}}) {
        SCOPED_TRACE(c.name);
        panel->mediaInfo().clear();
        if (!c.playing.empty()) panel->mediaInfo().set("media_url", lv::Value(c.playing));
        root.setSelectedFile(c.row, c.type);
        root.setAutoPlay(!c.autoPlay);
        comeBack();
        EXPECT_EQ(panel->viewController(), &root);
        EXPECT_EQ(root.selectedFileIndex(), c.kept ? c.row : -1);
        if (c.kept) EXPECT_EQ(root.autoPlay(), c.autoPlay);
    }
    // Ending an automatic photo show says so.
    root.currentMediaItemsType = lv::MediaType::Photo;
    root.setAutoPlay(true);
    EXPECT_EQ(lv::ToastMessage::current(root.view()), nullptr);
    root.setAutoPlay(false);
    EXPECT_NE(lv::ToastMessage::current(root.view()), nullptr);
}

// For a person to look at, in build/test-output/files: a row of each kind.
TEST_F(FileList, Screenshot) {
    using lv::test::ffmpeg;
    using lv::test::shellQuote;
    fs::create_directory(D("Holiday"));
    touch(D("Holiday/a.jpg"));
    fs::create_directory(D("Private"));
    lv::UserDefaults::standard().setObject(lv::Value(lv::Array{lv::Value("/Private")}),
                                           LVFilesViewController::kLockedFoldersKey);
    ffmpeg("-f lavfi -i testsrc=s=320x240:r=10:d=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
           shellQuote(D("clip.mp4")));
    touch(D("report.pdf"), std::string(50000, 'p'));
    touch(D("song.mp3"));
    LVFilesViewController& root = Open();
    ASSERT_EQ(Files(root).size(), 6u);
    auto clip = root.getFileIndexPath(D("clip.mp4"));
    ASSERT_TRUE(clip);
    lv::UITableViewCell& video = Row(root, clip->row);
    EXPECT_FALSE(video.imageView().image().isNil());
    // The playing row stands out.
    auto song = root.getFileIndexPath(D("song.mp3"));
    root.setSelectedFile(song->row, lv::MediaType::Music);
    root.tableView().reloadData();
    window().layoutIfNeeded();
    EXPECT_EQ(Row(root, song->row).textLabel().textColor(), lv::LVUIStyle::color("Color.SelectedCellText"));
    const std::string dir = std::string(LUMIVO_BINARY_DIR) + "/test-output/files";
    fs::create_directories(dir);
    ASSERT_TRUE(lv::UIViewRenderer::writePNG(window(), dir + "/file-list-phone.png", 2));
    // The same folder on the pad, one level down.
    nav_.reset();
    lv::UIApplication::sharedApplication().disconnectAllScenes();
    lv::ScreenModel::apply(lv::DeviceProfile::pad());
    Open().enterFolder("Holiday", false);
    Settle();
    EXPECT_EQ(Top().title(), "Holiday");
    ASSERT_TRUE(lv::UIViewRenderer::writePNG(window(), dir + "/file-list-pad-subfolder.png", 1));
    lv::ScreenModel::apply(lv::DeviceProfile::phone());
}

} // namespace
