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
    // The setters lay out again at once what shows the item (its navigation
    // bar, a popup's bar); a field written directly is seen by the bar when
    // the window is next drawn.
    void setLeftBarButtonItem(UIBarButtonItemRef i) { setLeftBarButtonItems(i ? std::vector{i} : std::vector<UIBarButtonItemRef>{}); }
    void setRightBarButtonItem(UIBarButtonItemRef i) { setRightBarButtonItems(i ? std::vector{i} : std::vector<UIBarButtonItemRef>{}); }
    void setLeftBarButtonItems(std::vector<UIBarButtonItemRef> items) { leftBarButtonItems = std::move(items); changed(); }
    void setRightBarButtonItems(std::vector<UIBarButtonItemRef> items) { rightBarButtonItems = std::move(items); changed(); }
    void setTitle(std::string t) { title = std::move(t); changed(); }
    void setTitleView(std::shared_ptr<UIView> v) { titleView = std::move(v); changed(); }
    void setHidesBackButton(bool h) { hidesBackButton = h; changed(); }

    // A view that shows the item: laid out again when it changes.
    void addObserver(const std::shared_ptr<UIView>& view);
    void changed();

    // What a bar shows of the item, to compare (see barItemsLook).
    std::string look() const;

private:
    std::vector<std::weak_ptr<UIView>> observers_;
};

} // namespace lv
