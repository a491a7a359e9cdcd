#pragma once
// The browser's scene as its tests start it: the phone's screen, the scene
// registered anew, no home page and no address handed over.
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIStoryboard.h"
#include "shell/SettingsKeys.h"
#include "web/screens/LVWebMediaViewController.h"
#include "web/screens/WebBrowserSettings.h"

namespace lv::test {

inline void prepareBrowserScene() {
    ScreenModel::apply(DeviceProfile::phone());
    UIStoryboard::removeAll();
    LVWebMediaViewController::registerScene();
    WebBrowserSettings::shared().DefaultHomePage = "";
    WebBrowserSettings::shared().DefaultHomePageChina = "";
    UserDefaults::standard().removeObjectForKey(SettingsKey::LastWebUrl);
}

} // namespace lv::test
