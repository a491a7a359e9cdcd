/*
 * Builds the card's picture, text and button in code and places them by fractions of the view's
 * height. A tap outside the card and a tap on the button both end in closePopup, which runs its
 * continuation whether or not a popup hosts the card. The button's continuation then reaches the
 * home screen through a weak reference.
 */
#include "home/LVLikedViewController.h"

#include "home/LVMainViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/UIStoryboard.h"
#include "shell/LVUIStyle.h"
#include "shell/UIStoryboardLumivo.h"

using namespace lv;

void LVLikedViewController::registerScene() {
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, kSceneIdentifier,
                                [] { return std::make_shared<LVLikedViewController>(); });
}

void LVLikedViewController::awakeFromNib() {
    UIViewController::awakeFromNib();
    contentSizeInPopup = {296, 296};
}

void LVLikedViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    if (PopupController* popup = PopupController::popupOf(this)) {
        popup->setCloseButtonHidden(true);
        popup->setNavigationBarHidden(true);
    }
    view().setBackgroundColor(UIColor::systemBackgroundColor());
    imageView_ = std::make_shared<UIImageView>(UIImage::imageNamed("AppLogoWhite"));
    imageView_->setAccessibilityIdentifier("likedImage");
    imageView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    imageView_->setBackgroundColor(LVUIStyle::color("Color.MainApp"));
    lblMsg_ = std::make_shared<UILabel>();
    lblMsg_->setAccessibilityIdentifier("lblMsg");
    lblMsg_->setFont(LVUIStyle::fontOfSize(17));
    lblMsg_->setText(NSLocalizedString("MSG_LIKED_INFO"));
    lblMsg_->setNumberOfLines(0);
    lblMsg_->setTextAlignment(NSTextAlignment::Center);
    btnReview_ = std::make_shared<UIButton>();
    btnReview_->setAccessibilityIdentifier("btnReview");
    btnReview_->setTitle(NSLocalizedString("OPT_REVIEW"));
    btnReview_->setTitleColor(UIColor::whiteColor());
    btnReview_->setBackgroundColor(LVUIStyle::color("Color.MainApp"));
    btnReview_->titleLabel().setFont(LVUIStyle::fontOfSize(16));
    btnReview_->layer().cornerRadius = 4;
    btnReview_->addTarget(this, [this](UIControl*, UIEvent*) { onBtnReview(); }, UIControlEventTouchUpInside);
    view().addSubview(imageView_);
    view().addSubview(lblMsg_);
    view().addSubview(btnReview_);
}

void LVLikedViewController::viewWillLayoutSubviews() {
    CGRect b = view().bounds();
    double w = b.width(), h = b.height();
    // At a height of 296 the picture takes 118.4, the text runs from 126.4 to 230 and the button
    // from 236 to 276.
    imageView_->setFrame({{0, 0}, {w, h * 0.4}});
    lblMsg_->setFrame({{16, h * 0.4 + 8}, {w - 32, h * 0.35}});
    btnReview_->setFrame({{24, h - 60}, {w - 48, 40}});
}

// With a popup the continuation is handed to dismiss. Without one it runs at once, and an empty
// one is skipped because calling an empty std::function throws.
void LVLikedViewController::closePopup(std::function<void()> then) {
    if (PopupController* popup = PopupController::popupOf(this))
        popup->dismiss(true, std::move(then));
    else if (then)
        then();
}

void LVLikedViewController::backgroundViewDidTap(UIResponder*) { closePopup({}); }

void LVLikedViewController::onBtnReview() {
    // Copied out of the member so that the continuation does not need this controller, which may
    // go away with the popup.
    std::weak_ptr<LVMainViewController> home = mainViewController;
    closePopup([home] {
        // The home screen may be gone by the time the popup is.
        if (auto screen = home.lock()) screen->onReview();
    });
}
