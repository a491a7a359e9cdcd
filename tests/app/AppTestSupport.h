#pragma once
// The application launched headless on the main loop's manual clock: the
// delegate's window (tab 0 the home screen, tab 1 the Files tab) over a
// temporary sandbox, a user applications folder of its own, and a desktop
// that records what the system was asked to open instead of starting
// anything. The browser's scene is a small stand-in, so pushing it loads
// no web engine; the photo and music segues lead to stand-ins too. The
// interface LUMIVO_INTERFACE names does not exist, so no UPnP stack starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/LVAppDelegate.h"
#include "app/LVUIApplication.h"
#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "files/screens/LVFilesViewController.h"
#include "home/LVMainViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/LocalNetworkMonitor.h"
#include "platform/ui/DesktopApplications.h"
#include "platform/ui/FileURL.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITabBarController.h"
#include "shell/LVDataCenter.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/server/ServerTestWorld.h"

namespace apptest {

namespace fs = std::filesystem;

// What the desktop was asked to open.
class RecordingDesktop : public lv::DesktopApplications {
public:
    static std::vector<std::string>& opened() {
        static std::vector<std::string> list;
        return list;
    }
    bool openURL(const std::string& url, const std::string&, std::string*) override {
        opened().push_back(url);
        return true;
    }
};

// A scene that only says which one it is.
class StandIn : public lv::UIViewController {
public:
    explicit StandIn(std::string scene) : scene(std::move(scene)) {}
    std::string className() const override { return "StandIn"; }
    std::string scene;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LUMIVO_INTERFACE", "lvnone0", 1);
        servertest::World& world = servertest::World::get();
        xdg_ = world.base + "/xdg";
        fs::remove_all(xdg_);
        ::setenv("XDG_DATA_HOME", xdg_.c_str(), 1);
        lv::RunLoop::main().setClock(&clock_);
        lv::ScreenModel::apply(lv::DeviceProfile::phone());
        docs_ = lv::LVDataCenter::docPath();
        for (const auto& e : fs::directory_iterator(docs_)) fs::remove_all(e.path());
        outside_ = world.base + "/outside";
        fs::remove_all(outside_);
        fs::create_directories(outside_);
        lv::UserDefaults& d = lv::UserDefaults::standard();
        for (const char* key : {"lockedFolders", "LastWebUrl", "LastPasteUrl", "newsUrl", "lastPlayedMedia"})
            d.removeObjectForKey(key);
        lv::LVDataCenter::sharedInstance().setIsFilesLocked(true);
        lv::DesktopApplications::setShared(std::make_unique<RecordingDesktop>());
        RecordingDesktop::opened().clear();
    }
    void TearDown() override {
        Advance(10);
        if (auto panel = LVControlView::sharedInstance()) panel->detach();
        lv::RunLoop::main().dispatchPending();
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        delegate_.reset();
        lv::RunLoop::main().dispatchPending();
        LVControlView::resetSharedInstance();
        lv::UIStoryboard::removeAll();
        lv::LocalNetworkMonitor::localWiFi().stopNotifier();
        LVMediaManager::removeInstance();
        lv::DesktopApplications::setShared(nullptr);
        lv::RunLoop::main().setClock(nullptr);
    }

    // Runs the launch as the program does, then lets the window settle.
    void Launch() {
        LVAppDelegate::RegisterScenes();
        for (const char* scene : {"wkWebMediaView"})
            lv::UIStoryboard::registerScene(lv::UIStoryboardLumivo::kMisc, scene,
                                            [scene] { return std::make_shared<StandIn>(scene); });
        for (const char* scene : {"photosStandIn", "musicStandIn"})
            lv::UIStoryboard::registerScene(lv::UIStoryboardLumivo::kMain, scene,
                                            [scene] { return std::make_shared<StandIn>(scene); });
        lv::UIStoryboard::registerSegue(lv::UIStoryboardLumivo::kMain, "", "segueToPhotos", "photosStandIn");
        lv::UIStoryboard::registerSegue(lv::UIStoryboardLumivo::kMain, "", "segueToMusic", "musicStandIn");
        delegate_ = std::make_unique<LVAppDelegate>();
        lv::UIApplicationMain(std::make_unique<LVUIApplication>(), *delegate_, false);
        Settle();
    }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }
    void Settle(double s = 1) {
        Advance(s);
        if (lv::UIWindow* w = lv::UIApplication::sharedApplication().keyWindow()) w->layoutIfNeeded();
    }
    lv::UIApplication& App() { return lv::UIApplication::sharedApplication(); }
    lv::UITabBarController& Tabs() {
        return *dynamic_cast<lv::UITabBarController*>(App().keyWindow()->rootViewController());
    }
    LVMainViewController& Home() { return *delegate_->getMainViewController(false); }
    lv::UINavigationController& HomeNav() { return *Home().navigationController(); }
    // The name of the stand-in on top of the home screen's stack, "" for none.
    std::string HomeTop() {
        auto* s = dynamic_cast<StandIn*>(HomeNav().topViewController());
        return s ? s->scene : std::string();
    }
    lv::UINavigationController& FilesNav() {
        return *dynamic_cast<lv::UINavigationController*>(Tabs().viewControllers().at(1).get());
    }
    LVFilesViewController& FilesTop() { return *dynamic_cast<LVFilesViewController*>(FilesNav().topViewController()); }
    // The name of the row the shown files screen has selected, "" for none.
    std::string SelectedFile() {
        LVFilesViewController& top = FilesTop();
        auto row = top.tableView().indexPathForSelectedRow();
        if (!row || !top.files() || std::size_t(row->row) >= top.files()->size()) return {};
        return (*top.files())[std::size_t(row->row)];
    }
    std::string D(const std::string& rel) const { return docs_ + "/" + rel; }
    std::string Outside(const std::string& rel) const { return outside_ + "/" + rel; }
    static std::string Url(const std::string& path) { return lv::FileURL::fileURLWithPath(path); }

    lv::ManualClock clock_;
    std::unique_ptr<LVAppDelegate> delegate_;
    std::string xdg_, docs_, outside_;
};

} // namespace apptest
