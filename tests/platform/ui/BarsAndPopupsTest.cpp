#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/PopupController.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::UITest;

class BarsAndPopupsTest : public UITest {
protected:
    // Two tabs, each a navigation stack.
    void SetUp() override {
        UITest::SetUp();
        tabs = std::make_shared<UITabBarController>();
        for (int i = 0; i < 2; ++i) stacks.push_back(std::make_shared<UINavigationController>(std::make_shared<UIViewController>()));
        tabs->setViewControllers({stacks[0], stacks[1]});
        window().setRootViewController(tabs);
        window().makeKeyAndVisible();
        window().layoutIfNeeded();
    }
    // What happens to the bar as screens come and go: a relayout, a switch
    // of tabs and back.
    void layoutPasses() {
        tabs->view().setNeedsLayout();
        window().layoutIfNeeded();
        tabs->setSelectedIndex(1);
        tabs->setSelectedIndex(0);
        tabs->view().setNeedsLayout();
        window().layoutIfNeeded();
    }
    std::shared_ptr<UITabBarController> tabs;
    std::vector<std::shared_ptr<UINavigationController>> stacks;
};

TEST_F(BarsAndPopupsTest, AViewLaidOverTheTabBarControllerStaysAboveTheBarAndTakesItsTouches) {
    auto hud = std::make_shared<UIView>(tabs->view().bounds());
    tabs->view().addSubview(hud);
    layoutPasses();
    EXPECT_EQ(tabs->view().subviews().back().get(), hud.get());
    CGRect bar = tabs->tabBar().frameInWindow();
    CGPoint onBar{bar.minX() + bar.width() / 2, bar.minY() + bar.height() / 2};
    EXPECT_EQ(window().hitTest(onBar, nullptr), hud.get());
    // The tabs' views stay below the bar.
    UIView& shown = stacks[0]->view();
    const auto& subs = tabs->view().subviews();
    auto at = [&subs](const UIView* v) {
        for (std::size_t i = 0; i < subs.size(); ++i)
            if (subs[i].get() == v) return i;
        return subs.size();
    };
    EXPECT_LT(at(&shown), at(&tabs->tabBar()));
}

TEST_F(BarsAndPopupsTest, ATabBarHiddenByAScreenStaysHiddenUntilShown) {
    tabs->tabBar().setHidden(true);
    layoutPasses();
    EXPECT_TRUE(tabs->tabBar().isHidden());
    // The screens get the bar's room.
    EXPECT_EQ(stacks[0]->view().additionalSafeAreaInsets().bottom, 0);
    tabs->tabBar().setHidden(false);
    layoutPasses();
    EXPECT_FALSE(tabs->tabBar().isHidden());
    EXPECT_EQ(stacks[0]->view().additionalSafeAreaInsets().bottom, UITabBar::kHeight);

    // A pushed screen that hides the bottom bar still hides it, and the pop
    // back shows it again.
    auto detail = std::make_shared<UIViewController>();
    detail->hidesBottomBarWhenPushed = true;
    stacks[0]->pushViewController(detail, false);
    tabs->view().setNeedsLayout();
    window().layoutIfNeeded();
    EXPECT_TRUE(tabs->tabBar().isHidden());
    stacks[0]->popViewControllerAnimated(false);
    tabs->view().setNeedsLayout();
    window().layoutIfNeeded();
    EXPECT_FALSE(tabs->tabBar().isHidden());
}

// A screen shown in a popup that hears of taps around it and closes its popup.
class Recorder : public UIViewController, public PopupBackgroundTapTarget {
public:
    void backgroundViewDidTap(UIResponder* sender) override {
        senders.push_back(sender);
        if (auto* popup = PopupController::popupOf(this)) popup->dismiss(false);
    }
    std::vector<UIResponder*> senders;
};

TEST_F(BarsAndPopupsTest, APopupTellsItsTargetOfABackgroundTap) {
    struct Case {
        const char* name;
        bool target, targetGone, dismissesOnTap;
        std::size_t taps;  // the target heard
        bool dismissed;
    };
    const Case cases[] = {
        {"the target hears it and closes the popup", true, false, false, 1, true},
        {"no target: the popup closes itself", false, false, true, 0, true},
        {"no target, kept open", false, false, false, 0, false},
        {"a target that went away: the popup's own rule", true, true, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto content = std::make_shared<Recorder>();
        auto popup = std::make_shared<PopupController>(content, PopupStyle::BottomSheet);
        popup->dismissesOnBackgroundTap = c.dismissesOnTap;
        auto other = std::make_shared<Recorder>();
        if (c.target) popup->backgroundTapTarget = c.targetGone ? other.get() : content.get();
        if (c.targetGone) other.reset();
        popup->presentInViewController(*stacks[0], false);
        advance(1);
        ASSERT_EQ(stacks[0]->presentedViewController(), popup.get());
        popup->presentationBackgroundTapped();
        advance(1);
        EXPECT_EQ(content->senders.size(), c.taps);
        if (c.taps) EXPECT_EQ(content->senders[0], popup.get());
        EXPECT_EQ(stacks[0]->presentedViewController() == nullptr, c.dismissed);
        if (!c.dismissed) {
            stacks[0]->dismissViewControllerAnimated(false);
            advance(1);
        }
    }
}

TEST_F(BarsAndPopupsTest, BarItemsChangedAfterTheBarAppearedShowAtTheNextDrawing) {
    auto content = std::make_shared<UIViewController>();
    content->setTitle("Record");
    auto popup = std::make_shared<PopupController>(content, PopupStyle::BottomSheet);
    popup->presentInViewController(*stacks[0], false);
    advance(1);
    window().prepareToDraw();
    window().takeNeedsDisplay();

    // A popup's bar: the content's right item set later (a play button once
    // something was recorded) marks the window and is there once it is laid out.
    auto play = UIBarButtonItem::withTitle("Play", UIBarButtonItemStyle::Plain, {});
    content->navigationItem()->setRightBarButtonItem(play);
    EXPECT_TRUE(window().needsDisplayInWindow());
    window().prepareToDraw();
    ASSERT_TRUE(play->view());
    EXPECT_EQ(play->view()->window(), &window());
    popup->dismiss(false);
    advance(1);

    // A navigation bar's item whose fields are written directly (enabled,
    // a badge): the next drawing shows them.
    auto back = UIBarButtonItem::withTitle("Back", UIBarButtonItemStyle::Plain, {});
    stacks[0]->topViewController()->navigationItem()->setLeftBarButtonItem(back);
    window().prepareToDraw();
    auto* button = dynamic_cast<UIControl*>(back->view());
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isEnabled());
    back->enabled = false;
    back->badgeValue = "3";
    window().prepareToDraw();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(UIBadge::badgeOf(*button), "3");
}

} // namespace
} // namespace lv
