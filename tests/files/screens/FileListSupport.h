#pragma once
// The Files tab's list on the main loop's manual clock, headless, over a real
// documents folder in a temporary sandbox (emptied for each test): the tab's
// root opened as the main storyboard makes it, its rows and the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cast/screens/LVControlView.h"
#include "files/screens/LVFilesViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/server/ServerTestWorld.h"

namespace filestest {

namespace fs = std::filesystem;

inline void touch(const std::string& path, const std::string& content = "x") {
    std::ofstream(path, std::ios::binary) << content;
}

// Birth times have nanoseconds; a short pause orders two creations.
inline void apart() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// The tab's root as the main storyboard makes it (into `nav`), inside a tab
// bar controller that becomes the key window's root.
inline std::shared_ptr<lv::UITabBarController> showInTabs(std::shared_ptr<lv::UINavigationController>& nav) {
    nav = std::dynamic_pointer_cast<lv::UINavigationController>(
        lv::UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier("navFiles"));
    auto tabs = std::make_shared<lv::UITabBarController>();
    tabs->setViewControllers({nav});
    lv::UIWindow& window = *lv::UIApplication::sharedApplication().keyWindow();
    window.setRootViewController(tabs);
    window.makeKeyAndVisible();
    return tabs;
}

class FileList : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::World::get();
        lv::RunLoop::main().setClock(&clock_);
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        docs_ = lv::LVDataCenter::docPath();
        for (const auto& e : fs::directory_iterator(docs_)) fs::remove_all(e.path());
        lv::UserDefaults::standard().removeObjectForKey(LVFilesViewController::kLockedFoldersKey);
        lv::LVDataCenter::sharedInstance().setIsFilesLocked(true);
        LVFilesViewController::FilesClipboard().reset();
        LVFilesViewController::registerScenes();
    }
    void TearDown() override {
        Advance(2);
        lv::UIMenuPresenter::dismiss();
        if (auto panel = LVControlView::sharedInstance()) panel->detach();
        tabs_.reset();
        nav_.reset();
        lv::RunLoop::main().dispatchPending();
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        LVControlView::resetSharedInstance();
        lv::UIStoryboard::removeAll();
        lv::RunLoop::main().dispatchPending();
        lv::RunLoop::main().setClock(nullptr);
    }

    // The tab's root as the main storyboard makes it, on screen.
    LVFilesViewController& Open() {
        nav_ = std::dynamic_pointer_cast<lv::UINavigationController>(
            lv::UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier("navFiles"));
        window().setRootViewController(nav_);
        window().makeKeyAndVisible();
        Settle();
        return Top();
    }
    LVFilesViewController& Top() { return *dynamic_cast<LVFilesViewController*>(nav_->topViewController()); }
    lv::UIWindow& window() { return *lv::UIApplication::sharedApplication().keyWindow(); }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }
    void Settle() {
        Advance(1);
        window().layoutIfNeeded();
    }
    static std::vector<std::string> Files(LVFilesViewController& list) { return list.files().value_or(std::vector<std::string>{}); }
    lv::UITableViewCell& Row(LVFilesViewController& list, long row) {
        auto ip = lv::NSIndexPath::indexPathForRow(row, 0);
        list.tableView().scrollToRowAtIndexPath(ip, lv::UITableViewScrollPosition::None, false);
        window().layoutIfNeeded();
        lv::UITableViewCell* cell = list.tableView().cellForRowAtIndexPath(ip);
        EXPECT_NE(cell, nullptr) << "row " << row;
        return *cell;
    }
    static std::string Detail(lv::UITableViewCell& cell) {
        return cell.detailTextLabel() ? cell.detailTextLabel()->text() : std::string("<none>");
    }
    std::string D(const std::string& rel) { return docs_ + "/" + rel; }

    lv::ManualClock clock_;
    std::string docs_;
    std::shared_ptr<lv::UINavigationController> nav_;
    // Set by lists that open the tab inside a tab bar controller.
    std::shared_ptr<lv::UITabBarController> tabs_;
};

} // namespace filestest
