// The help page of every screen (UIViewControllerLV::showHelp), kept with the
// page viewer it opens.
#include "shell/LVHelper.h"
#include "shell/LVNavigationController.h"
#include "shell/UIStoryboardLumivo.h"
#include "shell/UIViewControllerLV.h"
#include "shell/screens/PageViewerSettings.h"
#include "shell/screens/WebViewController.h"

namespace lv {

void UIViewControllerLV::showHelp() {
    auto viewer = std::dynamic_pointer_cast<WebViewController>(
        UIStoryboardLumivo::miscStoryboard().instantiateViewControllerWithIdentifier(
            WebViewController::kSceneIdentifier));
    if (!viewer) return;  // the storyboard said why
    const PageViewerSettings& settings = PageViewerSettings::shared();
    viewer->url = LVHelper::isChina() ? settings.helpPageChina : settings.helpPage;
    auto stack = std::make_shared<LVNavigationController>(viewer);
    UIViewController& vc = screen();
    UIViewController* presenter = vc.navigationController();
    (presenter ? *presenter : vc).presentViewController(stack, true);
}

} // namespace lv
