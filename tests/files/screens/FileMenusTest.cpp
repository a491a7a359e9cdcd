// The Files tab's menus, swipe actions and editing mode, headless on the main
// loop's manual clock over a real documents folder: which entries each menu
// holds by row kind and place, check-all, and what turning editing on and off
// does to the bars, the toolbars, the tab bar and the selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cast/screens/LVControlView.h"
#include "files/screens/LVFilesViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITabBar.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/files/screens/FileListSupport.h"
#include "tests/server/ServerTestWorld.h"

namespace {

namespace fs = std::filesystem;
using Keys = std::vector<std::string>;

using filestest::apart;
using filestest::touch;

// The actions' keys in menu order, sections flattened.
Keys KeysOf(const std::shared_ptr<lv::UIMenu>& menu) {
    Keys out;
    if (!menu) return out;
    for (lv::UIAction* a : menu->allActions()) out.push_back(a->identifier);
    return out;
}

class FileMenus : public filestest::FileList {
protected:
    void TearDown() override {
        LVFilesViewController::FilesClipboard().reset();
        FileList::TearDown();
    }
    void Lock(std::vector<std::string> relative) {
        lv::Array list;
        for (auto& r : relative) list.push_back(lv::Value(r));
        lv::UserDefaults::standard().setObject(lv::Value(std::move(list)), LVFilesViewController::kLockedFoldersKey);
    }
    // The tab's root in the tab bar controller, on screen.
    LVFilesViewController& Open() {
        tabs_ = filestest::showInTabs(nav_);
        Settle();
        return Top();
    }
    LVFilesViewController& Enter(const std::string& name) {
        Top().enterFolder(name, false);
        Settle();
        return Top();
    }
    long Row(LVFilesViewController& list, const std::string& name) {
        auto ip = list.getFileIndexPath(list.path() + "/" + name);
        EXPECT_TRUE(ip) << name;
        return ip ? ip->row : -1;
    }
    lv::CGPoint RowCentre(LVFilesViewController& list, long row) {
        lv::UITableView& t = list.tableView();
        t.scrollToRowAtIndexPath(lv::NSIndexPath::indexPathForRow(row, 0), lv::UITableViewScrollPosition::None, false);
        window().layoutIfNeeded();
        lv::CGRect f = t.rectForRowAtIndexPath(lv::NSIndexPath::indexPathForRow(row, 0));
        return t.convertPointToWindow({f.width() / 2, f.minY() + f.height() / 2});
    }
};

TEST_F(FileMenus, TheMainMenuByPlaceList) {
    touch(D("a.txt"));
    fs::create_directory(D("Empty"));
    fs::create_directories(D("Inside"));
    LVFilesViewController& root = Open();
    fs::create_directories(lv::LVDataCenter::docPath() + "/Sharing/Deeper");
    const Keys all{"FILE_SELECT", "FILE_NEW_FOLDER", "FILE_UPLOAD", "FILE_IMPORT", "FILE_FILES"};
    EXPECT_EQ(KeysOf(root.mainMenu(true)), all);
    // The footer never selects; "FILE_FILES" stands outside the section that holds the rest.
    std::shared_ptr<lv::UIMenu> footer = root.mainMenu(false);
    EXPECT_EQ(KeysOf(footer), (Keys{"FILE_NEW_FOLDER", "FILE_UPLOAD", "FILE_IMPORT", "FILE_FILES"}));
    ASSERT_EQ(footer->children.size(), 2u);
    EXPECT_EQ(KeysOf(std::dynamic_pointer_cast<lv::UIMenu>(footer->children[0])),
              (Keys{"FILE_NEW_FOLDER", "FILE_UPLOAD", "FILE_IMPORT"}));
    // An empty folder offers no selection.
    LVFilesViewController& empty = Enter("Empty");
    EXPECT_EQ(KeysOf(empty.mainMenu(true)), (Keys{"FILE_NEW_FOLDER", "FILE_UPLOAD", "FILE_IMPORT", "FILE_FILES"}));
    nav_->popViewControllerAnimated(false);
    Settle();
    // Inside "Sharing", at any depth: no "FILE_FILES".
    Enter("Sharing");
    LVFilesViewController& deeper = Enter("Deeper");
    EXPECT_EQ(KeysOf(deeper.mainMenu(false)), (Keys{"FILE_NEW_FOLDER", "FILE_UPLOAD", "FILE_IMPORT"}));
    nav_->popToRootViewControllerAnimated(false);
    Settle();
    // "FILE_PASTE" only away from the folder the items were taken from.
    LVFilesViewController::FilesClipboard() =
        lv::Dictionary{{"path", lv::Value(root.path())}, {"copy", lv::Value(true)},
                       {"files", lv::Value(lv::Array{lv::Value(D("a.txt"))})}};
    EXPECT_EQ(KeysOf(root.mainMenu(true)), all);
    LVFilesViewController& inside = Enter("Inside");
    EXPECT_EQ(KeysOf(inside.mainMenu(false)),
              (Keys{"FILE_NEW_FOLDER", "FILE_PASTE", "FILE_UPLOAD", "FILE_IMPORT", "FILE_FILES"}));
    // The bar's button carries the menu of the moment.
    EXPECT_EQ(KeysOf(inside.btnMenu->menu), KeysOf(inside.mainMenu(true)));
}

// The keys of each section as the menu draws them (a line above each
// inline section but the first): loose entries at the top level form one.
std::vector<Keys> SectionsOf(const std::shared_ptr<lv::UIMenu>& menu) {
    std::vector<Keys> out;
    std::function<void(const lv::UIMenu&)> walk = [&](const lv::UIMenu& m) {
        for (const auto& child : m.children) {
            if (auto* sub = dynamic_cast<lv::UIMenu*>(child.get()); sub && sub->displaysInline()) {
                out.emplace_back();
                walk(*sub);
                continue;
            }
            if (out.empty()) out.emplace_back();
            if (auto* a = dynamic_cast<lv::UIAction*>(child.get())) out.back().push_back(a->identifier);
        }
    };
    walk(*menu);
    out.erase(std::remove_if(out.begin(), out.end(), [](const Keys& k) { return k.empty(); }), out.end());
    return out;
}

TEST_F(FileMenus, SectionsAreDrawnApartAndTheWordsFitTheRow) {
    touch(D("notes.txt"));
    touch(D("song.mp3"));
    LVFilesViewController& root = Open();
    EXPECT_EQ(SectionsOf(root.mainMenu(true)),
              (std::vector<Keys>{{"FILE_SELECT", "FILE_NEW_FOLDER"}, {"FILE_UPLOAD", "FILE_IMPORT"}, {"FILE_FILES"}}));
    EXPECT_EQ(SectionsOf(root.singleFileMenu(Row(root, "notes.txt"))),
              (std::vector<Keys>{{"FILE_QUICK_LOOK", "FILE_RENAME"}, {"FILE_COPY", "FILE_CUT", "FILE_SHARE"},
                                 {"FILE_DELETE"}}));
    EXPECT_EQ(SectionsOf(root.multiFilesMenu(2)),
              (std::vector<Keys>{{"FILE_SHARE"}, {"FILE_COPY", "FILE_CUT", "FILE_DELETE"}}));
    // Only media plays: a text file is opened.
    auto lookTitle = [&](const char* name) {
        return root.singleFileMenu(Row(root, name))->allActions().front()->title;
    };
    EXPECT_EQ(lookTitle("song.mp3"), lv::NSLocalizedString("FILE_QUICK_LOOK"));
    EXPECT_EQ(lookTitle("notes.txt"), lv::NSLocalizedString("FILE_QUICK_LOOK_OPEN"));
    EXPECT_NE(lookTitle("notes.txt"), lookTitle("song.mp3"));
}

TEST_F(FileMenus, ThePerItemMenuByRowKind) {
    for (const char* name : {"clip.mp4", "CLIP2.MP4", "movie.MOV", "film.mkv", "song.mp3"}) touch(D(name));
    fs::create_directory(D("Folder"));
    fs::create_directory(D("Locked"));
    Lock({"/Locked"});
    LVFilesViewController& root = Open();
    fs::create_directories(D("Sharing/Shared folder"));
    const Keys file{"FILE_QUICK_LOOK", "FILE_RENAME", "FILE_COPY", "FILE_CUT", "FILE_SHARE", "FILE_DELETE"};
    const Keys video{"FILE_QUICK_LOOK", "FILE_RENAME", "FILE_COPY", "FILE_CUT", "FILE_CONVERT", "FILE_SHARE",
                     "FILE_DELETE"};
    const Keys folder{"FILE_LOCK", "FILE_RENAME", "FILE_COPY", "FILE_CUT", "FILE_DELETE"};
    struct Case {
        std::string name;
        Keys keys;
    };
    for (const Case& c : std::vector<Case>{{"clip.mp4", file},
                                            {"CLIP2.MP4", file},
                                            {"movie.MOV", video},
                                            {"film.mkv", video},
                                            {"song.mp3", file},
                                            {"Folder", folder},
                                            {"Locked", {"FILE_UNLOCK"}},
                                            {"Sharing", {"FILE_LOCK"}}}) {
        const long row = Row(root, c.name);
        std::shared_ptr<lv::UIMenu> menu = root.singleFileMenu(row);
        EXPECT_EQ(KeysOf(menu), c.keys) << c.name;
        EXPECT_EQ(root.selectedFiles, (std::vector<std::string>{c.name}));
        if (c.keys.size() > 1) EXPECT_TRUE(menu->allActions().back()->isDestructive()) << c.name;
    }
    // A folder inside "Sharing" is an ordinary folder.
    LVFilesViewController& sharing = Enter("Sharing");
    EXPECT_EQ(KeysOf(sharing.singleFileMenu(Row(sharing, "Shared folder"))), folder);
    nav_->popViewControllerAnimated(false);
    Settle();
    // An entry gone since the listing has no menu.
    fs::remove(D("song.mp3"));
    EXPECT_EQ(root.singleFileMenu(Row(root, "song.mp3")), nullptr);

    // A long press shows it.
    lv::UIEventDriver(window()).longPress(RowCentre(root, Row(root, "film.mkv")));
    Settle();
    ASSERT_TRUE(lv::UIMenuPresenter::isPresenting());
    EXPECT_EQ(KeysOf(lv::UIMenuPresenter::presentedMenu()), video);
    // Its entries reach the commands: the conversion of this (broken) file fails.
    ASSERT_TRUE(lv::UIMenuPresenter::performActionWithTitle(lv::NSLocalizedString("FILE_CONVERT")));
    Settle();
    lv::DispatchQueue::global().waitIdle();
    lv::RunLoop::main().dispatchPending();
    lv::ProgressHUD* hud = lv::ProgressHUD::HUDForView(nav_->view());
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->label().text(), "Error");
    EXPECT_FALSE(fs::exists(D("film.mp4")));
    Advance(2);
    lv::UIEventDriver(window()).longPress(RowCentre(root, Row(root, "clip.mp4")));
    Settle();
    ASSERT_TRUE(lv::UIMenuPresenter::performActionWithTitle(lv::NSLocalizedString("FILE_QUICK_LOOK")));
    Settle();
    auto* preview = dynamic_cast<lv::UINavigationController*>(root.presentedViewController());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->topViewController()->className(), "QLPreviewController");
    root.dismissViewControllerAnimated(false);
    Settle();

    // Swipe actions: the lock toggle for folders, delete for files.
    lv::UITableView& t = root.tableView();
    auto swipe = [&](const std::string& name) {
        return root.tableViewTrailingSwipeActionsConfigurationForRowAtIndexPath(
            t, lv::NSIndexPath::indexPathForRow(Row(root, name), 0));
    };
    auto open = swipe("Folder"), locked = swipe("Locked"), remove = swipe("clip.mp4");
    ASSERT_TRUE(open && locked && remove);
    EXPECT_EQ(open->actions[0]->image.name(), lv::UIImage::systemImageNamed("lock.fill").name());
    EXPECT_EQ(*open->actions[0]->backgroundColor, lv::UIColor::colorWithHue(0.5667, 0.76, 0.86, 1));
    EXPECT_EQ(locked->actions[0]->image.name(), lv::UIImage::systemImageNamed("lock.slash.fill").name());
    EXPECT_EQ(*locked->actions[0]->backgroundColor, lv::UIColor::colorWithHue(0.4028, 0.77, 0.80, 1));
    EXPECT_EQ(remove->actions[0]->style, lv::UIContextualActionStyle::Destructive);
    EXPECT_EQ(remove->actions[0]->image.name(), lv::UIImage::systemImageNamed("trash.fill").name());
    EXPECT_EQ(swipe("song.mp3"), nullptr);
}

TEST_F(FileMenus, CheckAllTakesTheNamesWithAnExtensionThatMayBeEdited) {
    for (const char* name : {"a.txt", "b.jpg", "c.mp3", "README", "LICENSE"}) {
        touch(D(name));
        apart();
    }
    fs::create_directory(D("a.b"));  // locked, with an extension
    fs::create_directory(D("Photos.2024"));
    Lock({"/a.b"});
    LVFilesViewController& root = Open();
    root.setIsEditing(true);
    ASSERT_TRUE(root.btnCheckAll->enabled);
    root.onBtnCheckAll(*root.btnCheckAll);
    std::vector<std::string> selected = root.selectedFiles;
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<std::string>{"Photos.2024", "a.txt", "b.jpg", "c.mp3"}));
    EXPECT_EQ(root.tableView().indexPathsForSelectedRows().size(), 4u);
    EXPECT_TRUE(root.btnDelete->enabled);
    // The second tap clears.
    root.onBtnCheckAll(*root.btnCheckAll);
    EXPECT_TRUE(root.selectedFiles.empty());
    EXPECT_TRUE(root.tableView().indexPathsForSelectedRows().empty());
    EXPECT_FALSE(root.btnDelete->enabled);
}

TEST_F(FileMenus, EditingOnAndOff) {
    touch(D("a.txt"));
    apart();
    touch(D("b.txt"));
    fs::create_directory(D("Locked"));
    Lock({"/Locked"});
    LVFilesViewController& root = Open();
    lv::UITableView& table = root.tableView();
    EXPECT_EQ(root.navigationItem()->rightBarButtonItem(), root.btnMenu);

    // In through the bar menu's "FILE_SELECT".
    lv::UIEventDriver finger(window());
    root.btnMenu->menu = root.mainMenu(true);
    lv::UIMenuPresenter::present(root.btnMenu->menu, root.view(), {300, 60});
    ASSERT_TRUE(lv::UIMenuPresenter::performActionWithTitle(lv::NSLocalizedString("FILE_SELECT")));
    Settle();
    ASSERT_TRUE(root.isEditing());
    EXPECT_TRUE(table.isEditing());
    EXPECT_TRUE(root.btnCheckAll->enabled);
    EXPECT_EQ(root.navigationItem()->leftBarButtonItem(), root.btnCheckAll);
    EXPECT_EQ(root.navigationItem()->rightBarButtonItem(), root.btnDone);
    EXPECT_TRUE(tabs_->tabBar().isHidden());
    ASSERT_TRUE(root.realToolbar && root.backToolbar);
    EXPECT_FALSE(root.realToolbar->isHidden());
    EXPECT_FALSE(root.backToolbar->isHidden());
    EXPECT_EQ(table.contentInset().bottom, lv::UIToolbar::kHeight);
    EXPECT_TRUE(root.controlPanel->minimized());
    // share, copy, cut, delete, new folder between the spaces.
    ASSERT_EQ(root.realToolbar->items().size(), 11u);
    EXPECT_EQ(root.realToolbar->items()[1], root.btnShare);
    EXPECT_EQ(root.realToolbar->items()[9], root.btnNewFolder);
    EXPECT_FALSE(root.btnCopy->enabled);

    // "Sharing" and a locked folder are not taken; files are.
    for (const char* name : {"Sharing", "Locked", "a.txt"}) finger.tap(RowCentre(root, Row(root, name)));
    EXPECT_EQ(root.selectedFiles, (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(table.indexPathsForSelectedRows(), (std::vector<lv::NSIndexPath>{lv::NSIndexPath::indexPathForRow(Row(root, "a.txt"), 0)}));
    EXPECT_TRUE(root.btnCopy->enabled);
    // A new selection after a copy drops the clipboard.
    LVFilesViewController::FilesClipboard() = lv::Dictionary{{"path", lv::Value(root.path())}, {"copy", lv::Value(true)}};
    finger.tap(RowCentre(root, Row(root, "b.txt")));
    EXPECT_FALSE(LVFilesViewController::FilesClipboard());
    // Deselecting takes the name out; the multi-item menu counts what is selected.
    finger.tap(RowCentre(root, Row(root, "a.txt")));
    EXPECT_EQ(root.selectedFiles, (std::vector<std::string>{"b.txt"}));
    std::shared_ptr<lv::UIMenu> multi = root.multiFilesMenu(long(root.selectedFiles.size()));
    EXPECT_EQ(multi->title, "1 item");
    EXPECT_EQ(KeysOf(multi), (Keys{"FILE_SHARE", "FILE_COPY", "FILE_CUT", "FILE_DELETE"}));
    EXPECT_EQ(root.multiFilesMenu(3)->title, "3 items");
    auto config = root.tableViewContextMenuConfigurationForRowAtIndexPath(
        table, lv::NSIndexPath::indexPathForRow(Row(root, "b.txt"), 0), {});
    ASSERT_TRUE(config);
    EXPECT_EQ(KeysOf(config->actionProvider({})), KeysOf(multi));
    EXPECT_EQ(root.tableViewTrailingSwipeActionsConfigurationForRowAtIndexPath(
                  table, lv::NSIndexPath::indexPathForRow(Row(root, "b.txt"), 0)),
              nullptr);

    // Out through Done.
    root.onBtnDone(*root.btnDone);
    Settle();
    EXPECT_FALSE(root.isEditing());
    EXPECT_FALSE(table.isEditing());
    EXPECT_TRUE(root.selectedFiles.empty());
    EXPECT_FALSE(root.btnCheckAll->enabled);
    EXPECT_EQ(root.navigationItem()->leftBarButtonItem(), root.btnNavLeft);
    EXPECT_EQ(root.navigationItem()->rightBarButtonItem(), root.btnMenu);
    EXPECT_FALSE(tabs_->tabBar().isHidden());
    EXPECT_TRUE(root.realToolbar->isHidden());
    EXPECT_EQ(table.contentInset().bottom, 0);
    // With nothing selected while editing, a long press shows no menu.
    root.setIsEditing(true);
    EXPECT_EQ(root.tableViewContextMenuConfigurationForRowAtIndexPath(
                  table, lv::NSIndexPath::indexPathForRow(Row(root, "b.txt"), 0), {}),
              nullptr);
    root.setIsEditing(false);

    // In again through two fingers dragged over every row: "Sharing" and the
    // locked folder stay out.
    auto a = std::make_shared<lv::UITouch>(), b = std::make_shared<lv::UITouch>();
    auto send = [&](lv::UITouchPhase phase, lv::CGPoint p) {
        lv::UIEvent e;
        for (auto& [t, dx] : {std::pair{a, -10.0}, std::pair{b, 10.0}}) {
            t->previousWindowLocation = t->windowLocation;
            t->windowLocation = {p.x + dx, p.y};
            t->phase = phase;
            e.touches.push_back(t);
        }
        window().sendEvent(&e);
    };
    const lv::CGPoint from = RowCentre(root, 0), to = RowCentre(root, Row(root, "a.txt"));
    a->windowLocation = b->windowLocation = from;
    send(lv::UITouchPhase::Began, from);
    for (int i = 1; i <= 5; ++i) {
        Advance(0.05);
        send(lv::UITouchPhase::Moved, {from.x, from.y + (to.y - from.y) * i / 5 + 5});
    }
    send(lv::UITouchPhase::Ended, to);
    Settle();
    EXPECT_TRUE(root.isEditing());
    EXPECT_TRUE(tabs_->tabBar().isHidden());
    std::vector<std::string> selected = root.selectedFiles;
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (std::vector<std::string>{"a.txt", "b.txt"}));
}

} // namespace
