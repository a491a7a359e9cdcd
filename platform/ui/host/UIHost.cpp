/*
 * Chooses between the window and the headless host and runs the application in it until its loop
 * ends; rotate() serves whichever host is running.
 */
#include "platform/ui/host/UIHost.h"

#include "platform/ui/UIApplication.h"
#include "platform/ui/host/GtkWindowHost.h"
#include "platform/ui/host/HeadlessHost.h"

namespace lv {

bool UIHost::rotate() {
    UIApplication& app = UIApplication::sharedApplication();
    UIWindow* w = app.keyWindow();
    if (!w || !w->windowScene()) return false;
    UIInterfaceOrientation now = w->windowScene()->interfaceOrientation();
    // Either landscape turns back to portrait. From any other orientation the left is asked for
    // only if the right was refused.
    if (UIInterfaceOrientationIsLandscape(now)) return app.requestInterfaceOrientation(UIInterfaceOrientation::Portrait);
    return app.requestInterfaceOrientation(UIInterfaceOrientation::LandscapeRight) ||
           app.requestInterfaceOrientation(UIInterfaceOrientation::LandscapeLeft);
}

int UIHost::run(const UIHostOptions& options, const std::function<void()>& launch) {
    ScreenModel::apply(options.profile);
    int status = 0;
    // With --headless the display is not even probed.
    if (!options.headless && GtkWindowHost::displayAvailable()) {
        GtkWindowHost host(options);
        if (launch) launch();
        status = host.run();
    } else {
        HeadlessHost host(options);
        if (launch) launch();
        status = host.run();
        UIApplication& app = UIApplication::sharedApplication();
        // The host is still alive here, since it is destroyed at the end of this block.
        if (app.delegate()) app.delegate()->applicationWillTerminate(app);
    }
    return status;
}

} // namespace lv
