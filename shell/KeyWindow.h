#pragma once
// The key window of the foreground scene and whether that scene is in
// landscape (the UIWindow(KeyWindow) category). Main thread.
#include "platform/ui/UIWindow.h"

namespace lv {

class KeyWindow {
public:
    // Among the connected scenes in order, the foreground-active ones are
    // searched window by window; the first key window, or nullptr.
    static UIWindow* GetKeyWindow();
    // True when the key window's scene is in landscape left or right.
    static bool IsLandscape();
};

} // namespace lv
