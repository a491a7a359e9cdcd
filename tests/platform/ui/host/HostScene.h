#pragma once
// A small screen for the host tests: a button that counts taps, a row with a
// long press, a text field and a status label telling what happened; the
// controller turns to every orientation.
#include <memory>
#include <string>

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

namespace lv::test {

class HostSceneController : public UIViewController {
public:
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    unsigned supportedInterfaceOrientations() const override { return UIInterfaceOrientationMaskAll; }

    int taps = 0;
    int longPresses = 0;
    int edgePans = 0;
    int pinches = 0;
    std::shared_ptr<UILabel> status;
    std::shared_ptr<UIButton> button;
    std::shared_ptr<UIView> row;
    std::shared_ptr<UITextField> field;
};

// Makes the controller the key window's root and shows it.
std::shared_ptr<HostSceneController> showHostScene();

} // namespace lv::test
