#pragma once
// The WiFi transfer popup: while it shows, the WiFi transfer server runs on
// port 8080 and the screen stays awake; it tells the address to type into a
// computer's browser, counts the files uploaded on its illustration, opens
// web addresses sent from the browser and offers any other sent text in the
// share sheet. Leaving it stops the server and posts "FileUploadFinished",
// on which every file list reloads.
//
// Main thread only; the server's notifications come on its connection
// queues and are moved to the main queue before they touch the screen.
#include <memory>
#include <string>

#include "files/WSWebServer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

class LVUploadViewController : public lv::UIViewController {
public:
    static constexpr const char* kSceneIdentifier = "uploadViewController";
    static constexpr const char* kUploadingStarted = "UploadingStarted";
    static constexpr const char* kUploadingFinished = "UploadingFinished";
    static constexpr const char* kHttpTextReceived = "HttpTextReceived";
    static constexpr double kContentEdge = 300;

    LVUploadViewController();
    ~LVUploadViewController() override;
    std::string className() const override { return "LVUploadViewController"; }

    // The main storyboard's scene "uploadViewController".
    static void registerScene();
    // The scene in a popup container over `presenting`.
    static std::shared_ptr<lv::PopupController> presentInPopup(lv::UIViewController& presenting, bool animated);

    // Made on the first start and kept for the popup's life.
    std::unique_ptr<WSWebServer> webServer;
    long filesUploaded = 0;
    std::shared_ptr<lv::UIImageView> imageView;
    std::shared_ptr<lv::UILabel> lblMsg;
    std::shared_ptr<lv::UIButton> btnStop;

    void startService();
    void stopService();
    void onBtnStop();
    void onUploadBegin(const lv::Notification&) {}
    void onUploadFinished(const lv::Notification&);
    void onHttpTextReceived(const lv::Notification& notification);
    // The network changed (an interface went or came, an address moved):
    // the server listens again if it stopped, and the message shows the
    // address of now.
    void onNetworkChanged();

    // The message: the address text with the span from "http" to "8080"
    // styled, or the failure when the server did not start.
    static std::string messageText(const std::string& address, bool pad);
    void showMessage(bool running);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillDisappear(bool animated) override;
    bool prefersStatusBarHidden() const override { return true; }
    lv::UIStatusBarStyle preferredStatusBarStyle() const override { return lv::UIStatusBarStyle::LightContent; }

private:
    lv::NotificationCenter::Token started_ = 0, finished_ = 0, text_ = 0, network_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
