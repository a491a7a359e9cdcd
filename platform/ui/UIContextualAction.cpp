/*
 * Factories that fill in shared action and configuration objects, leaving other fields at their
 * defaults, and the rule for an action's background colour.
 */
#include "platform/ui/UIContextualAction.h"

namespace lv {

std::shared_ptr<UIContextualAction> UIContextualAction::contextualActionWithStyle(UIContextualActionStyle style,
                                                                                  std::string title, Handler handler) {
    auto a = std::make_shared<UIContextualAction>();
    a->style = style;
    a->title = std::move(title);
    a->handler = std::move(handler);
    return a;
}

// Worked out on each call: an explicit backgroundColor wins over the style, and a style changed
// after creation still takes effect while none is set.
UIColor UIContextualAction::effectiveBackgroundColor() const {
    if (backgroundColor) return *backgroundColor;
    return style == UIContextualActionStyle::Destructive ? UIColor::systemRedColor()
                                                         : UIColor::colorWithRGBA(0.56, 0.56, 0.58, 1);
}

std::shared_ptr<UISwipeActionsConfiguration> UISwipeActionsConfiguration::configurationWithActions(
    std::vector<std::shared_ptr<UIContextualAction>> actions) {
    auto c = std::make_shared<UISwipeActionsConfiguration>();
    c->actions = std::move(actions);
    return c;
}

} // namespace lv
