/*
 * Plays touches, waits and typing through an event driver and checks what gesture recognizers,
 * controls, a text field and a menu report in return. Handlers append to local lists, and the
 * tests compare those lists in order, so a missing, extra or early callback shows up. The waits
 * matter as much as the touches, because long presses and double taps are decided by elapsed time.
 * Touch points are in window coordinates, while the fixture's view starts 100 points down, so a
 * subview at y = 20 is touched from y = 120.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/UIButton.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/UIPanGestureRecognizer.h"
#include "platform/ui/UITapGestureRecognizer.h"
#include "platform/ui/UITextField.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::UITest;

class GestureTest : public UITest {
protected:
    // The base class runs first because the window has to exist before the view can be added to
    // it.
    void SetUp() override {
        UITest::SetUp();
        view_ = std::make_shared<UIView>(CGRect{{0, 100}, {390, 400}});
        window().addSubview(view_);
    }
    std::shared_ptr<UIView> view_;
};

// Collects a name and a state per callback in one list, so that the order between several
// recognizers can be checked too.
struct Recorder {
    std::vector<std::pair<std::string, UIGestureRecognizerState>> events;
    UIGestureRecognizer::Action log(std::string name) {
        // The state is read while the callback runs, since the recognizer moves on afterwards. The
        // lambda holds a pointer to this recorder, which must therefore stay in place for as long
        // as touches are delivered.
        return [this, name](UIGestureRecognizer& g) { events.push_back({name, g.state()}); };
    }
};

TEST_F(GestureTest, TapAgainstLongPress) {
    Recorder rec;
    auto tap = std::make_shared<UITapGestureRecognizer>(rec.log("tap"));
    auto press = std::make_shared<UILongPressGestureRecognizer>(rec.log("press"));
    view_->addGestureRecognizer(tap);
    view_->addGestureRecognizer(press);
    UIEventDriver driver(window());

    // A short touch ends before the press can begin, so a single event arrives: a tap reports just
    // its end, whereas a press reports both beginning and end.
    driver.tap({100, 200});
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0], (std::pair<std::string, UIGestureRecognizerState>{"tap", UIGestureRecognizerState::Ended}));

    rec.events.clear();
    driver.touchDown({100, 200});
    // The waits add up: 0.4 s is below the half second, 0.4 + 0.2 = 0.6 s is past it, and the
    // press begins while the finger is still down.
    driver.wait(0.4);
    EXPECT_TRUE(rec.events.empty());  // not yet half a second
    driver.wait(0.2);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].first, "press");
    EXPECT_EQ(rec.events[0].second, UIGestureRecognizerState::Began);
    driver.touchUp();
    ASSERT_EQ(rec.events.size(), 2u);  // the tap failed: the press took the touch
    EXPECT_EQ(rec.events[1], (std::pair<std::string, UIGestureRecognizerState>{"press", UIGestureRecognizerState::Ended}));

    // Moving too far before the time fails the press (and the tap).
    rec.events.clear();
    // The finger travels 40 points at once and then rests for a full second, so time alone would
    // have been enough for the press; the movement is what rules it out.
    driver.touchDown({100, 200});
    driver.touchMove({140, 200});
    driver.wait(1);
    driver.touchUp();
    EXPECT_TRUE(rec.events.empty());
}

TEST_F(GestureTest, DoubleTapAndTheSingleTapThatWaitsForIt) {
    using Events = std::vector<std::pair<std::string, UIGestureRecognizerState>>;
    const auto ended = UIGestureRecognizerState::Ended;
    Recorder rec;
    auto twice = std::make_shared<UITapGestureRecognizer>(rec.log("double"));
    twice->numberOfTapsRequired = 2;
    auto once = std::make_shared<UITapGestureRecognizer>(rec.log("single"));
    // Makes the single tap hold back its report until the double tap has failed. Without it the
    // first of two quick taps would be reported at once.
    once->requireGestureRecognizerToFail(twice.get());
    view_->addGestureRecognizer(once);
    view_->addGestureRecognizer(twice);
    UIEventDriver driver(window());

    // Two taps `gap` seconds apart, then `after` seconds more: what was recognised.
    auto twoTaps = [&](CGPoint first, double gap, CGPoint second, double after) {
        // Cleared on entry, so the returned copy holds the events of this pair of taps alone.
        rec.events.clear();
        driver.tap(first);
        driver.wait(gap);
        driver.tap(second);
        driver.wait(after);
        return rec.events;
    };
    // Soon after and close by: a double tap and no single one; too slow: two single taps.
    EXPECT_EQ(twoTaps({100, 200}, 0.1, {104, 203}, 1), (Events{{"double", ended}}));
    // With no time after the second tap, the double tap must be reported as that tap ends, not
    // after a delay.
    EXPECT_EQ(twoTaps({100, 200}, 0.05, {100, 200}, 0), (Events{{"double", ended}}));
    // After 0.5 s the double tap has given up, so the first tap counts as single. The second one
    // needs the trailing 0.5 s to be reported, as it waits for a possible partner as well.
    EXPECT_EQ(twoTaps({100, 200}, 0.5, {100, 200}, 0.5), (Events{{"single", ended}, {"single", ended}}));
    // The second tap far from the first: no double tap; the first was a single one.
    Events far = twoTaps({100, 200}, 0.1, {300, 400}, 0.5);
    // Stops the test here if nothing was recorded, because the next line reads the first element.
    ASSERT_FALSE(far.empty());
    EXPECT_EQ(far[0], (std::pair<std::string, UIGestureRecognizerState>{"single", ended}));
    // How the second, distant tap is reported is left open; it just must not complete a double
    // tap.
    for (const auto& e : far) EXPECT_NE(e.first, "double");

    // A lone tap: the single one waits until no second tap can come.
    rec.events.clear();
    // Nothing may come after 0.2 s, and the tap must have arrived after 0.2 + 0.3 = 0.5 s, so the
    // time allowed for a second tap ends between the two.
    driver.tap({100, 200});
    driver.wait(0.2);
    EXPECT_TRUE(rec.events.empty());
    driver.wait(0.3);
    EXPECT_EQ(rec.events, (Events{{"single", ended}}));

    // A double tap alone on a view (nothing waiting for it) still needs both taps.
    view_->removeGestureRecognizer(once.get());
    // Taps a second apart are too slow for the double tap, and with the single recognizer gone
    // nothing else reports them.
    EXPECT_TRUE(twoTaps({100, 200}, 1, {100, 200}, 1).empty());
    EXPECT_EQ(twoTaps({100, 200}, 0.1, {100, 200}, 0), (Events{{"double", ended}}));
}

TEST_F(GestureTest, PanTranslationAndVelocity) {
    std::vector<CGPoint> translations;
    CGPoint endVelocity;
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    // The handler works on locals of the test by reference, so the pan must not fire after the
    // test body ends. Velocity is kept from the final event, the one that matters when a finger
    // lifts.
    pan->addTarget(this, [&](UIGestureRecognizer& g) {
        auto& p = static_cast<UIPanGestureRecognizer&>(g);
        translations.push_back(p.translationInView(view_.get()));
        if (g.state() == UIGestureRecognizerState::Ended) endVelocity = p.velocityInView(view_.get());
    });
    view_->addGestureRecognizer(pan);
    UIEventDriver driver(window());
    // 200 points to the right in 0.5 s: 400 points a second.
    driver.drag({50, 300}, {250, 300}, 0.5, 10);
    // A drag has to report at least a beginning, a change and an end.
    ASSERT_GE(translations.size(), 3u);
    EXPECT_EQ(translations.back().x, 200);
    EXPECT_EQ(translations.back().y, 0);
    EXPECT_NEAR(endVelocity.x, 400, 1);
    EXPECT_NEAR(endVelocity.y, 0, 1e-9);
    // In a view scaled by 2 the same movement is half as many of its points.
    view_->setTransform(CGAffineTransformScale(CGAffineTransformIdentity, 2, 2));
    translations.clear();
    // The view is scaled about its centre, so it still lies under both touch points. The finger
    // covers 100 window points, which are 100 / 2 = 50 in the view's own coordinates.
    driver.drag({100, 300}, {200, 300}, 0.5, 10);
    EXPECT_NEAR(translations.back().x, 50, 1e-6);
}

TEST_F(GestureTest, CancelledTouchesSendNoTouchUpInside) {
    auto button = UIButton::buttonWithType(UIButtonType::System);
    button->setTitle("Go");
    // In the window the button covers x from 20 to 320 and y from 120 to 220, which holds all the
    // touch points used below.
    button->setFrame({{20, 20}, {300, 100}});
    view_->addSubview(button);
    std::vector<std::string> events;
    button->addTarget(this, [&](UIControl*, UIEvent*) { events.push_back("down"); }, UIControlEventTouchDown);
    button->addTarget(this, [&](UIControl*, UIEvent*) { events.push_back("upInside"); }, UIControlEventTouchUpInside);
    button->addTarget(this, [&](UIControl*, UIEvent*) { events.push_back("cancel"); }, UIControlEventTouchCancel);
    UIEventDriver driver(window());

    driver.tap({100, 170});
    EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside"}));

    // A pan on the superview takes the touch over: the button is cancelled.
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    view_->addGestureRecognizer(pan);
    events.clear();
    // The drag starts and ends inside the button. Without the pan it would finish as a touch up
    // inside, so the cancel comes from the recognizer and not from leaving the bounds.
    driver.drag({60, 170}, {200, 170}, 0.3, 6);
    EXPECT_EQ(events, (std::vector<std::string>{"down", "cancel"}));
    // A cancelled touch must also undo the pressed look, as no touch up will follow to do it.
    EXPECT_FALSE(button->isHighlighted());
}

// Answers each question about sharing a touch with one switch, so the same two pans can be tried
// under both rules.
class Together : public UIGestureRecognizerDelegate {
public:
    bool allow = false;
    bool gestureRecognizerShouldRecognizeSimultaneously(UIGestureRecognizer*, UIGestureRecognizer*) override {
        return allow;
    }
};

TEST_F(GestureTest, SimultaneousRecognitionOnlyWhenTheDelegateAllows) {
    Recorder rec;
    Together delegate;
    auto outer = std::make_shared<UIPanGestureRecognizer>(rec.log("outer"));
    auto inner = std::make_shared<UIPanGestureRecognizer>(rec.log("inner"));
    // The outer pan gets no delegate, so the second half shows that consent from one side is
    // enough.
    inner->delegate = &delegate;
    // Covers the whole of view_, so a touch lands on the child and reaches the outer pan through
    // the superview.
    auto child = std::make_shared<UIView>(CGRect{{0, 0}, {390, 400}});
    view_->addSubview(child);
    child->addGestureRecognizer(inner);
    view_->addGestureRecognizer(outer);
    UIEventDriver driver(window());

    driver.drag({50, 300}, {250, 300}, 0.3, 5);
    bool outerSeen = false;
    for (auto& e : rec.events) outerSeen = outerSeen || e.first == "outer";
    EXPECT_FALSE(outerSeen);  // the inner pan began first and won
    EXPECT_EQ(rec.events.back(), (std::pair<std::string, UIGestureRecognizerState>{"inner", UIGestureRecognizerState::Ended}));

    delegate.allow = true;
    rec.events.clear();
    driver.drag({50, 300}, {250, 300}, 0.3, 5);
    // Both pans have to reach their end. The order of their events is not checked, since neither
    // waits for the other.
    bool sawOuterEnd = false, sawInnerEnd = false;
    for (auto& e : rec.events) {
        sawOuterEnd = sawOuterEnd || (e.first == "outer" && e.second == UIGestureRecognizerState::Ended);
        sawInnerEnd = sawInnerEnd || (e.first == "inner" && e.second == UIGestureRecognizerState::Ended);
    }
    EXPECT_TRUE(sawOuterEnd);
    EXPECT_TRUE(sawInnerEnd);
}

class ReturnWatcher : public UITextFieldDelegate {
public:
    int returns = 0;
    bool textFieldShouldReturn(UITextField* field) override {
        ++returns;
        // Return gives up the focus through this call, which is what the last two checks of the
        // typing test rely on.
        field->resignFirstResponder();
        return true;
    }
};

TEST_F(GestureTest, TypingSelectAllAndReturn) {
    auto field = std::make_shared<UITextField>();
    field->setFrame({{20, 20}, {300, 34}});
    field->placeholder = "Address";
    ReturnWatcher watcher;
    field->delegate = &watcher;
    int changes = 0;
    field->addTarget(this, [&](UIControl*, UIEvent*) { ++changes; }, UIControlEventEditingChanged);
    view_->addSubview(field);
    UIEventDriver driver(window());

    // Typing is not aimed at a field: it goes to whichever one is first responder, so it has no
    // effect before the tap.
    UIEventDriver::type("ignored");  // nothing is first responder yet
    EXPECT_EQ(field->text(), "");
    driver.tap(*field);
    ASSERT_TRUE(field->isFirstResponder());
    UIEventDriver::type("hé");
    UIEventDriver::deleteBackward();  // one whole character, two bytes
    EXPECT_EQ(field->text(), "h");
    // Selecting changes no text and must not be counted; the next typing then replaces the
    // selection instead of adding to the "h".
    field->selectAll();
    UIEventDriver::type("new text");
    EXPECT_EQ(field->text(), "new text");
    // One change each for typing "hé", deleting the "é" and replacing the selection: a typed
    // string counts once, not once per character.
    EXPECT_EQ(changes, 3);
    UIEventDriver::pressReturn();
    EXPECT_EQ(watcher.returns, 1);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(field->isEditing());
}

TEST_F(GestureTest, MenuActionRunsAfterTheMenuClosed) {
    std::vector<std::string> ran;
    auto sort = UIAction::actionWithTitle("Sort", UIImage::systemImageNamed("arrow.clockwise"), "sort", [&](UIAction&) {
        // Stores whether the menu was still up when the action ran, so a wrong order shows as a
        // different string below.
        ran.push_back(UIMenuPresenter::isPresenting() ? "sort while shown" : "sort");
    });
    auto off = UIAction::actionWithTitle("Off", {}, "off", [&](UIAction&) { ran.push_back("off"); });
    off->attributes = UIMenuElementAttributesDisabled;
    auto del = UIAction::actionWithTitle("Delete", UIImage::systemImageNamed("trash"), "delete", {});
    del->attributes = UIMenuElementAttributesDestructive;
    // The inline submenu adds its child to the same list without a row of its own, hence three
    // buttons: Sort, Off and Delete.
    auto menu = UIMenu::menuWithChildren({sort, off, UIMenu::menuWithTitle("", {}, UIMenuOptionsDisplayInline, {del})});
    UIMenuPresenter::present(menu, *view_, {20, 20});
    ASSERT_TRUE(UIMenuPresenter::isPresenting());
    EXPECT_EQ(UIInspector::findAllByClass(*UIMenuPresenter::menuView(), "UIButton").size(), 3u);
    // A disabled action is refused even when called by title, and its handler must not run: "off"
    // is absent from the list checked next.
    EXPECT_FALSE(UIMenuPresenter::performActionWithTitle("Off"));
    UIEventDriver driver(window());
    driver.tap(*UIInspector::findByText(*UIMenuPresenter::menuView(), "Sort"));
    EXPECT_EQ(ran, (std::vector<std::string>{"sort"}));
    EXPECT_FALSE(UIMenuPresenter::isPresenting());
    // A tap outside closes it without an action.
    UIMenuPresenter::present(menu, *view_, {20, 20});
    // The menu opens near {20, 120} in window coordinates, so this point near the opposite corner
    // lies outside it.
    driver.tap({380, 800});
    EXPECT_FALSE(UIMenuPresenter::isPresenting());
    EXPECT_EQ(ran.size(), 1u);
}

} // namespace
} // namespace lv
