#pragma once
// The browser's use of the cast mixin of the media screens, behind one small
// class until the mixin itself is linked in: the screen's media type, the
// shared panel, the three life-cycle calls and the cast button put on the
// right of the navigation bar. The cast button's menu comes with the mixin.
//
// Main thread only.
#include <memory>

#include "cast/screens/LVControlView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIViewController.h"
#include "shell/MediaTypeCode.h"

namespace lv {

class BrowserCastSeam {
public:
    virtual ~BrowserCastSeam() = default;

    MediaTypeCode mediaType = 0;
    bool hasMediaRenderer = false;
    std::shared_ptr<LVControlView> controlPanel;

    void cast_viewDidLoad(MediaTypeCode type);
    void cast_viewWillAppear(bool animated);
    void cast_viewWillDisappear(bool animated);
    // The "airplayvideo" item, now the navigation item's right item.
    UIBarButtonItemRef AddCastButton();

private:
    UIViewController& castScreen();
};

} // namespace lv
