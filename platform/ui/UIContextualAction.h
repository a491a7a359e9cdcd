#pragma once
// Swipe actions of a table row: buttons revealed behind the row by a
// horizontal drag. An action's handler gets a completion to call with true
// when it was performed (the row then closes).
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

namespace lv {

class UIView;

enum class UIContextualActionStyle { Normal = 0, Destructive = 1 };

class UIContextualAction {
public:
    using Completion = std::function<void(bool actionPerformed)>;
    using Handler = std::function<void(UIContextualAction& action, UIView& sourceView, Completion completion)>;
    static std::shared_ptr<UIContextualAction> contextualActionWithStyle(UIContextualActionStyle style,
                                                                         std::string title, Handler handler);
    UIContextualActionStyle style = UIContextualActionStyle::Normal;
    std::string title;
    UIImage image;
    // Default: red for destructive actions, grey otherwise.
    std::optional<UIColor> backgroundColor;
    Handler handler;
    UIColor effectiveBackgroundColor() const;
};

class UISwipeActionsConfiguration {
public:
    static std::shared_ptr<UISwipeActionsConfiguration> configurationWithActions(
        std::vector<std::shared_ptr<UIContextualAction>> actions);
    std::vector<std::shared_ptr<UIContextualAction>> actions;
    bool performsFirstActionWithFullSwipe = true;
};

using UISwipeActionsConfigurationRef = std::shared_ptr<UISwipeActionsConfiguration>;

} // namespace lv
