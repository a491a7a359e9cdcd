#pragma once
// The photo screens: three albums lists behind a tab bar (moments, shared
// albums, smart albums with the user's albums), reached from the home
// screen by "segueToPhotos". Opened for videos, it starts on the albums tab,
// which then opens the videos album once.
//
// Main thread only.
#include <string>

#include "platform/ui/UITabBarController.h"
#include "shell/ShowVideoTarget.h"

class LVPhotosTabBarController : public lv::UITabBarController, public lv::ShowVideoTarget {
public:
    // Scene and segue of the "Main" storyboard.
    static constexpr const char* kSceneIdentifier = "LVPhotosTabBarController";
    static constexpr const char* kSegueToPhotos = "segueToPhotos";
    // The tab controller's scene (holding the storyboard's first list), the
    // list scene "albumsView" and the home screen's segue.
    static void registerScenes();

    LVPhotosTabBarController();
    std::string className() const override { return "LVPhotosTabBarController"; }

    bool showVideo() const { return showVideo_; }
    void setShowVideo(bool showVideo) override { showVideo_ = showVideo; }

    void viewDidLoad() override;
    lv::UIStatusBarStyle preferredStatusBarStyle() const override { return lv::UIStatusBarStyle::LightContent; }
    lv::UIViewController* childViewControllerForStatusBarStyle() const override { return nullptr; }

private:
    bool showVideo_ = false;
};
