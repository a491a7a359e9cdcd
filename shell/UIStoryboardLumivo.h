#pragma once
// The application's two storyboards (the UIStoryboard(Lumivo) category):
// "Main" (the main window's tab bar controller, the tabs' navigation
// controllers and their scenes) and "misc" (the page viewer, the web media
// list, the paint and record screens). Screens register their scenes in the
// toolkit's storyboard registry under these names.
//
// Main thread only.
#include "platform/ui/UIStoryboard.h"

namespace lv {

class UIStoryboardLumivo {
public:
    static constexpr const char* kMain = "Main";
    static constexpr const char* kMisc = "misc";
    static UIStoryboard mainStoryboard();
    static UIStoryboard miscStoryboard();
};

} // namespace lv
