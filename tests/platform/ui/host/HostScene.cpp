/*
 * Builds a view tree once, sizes it again on every layout pass, and installs it in the key window.
 * Input comes back through closures: the button and long press raise a counter and rewrite the
 * status label, while the edge pan and pinch only count. A test can therefore check a gesture by
 * reading the controller's public fields. No view gets a frame at creation, so positions mean
 * something only after the layout that the last function forces.
 */
#include "HostScene.h"

#include "platform/ui/UIApplication.h"
#include "platform/ui/UIPanGestureRecognizer.h"
#include "platform/ui/UITapGestureRecognizer.h"

namespace lv::test {

void HostSceneController::viewDidLoad() {
    view().setBackgroundColor(UIColor::colorWithRGBA(0.95, 0.95, 0.9, 1));
    status = std::make_shared<UILabel>();
    status->setAccessibilityIdentifier("status");
    status->setText("ready");
    view().addSubview(status);

    button = UIButton::buttonWithType(UIButtonType::System);
    button->setAccessibilityIdentifier("button");
    button->setTitle("Tap me");
    button->setBackgroundColor(UIColor::colorWithRGBA(0.8, 0.9, 1, 1));
    button->addTarget(this, [this](UIControl*, UIEvent*) {
        ++taps;
        status->setText("tapped " + std::to_string(taps));
    }, UIControlEventTouchUpInside);
    view().addSubview(button);

    row = std::make_shared<UIView>();
    row->setAccessibilityIdentifier("row");
    row->setBackgroundColor(UIColor::colorWithRGBA(1, 0.85, 0.7, 1));
    auto press = std::make_shared<UILongPressGestureRecognizer>([this](UIGestureRecognizer& g) {
        // The handler runs for later states of the same press too; counting only Began makes one
        // hold count once, however long it lasts.
        if (g.state() != UIGestureRecognizerState::Began) return;
        ++longPresses;
        status->setText("long pressed");
    });
    row->addGestureRecognizer(press);
    view().addSubview(row);

    auto edge = std::make_shared<UIScreenEdgePanGestureRecognizer>([this](UIGestureRecognizer& g) {
        if (g.state() == UIGestureRecognizerState::Began) ++edgePans;
    });
    view().addGestureRecognizer(edge);
    auto pinch = std::make_shared<UIPinchGestureRecognizer>([this](UIGestureRecognizer& g) {
        if (g.state() == UIGestureRecognizerState::Began) ++pinches;
    });
    view().addGestureRecognizer(pinch);

    field = std::make_shared<UITextField>();
    field->setAccessibilityIdentifier("field");
    field->borderStyle = UITextBorderStyle::RoundedRect;
    field->placeholder = "Type here";
    field->setBackgroundColor(UIColor::whiteColor());
    view().addSubview(field);
}

void HostSceneController::viewWillLayoutSubviews() {
    CGRect b = view().bounds();
    // Leaves 20 points free on each side: a view 844 wide gives controls 804 wide. Reading the
    // bounds here lets the controls follow a rotation.
    double w = b.width() - 40;
    status->setFrame({{20, 60}, {w, 30}});
    button->setFrame({{20, 110}, {w, 50}});
    row->setFrame({{20, 180}, {w, 60}});
    field->setFrame({{20, 260}, {w, 40}});
}

std::shared_ptr<HostSceneController> showHostScene() {
    auto controller = std::make_shared<HostSceneController>();
    UIWindow* w = UIApplication::sharedApplication().keyWindow();
    w->setRootViewController(controller);
    w->makeKeyAndVisible();
    // Lays out now, so callers can aim at the controls' frames as soon as this returns.
    w->layoutIfNeeded();
    return controller;
}

} // namespace lv::test
