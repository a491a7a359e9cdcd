#pragma once
// Context menus: a configuration whose actions are made only when the menu
// is about to show (its provider runs then, and not before), and the
// interaction that shows one for a view after a long press, at the touch
// point. Tables and collection views ask their delegates for configurations
// of rows and items and show them the same way.
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/UIMenu.h"

namespace lv {

class UIView;
class UILongPressGestureRecognizer;
class UIGestureRecognizer;
class UIContextMenuInteraction;

class UIContextMenuConfiguration {
public:
    using ActionProvider =
        std::function<std::shared_ptr<UIMenu>(const std::vector<std::shared_ptr<UIMenuElement>>& suggestedActions)>;
    static std::shared_ptr<UIContextMenuConfiguration> configurationWithIdentifier(std::string identifier,
                                                                                   ActionProvider actionProvider);
    std::string identifier;
    ActionProvider actionProvider;
};

using UIContextMenuConfigurationRef = std::shared_ptr<UIContextMenuConfiguration>;

class UIContextMenuInteractionDelegate {
public:
    virtual ~UIContextMenuInteractionDelegate() = default;
    // Null: no menu. `location` is in the interaction's view.
    virtual UIContextMenuConfigurationRef contextMenuInteractionConfigurationForMenuAtLocation(
        UIContextMenuInteraction& interaction, CGPoint location) = 0;
    virtual void contextMenuInteractionWillDisplayMenuForConfiguration(UIContextMenuInteraction&,
                                                                       UIContextMenuConfiguration&) {}
};

class UIContextMenuInteraction : public std::enable_shared_from_this<UIContextMenuInteraction> {
public:
    explicit UIContextMenuInteraction(UIContextMenuInteractionDelegate* delegate) : delegate_(delegate) {}
    // Installs the long press on `view`; the view keeps the interaction alive
    // until it is removed.
    void addToView(UIView& view);
    void removeFromView();
    UIView* view() const { return view_; }
    UIContextMenuInteractionDelegate* delegate() const { return delegate_; }
    void setDelegate(UIContextMenuInteractionDelegate* d) { delegate_ = d; }
    // Where the long press touched, in `view`'s coordinates.
    CGPoint locationInView(const UIView* view) const;
    // Asks the delegate and shows the menu at `location` (in the view). True when one showed.
    bool presentMenuAtLocation(CGPoint location);

    // Runs the configuration's provider and shows the menu at `point` of
    // `view`. False when there is no menu or it has nothing to show.
    static bool present(const UIContextMenuConfiguration& configuration, UIView& view, CGPoint point);

private:
    UIContextMenuInteractionDelegate* delegate_;
    UIView* view_ = nullptr;
    std::weak_ptr<UILongPressGestureRecognizer> press_;
    CGPoint windowLocation_;
};

} // namespace lv
