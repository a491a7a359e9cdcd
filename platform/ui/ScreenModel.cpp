/*
 * Keeps one device profile and pushes it into the device, the screen, the scenes and their
 * windows. Applying a profile rebuilds the scene in portrait; turning the device afterwards
 * resizes what is connected, working from the stored profile.
 */
#include "platform/ui/ScreenModel.h"

namespace lv {

namespace {

// Built on first use with the default phone's values, so current() and setOrientation() work
// before apply() has run.
DeviceProfile& profile() {
    static DeviceProfile p;
    return p;
}

// The default phone's {47, 0, 34, 0} becomes {0, 0, 34, 47} in LandscapeLeft. A top inset of 20 is
// a plain status bar and disappears in landscape.
UIEdgeInsets turned(UIEdgeInsets p, UIInterfaceOrientation o) {
    switch (o) {
    // The notch, when there is one (a tall top inset), goes to a side.
    case UIInterfaceOrientation::LandscapeLeft: return {0, 0, p.bottom, p.top > 24 ? p.top : 0};
    case UIInterfaceOrientation::LandscapeRight: return {0, p.top > 24 ? p.top : 0, p.bottom, 0};
    case UIInterfaceOrientation::PortraitUpsideDown: return {p.bottom, p.left, p.top, p.right};
    default: return p;
    }
}

} // namespace

void ScreenModel::apply(const DeviceProfile& p) {
    profile() = p;
    UIDevice::currentDevice().setUserInterfaceIdiom(p.idiom);
    UIScreen::mainScreen().setScale(p.scale);
    UIScreen::mainScreen().setBounds(CGRect{{0, 0}, p.portraitSize});
    auto& app = UIApplication::sharedApplication();
    app.disconnectAllScenes();
    UIWindowScene& scene = app.connectScene();
    UIWindow& window = scene.addWindow();
    window.setBounds(CGRect{{0, 0}, p.portraitSize});
    window.setSafeAreaInsets(p.portraitSafeArea);
    window.makeKeyWindow();
}

void ScreenModel::setOrientation(UIInterfaceOrientation o) {
    const DeviceProfile& p = profile();
    // Derived from the portrait size, not the present bounds, so setting the same orientation
    // twice doesn't swap the sides back.
    CGSize size = UIInterfaceOrientationIsLandscape(o) ? CGSize{p.portraitSize.height, p.portraitSize.width}
                                                       : p.portraitSize;
    UIScreen::mainScreen().setBounds(CGRect{{0, 0}, size});
    for (const auto& scene : UIApplication::sharedApplication().connectedScenes()) {
        scene->setInterfaceOrientation(o);
        for (const auto& w : scene->windows()) {
            w->setBounds(CGRect{{0, 0}, size});
            w->setSafeAreaInsets(turned(p.portraitSafeArea, o));
        }
    }
}

const DeviceProfile& ScreenModel::current() { return profile(); }

} // namespace lv
