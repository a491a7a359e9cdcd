// The home screen's rating popup, sharing the application, the help page,
// mail to the support address and the chat group's link.
#include "home/LVMainViewController.h"

#include "home/LVLikedViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UIStoryboard.h"
#include "shell/AppLinks.h"
#include "shell/LVProductManager.h"
#include "shell/LVUIStyle.h"
#include "shell/SettingsKeys.h"
#include "shell/UIStoryboardLumivo.h"

using namespace lv;

namespace {

constexpr double kRateAskSpacing = 604800;  // 7 days

void SendEvent(const char* action, const std::string& label) {
    if (auto tracker = Analytics::sharedInstance().defaultTracker()) tracker->sendEvent("Actions", action, label);
}

} // namespace

// ---- rating ----

bool LVMainViewController::RatingIsDue(std::int64_t successCount, bool rated, std::optional<double> secondsSinceLastAsk) {
    // The panel asks for the system's own prompt on the multiples of 5.
    if (rated || successCount <= 10 || successCount % 5 == 0) return false;
    return !secondsSinceLastAsk || *secondsSinceLastAsk > kRateAskSpacing;
}

void LVMainViewController::checkRating() {
    UserDefaults& defaults = UserDefaults::standard();
    std::optional<double> since;
    Value last = defaults.objectForKey(SettingsKey::lastRateAskTime);
    if (last.isDate()) since = Date::now().timeIntervalSinceDate(last.asDate());
    if (!RatingIsDue(LVProductManager::sharedInstance().successedPlayTimes(), defaults.boolForKey(SettingsKey::AppRated),
                     since))
        return;
    defaults.setObject(Value(Date::now()), SettingsKey::lastRateAskTime);
    defaults.synchronize();
    showThanksForReview();
}

void LVMainViewController::showThanksForReview() {
    auto liked = std::dynamic_pointer_cast<LVLikedViewController>(
        UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier(LVLikedViewController::kSceneIdentifier));
    if (!liked) return;
    liked->mainViewController = std::static_pointer_cast<LVMainViewController>(shared_from_this());
    auto popup = std::make_shared<PopupController>(liked);
    popup->contentSizeInPortrait = popup->contentSizeInLandscape = liked->contentSizeInPopup;
    popup->setCloseButtonHidden(true);
    popup->setNavigationBarHidden(true);
    popup->view().layer().cornerRadius = 4;
    popup->backgroundTapTarget = Weak<PopupBackgroundTapTarget>(liked.get());
    popup->presentInViewController(*this, true);
}

void LVMainViewController::onReview() {
    UIApplication::sharedApplication().openURL(AppLinks::storeReviewURL());
    // Rated only when the store page took the foreground.
    Later(std::chrono::seconds(6), [](LVMainViewController&) {
        if (UIApplication::sharedApplication().applicationState() == UIApplicationState::Active) return;
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setBool(true, SettingsKey::AppRated);
        defaults.synchronize();
    });
}

// ---- sharing ----

void LVMainViewController::onShare(UIView* anchor) {
    auto sheet = shareActivityViewController();
    sheet->popoverPresentationController().sourceView = anchor ? anchor : &view();
    presentViewController(sheet, true);
}

std::shared_ptr<UIActivityViewController> LVMainViewController::shareActivityViewController() {
    const std::string star = "\u2B50\uFE0F";
    const std::string name = Bundle::mainBundle().displayName();
    std::string text = NSLocalizedString("MSG_RECOMMEND_CONTENT");
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, star + " " + name + " " + star);
    UIPasteboard::generalPasteboard().setString(text);
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{
        UIActivityItem::withText(text),
        UIActivityItem::withURL(AppLinks::storePageURL()),
        UIActivityItem::withImage(UIImage::imageNamed("Lumivo_ad")),
    });
    sheet->excludedActivityTypes = {
        UIActivityTypeMessage,          UIActivityTypeMail,           UIActivityTypePrint,
        UIActivityTypeCopyToPasteboard, UIActivityTypeAssignToContact, UIActivityTypePostToFlickr,
        UIActivityTypeSaveToCameraRoll, UIActivityTypeAddToReadingList, UIActivityTypePostToVimeo,
        UIActivityTypeAirDrop,
    };
    std::weak_ptr<UIViewController> weak = weak_from_this();
    sheet->completionWithItemsHandler = [weak](const std::string& type, bool completed, const std::optional<Error>&) {
        if (type.empty() || !completed) {
            Log::info("Home", "share - Cancelled");
            return;
        }
        Log::info("Home", "Share %s - Done", type.c_str());
        if (auto self = std::dynamic_pointer_cast<LVMainViewController>(weak.lock()))
            self->showNotify(NSLocalizedString("Completed!"), std::string("thanks"));
        SendEvent("Home - Shared", type);
    };
    return sheet;
}

// ---- help and contact ----

void LVMainViewController::onHelp() {
    showHelp();
    SendEvent("Home - buttonPress", "Help");
}

void LVMainViewController::contactUs() {
    if (MFMailComposeViewController::canSendMail()) {
        UINavigationBar::appearance().barTintColor = UIColor::colorWithWhite(244 / 255.0, 1);
        auto mail = std::make_shared<MFMailComposeViewController>();
        mail->mailComposeDelegate = this;
        mail->setToRecipients({AppLinks::supportMailAddress()});
        presentViewController(mail, true);
        return;
    }
    UIApplication::sharedApplication().openURL("mailto:" + AppLinks::supportMailAddress());
}

void LVMainViewController::mailComposeControllerDidFinishWithResult(MFMailComposeViewController& controller,
                                                                    MFMailComposeResult, const Error*) {
    controller.dismissViewControllerAnimated(true);
    UINavigationBar::appearance().barTintColor = LVUIStyle::color("Color.NavbarBarTint");
}

void LVMainViewController::onQQGroup() {
    std::string url = AppLinks::chatGroupURL();
    UIApplication& app = UIApplication::sharedApplication();
    if (app.canOpenURL(url)) app.openURL(url);
}
