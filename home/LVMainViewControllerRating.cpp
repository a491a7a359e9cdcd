// Contact and sharing of the home screen, as small stand-ins: this file is
// replaced by the home screen's full version (rating prompt, mail composer,
// share sheet with its excluded activities).
#include "home/LVMainViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UIApplication.h"

void LVMainViewController::contactUs() {
    lv::UIApplication::sharedApplication().openURL("mailto:support@lumivo.org");
}

std::shared_ptr<lv::UIActivityViewController> LVMainViewController::shareActivityViewController() {
    std::string name = lv::Bundle::mainBundle().displayName();
    return std::make_shared<lv::UIActivityViewController>(std::vector<lv::UIActivityItem>{
        lv::UIActivityItem::withText(name), lv::UIActivityItem::withURL("https://lumivo.org/app")});
}
