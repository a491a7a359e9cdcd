#pragma once
// What a navigation bar shows for one controller: a title or title view,
// left and right items, the back item and whether the back button shows.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UIBarButtonItem.h"

namespace lv {

class UINavigationItem {
public:
    std::string title;
    std::shared_ptr<UIView> titleView;
    std::vector<UIBarButtonItemRef> leftBarButtonItems;
    std::vector<UIBarButtonItemRef> rightBarButtonItems;
    // What the next item's back button says for this one (its title otherwise).
    UIBarButtonItemRef backBarButtonItem;
    bool hidesBackButton = false;
    bool leftItemsSupplementBackButton = false;

    UIBarButtonItemRef leftBarButtonItem() const { return leftBarButtonItems.empty() ? nullptr : leftBarButtonItems[0]; }
    UIBarButtonItemRef rightBarButtonItem() const { return rightBarButtonItems.empty() ? nullptr : rightBarButtonItems[0]; }
    void setLeftBarButtonItem(UIBarButtonItemRef i) { leftBarButtonItems = i ? std::vector{i} : std::vector<UIBarButtonItemRef>{}; }
    void setRightBarButtonItem(UIBarButtonItemRef i) { rightBarButtonItems = i ? std::vector{i} : std::vector<UIBarButtonItemRef>{}; }
};

} // namespace lv
