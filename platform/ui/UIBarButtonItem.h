#pragma once
// Items of navigation bars, toolbars and tab bars. A bar button item is a
// title, an image, a system item or a custom view, with an action; spaces
// (fixed and flexible) place the others on a toolbar. Any item can carry a
// count badge.
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIView.h"

namespace lv {

class UIMenu;

class UIBarItem {
public:
    virtual ~UIBarItem() = default;
    std::string title;
    UIImage image;
    bool enabled = true;
    int tag = 0;
    std::string accessibilityIdentifier;
    // A small count shown at the item's corner; empty for none.
    std::string badgeValue;
};

enum class UIBarButtonItemStyle { Plain = 0, Done = 2 };
enum class UIBarButtonSystemItem {
    Done = 0, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action, Organize, Bookmarks,
    Search, Refresh, Stop, Camera, Trash, Play, Pause, Rewind, FastForward, Undo, Redo, Close = 24,
};

class UIBarButtonItem : public UIBarItem, public std::enable_shared_from_this<UIBarButtonItem> {
public:
    using Action = std::function<void(UIBarButtonItem&)>;
    UIBarButtonItem() = default;
    static std::shared_ptr<UIBarButtonItem> withTitle(std::string title, UIBarButtonItemStyle style, Action action);
    static std::shared_ptr<UIBarButtonItem> withImage(UIImage image, UIBarButtonItemStyle style, Action action);
    static std::shared_ptr<UIBarButtonItem> withSystemItem(UIBarButtonSystemItem item, Action action = {});
    static std::shared_ptr<UIBarButtonItem> withCustomView(std::shared_ptr<UIView> view);
    static std::shared_ptr<UIBarButtonItem> flexibleSpace() { return withSystemItem(UIBarButtonSystemItem::FlexibleSpace); }
    static std::shared_ptr<UIBarButtonItem> fixedSpace(double width);

    UIBarButtonItemStyle style = UIBarButtonItemStyle::Plain;
    std::optional<UIBarButtonSystemItem> systemItem;
    std::shared_ptr<UIView> customView;
    double width = 0;  // fixed spaces; 0 for items sized by their content
    std::optional<UIColor> tintColor;
    Action action;
    std::shared_ptr<UIMenu> menu;

    bool isFlexibleSpace() const { return systemItem == UIBarButtonSystemItem::FlexibleSpace; }
    bool isFixedSpace() const { return systemItem == UIBarButtonSystemItem::FixedSpace; }
    bool isSpace() const { return isFlexibleSpace() || isFixedSpace(); }
    // What a tap on the item does: the action, or the menu when there is one.
    void trigger(UIView* from);

    // The view a bar shows for the item (made on first use; the custom view when set).
    std::shared_ptr<UIView> barView(UIColor tint);
    // The view currently on a bar, if any.
    UIView* view() const { return view_.get(); }

private:
    std::shared_ptr<UIView> view_;
};

using UIBarButtonItemRef = std::shared_ptr<UIBarButtonItem>;

// What a bar shows of its items (titles, images, enabled, badges, custom
// views), as a value to compare: a bar whose items' fields were written
// since it laid them out lays out again before it is drawn.
std::string barItemsLook(const std::vector<UIBarButtonItemRef>& items);

// The item views a bar shows, placed again at each layout: those that stay
// stay subviews (a field being edited keeps its editing), those no longer
// placed leave when the layout ends.
class UIBarItemViews {
public:
    explicit UIBarItemViews(UIView& bar) : bar_(bar) {}
    // Starts a layout: the views placed until end() are the new set.
    void begin();
    void place(const std::shared_ptr<UIView>& view);
    void end();
    const std::vector<std::shared_ptr<UIView>>& views() const { return shown_; }

private:
    UIView& bar_;
    std::vector<std::shared_ptr<UIView>> shown_, was_;
};

// The count badge any view can carry (top-right corner).
class UIBadge {
public:
    // An empty value removes the badge.
    static void setBadge(UIView& view, const std::string& value);
    static std::string badgeOf(const UIView& view);
};

} // namespace lv
