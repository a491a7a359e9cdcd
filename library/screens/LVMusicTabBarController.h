#pragma once
// The music screens: four lists behind a tab bar (playlists, artists, all
// songs, albums), reached from the home screen by "segueToMusic"; a chosen
// song or playlist opens the music player by "segueToMusicPlayer", which
// hands the player the list's songs.
//
// Main thread only.
#include <string>

#include "platform/ui/UITabBarController.h"

class LVMusicTabBarController : public lv::UITabBarController {
public:
    // Scenes and segues of the "Main" storyboard.
    static constexpr const char* kSceneIdentifier = "LVMusicTabBarController";
    static constexpr const char* kSegueToMusic = "segueToMusic";
    static constexpr const char* kSegueToMusicPlayer = "segueToMusicPlayer";
    // The tab controller's scene (holding the storyboard's first list, the
    // playlists), the list scene "musicView", the player's scene and both segues.
    static void registerScenes();

    LVMusicTabBarController();
    std::string className() const override { return "LVMusicTabBarController"; }

    void viewDidLoad() override;
    void prepareForSegue(lv::UIStoryboardSegue& segue, lv::UIResponder* sender) override;
    lv::UIStatusBarStyle preferredStatusBarStyle() const override { return lv::UIStatusBarStyle::LightContent; }
    lv::UIViewController* childViewControllerForStatusBarStyle() const override { return nullptr; }
};
