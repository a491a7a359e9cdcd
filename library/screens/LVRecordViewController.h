#pragma once
// The recorder screen (the scene "recordView" of the storyboard "misc"),
// shown in a bottom-sheet popup: hold the record button to record a voice
// memo into "Recorded" with a live level meter; release on the button to
// keep it (tagged, then played on the selected renderer or here), release
// off the button to throw it away.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "library/screens/SpectrumView.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

namespace lv {

class LVRecordViewController : public UIViewController, public PopupBackgroundTapTarget {
public:
    static constexpr const char* kSceneIdentifier = "recordView";
    // Registers the scene "recordView" of the storyboard "misc".
    static void registerScene();
    // Makes the scene and shows it over `presenting` in a bottom-sheet popup
    // titled "BTN_TEXT_RECORD_AUDIO"; returns the popup.
    static std::shared_ptr<PopupController> presentInPopup(UIViewController& presenting, bool animated = true);

    LVRecordViewController();
    ~LVRecordViewController() override;
    std::string className() const override { return "LVRecordViewController"; }

    // The popup's content size: the screen's width by 240 on screens taller
    // than 667 points, else by 200.
    static CGSize popupContentSize();

    std::shared_ptr<SpectrumView> spectrumView;
    std::shared_ptr<UILabel> infoLabel;
    std::shared_ptr<UIButton> recordButton;
    // The play button; its tag counts the plays started here.
    UIBarButtonItemRef btnPlay;
    std::optional<TimePoint> recordStart;
    std::optional<std::string> lastRecordedFile;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewDidDisappear(bool animated) override;
    UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyle::LightContent; }
    bool prefersStatusBarHidden() const override { return true; }

    void resetUI();
    // The record button's control events.
    void onRecordStart(UIResponder* sender);
    void onRecordFinish(UIResponder* sender);
    void onRecordCancel(UIResponder* sender);
    void onRecordTouchDragEnter(UIResponder* sender);
    void onRecordTouchDragExit(UIResponder* sender);
    void onBtnPlay(UIResponder* sender);
    void backgroundViewDidTap(UIResponder* sender) override;

    void writeTagAndPlay();
    void playAudioFile(const std::string& path);
    void playAudioFileLocally(const std::string& path);
    // The server path of a file in the documents folder: "$/Files/<relative path>".
    static std::string serverPathForFile(const std::string& path);

    // A release's stop of the recording is still to come.
    bool isFinishPending() const { return finishTimer_ != 0; }

private:
    // A recording of ours is running and no release has ended it yet.
    bool isRecordingHere() const;
    TimerId finishTimer_ = 0;
};

} // namespace lv
