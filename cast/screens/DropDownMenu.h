#pragma once
// The drop-down menu of the casting screens (renderers and media servers): a
// column of items that slides down from under a navigation bar over a dark
// backdrop, with a small bounce when it lands, and slides back up when an
// item or the backdrop is tapped. A tapped item runs its action once the
// menu is closed; the close handler runs after every close.
//
// Main thread only; the animations run on the main run loop's clock.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIView.h"

namespace lv {
class UIImageView;
class UILabel;
class UINavigationController;
}

class DropDownMenu;

class DropDownMenuItem {
public:
    using Action = std::function<void(DropDownMenuItem& item)>;
    DropDownMenuItem(std::string title, lv::UIImage image, Action action)
        : title(std::move(title)), image(std::move(image)), action(std::move(action)) {}

    std::string title;
    std::string subtitle;
    lv::UIImage image;
    std::int64_t tag = 0;
    // The text colour of this item when it differs from the menu's (a selected device).
    std::optional<lv::UIColor> textColor;
    Action action;
};

using DropDownMenuItemRef = std::shared_ptr<DropDownMenuItem>;

// Held by a shared pointer (the open menu keeps itself alive through its views' actions).
class DropDownMenu : public std::enable_shared_from_this<DropDownMenu> {
public:
    explicit DropDownMenu(std::vector<DropDownMenuItemRef> items = {});
    ~DropDownMenu();
    DropDownMenu(const DropDownMenu&) = delete;
    DropDownMenu& operator=(const DropDownMenu&) = delete;

    std::vector<DropDownMenuItemRef> items;

    // The look (set before showing).
    double itemHeight = 48;
    double separatorHeight = 0.5;
    double borderWidth = 0;
    lv::UIColor backgroundColor = lv::UIColor::colorWithWhite(0.99, 1);
    lv::UIColor highlightedBackgroundColor = lv::UIColor::colorWithWhite(0.9, 1);
    lv::UIColor separatorColor = lv::UIColor::colorWithWhite(0.8, 1);
    std::optional<lv::UIColor> highlightedSeparatorColor;
    lv::UIColor textColor = lv::UIColor::blackColor();
    lv::UIColor highlightedTextColor = lv::UIColor::blackColor();
    lv::UIFont font = lv::UIFont::systemFontOfSize(17);
    // Left, centred or right (NSTextAlignment numbering: 0, 1, 2).
    int textAlignment = 0;
    lv::CGSize textOffset{0, 0};
    double shadowRadius = 5, shadowOpacity = 0.6;
    lv::CGSize shadowOffset{1, 1};
    bool highlightedTextShadow = false;
    lv::UIColor backdropColor = lv::UIColor::blackColor();
    double backdropAlpha = 0.6;
    // A small overshoot when the menu lands.
    bool bounce = true;
    double animationDuration = 0.3;
    double closeAnimationDuration = 0.2;

    // Runs after every close (empty: nothing).
    std::function<void()> closeCompletionHandler;

    bool isOpen() const { return open_; }
    bool isAnimating() const { return animating_; }

    // Drops the menu down under the navigation bar of `navigation`, over its
    // content; nothing when it is open already.
    void showFromNavigationController(lv::UINavigationController& navigation);
    // Slides it back up, then removes it and runs the close handler and
    // `completion`; nothing when it is closed.
    void close();
    void closeWithCompletion(std::function<void()> completion);

    // As a tap on the item at `index` (tests and the inspector); false when there is none.
    bool selectItemAtIndex(std::size_t index);
    // The view of the item at `index` while the menu is shown.
    lv::UIView* itemViewAtIndex(std::size_t index) const;
    // The column of items ("DropDownMenu" as accessibility identifier) and
    // the dark view behind it ("DropDownMenuBackdrop"), while the menu is shown.
    lv::UIView* menuView() const { return container_.get(); }
    lv::UIView* backdrop() const { return backdrop_.get(); }

private:
    void build(double width);
    void itemTapped(std::size_t index);

    std::shared_ptr<lv::UIView> backdrop_;
    std::shared_ptr<lv::UIView> container_;
    std::vector<std::shared_ptr<lv::UIView>> itemViews_;
    bool open_ = false;
    bool animating_ = false;
    // Ends an animation's late steps after a newer one began.
    std::uint64_t generation_ = 0;
};
