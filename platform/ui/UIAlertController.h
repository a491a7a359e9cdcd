#pragma once
// Alerts and action sheets: a title, a message, text fields and actions
// (default, cancel, destructive; an image; a "checked" mark). An alert sits in
// the middle over a dimmed screen; an action sheet rises from the bottom on a
// phone and is a popover by its source on a pad. Choosing an action closes
// the controller first; the action's handler runs once it is gone.
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

namespace lv {

enum class UIAlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };
enum class UIAlertControllerStyle { ActionSheet = 0, Alert = 1 };

class UIAlertAction {
public:
    using Handler = std::function<void(UIAlertAction&)>;
    static std::shared_ptr<UIAlertAction> actionWithTitle(std::string title, UIAlertActionStyle style, Handler handler);
    std::string title;
    UIAlertActionStyle style = UIAlertActionStyle::Default;
    Handler handler;
    UIImage image;
    bool checked = false;
    bool enabled = true;
};

class UIAlertController : public UIViewController {
public:
    static std::shared_ptr<UIAlertController> alertControllerWithTitle(std::string title, std::string message,
                                                                       UIAlertControllerStyle style);
    UIAlertController(std::string title, std::string message, UIAlertControllerStyle style);
    std::string className() const override { return "UIAlertController"; }

    const std::string& message() const { return message_; }
    UIAlertControllerStyle preferredStyle() const { return style_; }
    void addAction(std::shared_ptr<UIAlertAction> action);
    const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return actions_; }
    void addTextFieldWithConfigurationHandler(std::function<void(UITextField&)> configure);
    std::vector<UITextField*> textFields() const;
    std::shared_ptr<UIAlertAction> preferredAction;

    // Chooses the action with this title (as a tap on its button does). False
    // when there is none or it is disabled.
    bool performActionWithTitle(const std::string& title);

    void loadView() override;
    std::optional<CGRect> frameInPresentationContainer(CGRect bounds) const override;
    double presentationDimAlpha() const override { return style_ == UIAlertControllerStyle::Alert ? 0.2 : 0.4; }
    bool zoomsWhenPresented() const override { return style_ == UIAlertControllerStyle::Alert; }
    void presentationBackgroundTapped() override;

    void viewWillAppear(bool animated) override;

private:
    double contentWidth() const;
    double messageHeight(double width) const;
    double headerHeight(double width) const;
    double contentHeight() const;
    void choose(const std::shared_ptr<UIAlertAction>& action);
    std::string message_;
    UIAlertControllerStyle style_;
    std::vector<std::shared_ptr<UIAlertAction>> actions_;
    std::vector<std::shared_ptr<UITextField>> fields_;
    bool choosing_ = false;
};

} // namespace lv
