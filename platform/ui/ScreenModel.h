#pragma once
// Sets up the device the application believes it runs on: idiom, screen size
// and scale, one foreground scene with a key window, its safe-area insets and
// interface orientation. Tests pick a phone or a pad so that they run the
// same code as either. Until apply() is called there is no scene (so no key
// window); the screen and the idiom already read as the default phone.
//
// Main thread only.
#include "platform/graphics/Geometry.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

namespace lv {

struct DeviceProfile {
    UIUserInterfaceIdiom idiom = UIUserInterfaceIdiom::Phone;
    CGSize portraitSize{390, 844};  // points
    double scale = 3;
    UIEdgeInsets portraitSafeArea{47, 0, 34, 0};

    static DeviceProfile phone() { return {}; }
    static DeviceProfile smallPhone() { return {UIUserInterfaceIdiom::Phone, {320, 568}, 2, {20, 0, 0, 0}}; }
    static DeviceProfile pad() { return {UIUserInterfaceIdiom::Pad, {820, 1180}, 2, {24, 0, 20, 0}}; }
};

class ScreenModel {
public:
    // Replaces the scenes with one foreground-active scene holding one key
    // window of the screen's size, in portrait.
    static void apply(const DeviceProfile& profile);
    // Turns the device: the screen's and the key window's bounds swap for
    // landscape, the safe area turns with them.
    static void setOrientation(UIInterfaceOrientation orientation);
    static const DeviceProfile& current();
};

} // namespace lv
