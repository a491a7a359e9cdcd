#pragma once
// The small card that invites the user to rate the application (the scene
// "likedView" of the storyboard "Main"), shown by the home screen in a
// popup. Its button closes the popup and then asks the home screen, if it
// is still there, for the review page. Main thread only.
#include <memory>

#include "platform/ui/PopupController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"

class LVMainViewController;

class LVLikedViewController : public lv::UIViewController, public lv::PopupBackgroundTapTarget {
public:
    static constexpr const char* kSceneIdentifier = "likedView";
    // Registers the scene in "Main" (again: the same factory).
    static void registerScene();

    std::string className() const override { return "LVLikedViewController"; }
    void awakeFromNib() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

    // The popup's content size in portrait and landscape.
    lv::CGSize contentSizeInPopup;
    std::weak_ptr<LVMainViewController> mainViewController;

    void backgroundViewDidTap(lv::UIResponder* sender) override;
    void onBtnReview();

    lv::UIImageView* imageView() const { return imageView_.get(); }
    lv::UILabel* lblMsg() const { return lblMsg_.get(); }
    lv::UIButton* btnReview() const { return btnReview_.get(); }

private:
    void closePopup(std::function<void()> then);
    std::shared_ptr<lv::UIImageView> imageView_;
    std::shared_ptr<lv::UILabel> lblMsg_;
    std::shared_ptr<lv::UIButton> btnReview_;
};
