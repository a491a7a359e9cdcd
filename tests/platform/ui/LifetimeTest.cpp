// Objects gone while something they started is still to come: an animation's
// completion, a timer, a later layout in the same pass or a handler's
// callback must not reach them. Run under the sanitizer build, a use after
// free fails these tests; in other builds they check what still happens.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/DrawnNoticeBannerPresenter.h"
#include "platform/ui/LayoutEngine.h"
#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableView.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::UITest;

class LifetimeTest : public UITest {};

TEST_F(LifetimeTest, AGuideGoneWithItsViewTakesItsConstraintsAlong) {
    auto root = std::make_shared<UIView>(CGRect{0, 0, 200, 200});
    auto sibling = std::make_shared<UIView>(CGRect{0, 0, 10, 10});
    root->addSubview(sibling);
    const std::size_t before = LayoutEngine::activeCount();
    {
        // A view in no tree, whose guide is tied to a view of another tree.
        auto loose = std::make_shared<UIView>(CGRect{0, 0, 50, 50});
        auto guide = std::make_shared<UILayoutGuide>();
        loose->addLayoutGuide(guide);
        guide->topAnchor().constraintEqualToAnchor(sibling->topAnchor())->setActive(true);
        EXPECT_EQ(LayoutEngine::activeCount(), before + 1);
    }
    EXPECT_EQ(LayoutEngine::activeCount(), before);
    // Leaving a tree looks at every constraint that crosses it.
    sibling->removeFromSuperview();
}

TEST_F(LifetimeTest, NavigationBarsAnimateAfterTheControllerIsGone) {
    auto nav = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
    window().setRootViewController(nav);
    window().makeKeyAndVisible();
    nav->setNavigationBarHidden(true, true);
    advance(0.5);
    EXPECT_TRUE(nav->navigationBar().isHidden());  // the completion ran for a living controller

    nav->setNavigationBarHidden(false, true);
    nav->setToolbarHidden(false, true);
    std::weak_ptr<UIViewController> gone = nav;
    window().setRootViewController(std::make_shared<UIViewController>());
    nav.reset();
    ASSERT_TRUE(gone.expired());
    advance(0.5);  // the completions find no controller
}

// Lays itself out by running `onLayout`, counting the passes.
class LayoutProbe : public UIView {
public:
    std::function<void()> onLayout;
    int layouts = 0;
    void layoutSubviews() override {
        ++layouts;
        if (onLayout) onLayout();
    }
};

TEST_F(LifetimeTest, ALayoutPassSkipsViewsFreedOrTakenOutByAnEarlierLayout) {
    auto parent = std::make_shared<LayoutProbe>();
    auto first = std::make_shared<LayoutProbe>();
    auto freed = std::make_shared<LayoutProbe>();
    auto moved = std::make_shared<LayoutProbe>();
    auto elsewhere = std::make_shared<UIView>();
    parent->addSubview(first);
    parent->addSubview(freed);
    parent->addSubview(moved);
    std::weak_ptr<UIView> freedWatch = freed;
    LayoutProbe* freedRaw = freed.get();
    freed.reset();  // only its superview holds it
    first->onLayout = [&] {
        freedRaw->removeFromSuperview();
        elsewhere->addSubview(moved);
    };
    for (UIView* v : std::initializer_list<UIView*>{parent.get(), first.get(), freedRaw, moved.get()}) v->setNeedsLayout();
    parent->layoutIfNeeded();
    EXPECT_TRUE(freedWatch.expired());
    EXPECT_GE(parent->layouts, 1);  // again after losing subviews
    EXPECT_EQ(first->layouts, 1);
    EXPECT_EQ(moved->layouts, 0);  // no longer in this tree
    EXPECT_TRUE(moved->needsLayout());
    EXPECT_EQ(moved->superview(), elsewhere.get());

    // A view whose own layout drops the last reference to it.
    auto holder = std::make_shared<UIView>();
    auto self = std::make_shared<LayoutProbe>();
    auto child = std::make_shared<LayoutProbe>();
    self->addSubview(child);
    holder->addSubview(self);
    LayoutProbe* selfRaw = self.get();
    std::weak_ptr<UIView> selfWatch = self, childWatch = child;
    child->setNeedsLayout();
    child.reset();
    self.reset();
    selfRaw->onLayout = [&] { selfRaw->removeFromSuperview(); };
    selfRaw->setNeedsLayout();
    selfRaw->layoutIfNeeded();
    EXPECT_TRUE(selfWatch.expired());  // once the pass is over
    EXPECT_TRUE(childWatch.expired());
}

TEST_F(LifetimeTest, ABannerPresenterGoneWhileItsBannerSlidesOut) {
    auto banners = std::make_unique<DrawnNoticeBannerPresenter>();
    NoticeBanner::setPresenter(banners.get());
    NoticeBanner::show({"Renderer found", "", {}, 1});
    ASSERT_NE(banners->bannerView(), nullptr);
    advance(1.3);  // sliding out
    NoticeBanner::setPresenter(nullptr);
    banners.reset();
    advance(1);
    EXPECT_EQ(UIInspector::findByText(window(), "Renderer found"), nullptr);
}

struct SwipeRows : UITableViewDataSource, UITableViewDelegate {
    std::vector<UIContextualAction::Completion> pending;
    long tableViewNumberOfRowsInSection(UITableView&, long) override { return 3; }
    UITableViewCellRef tableViewCellForRowAtIndexPath(UITableView& t, NSIndexPath ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("Cell", ip);
        cell->textLabel().setText("row " + std::to_string(ip.row));
        return cell;
    }
    double tableViewHeightForRowAtIndexPath(UITableView&, NSIndexPath) override { return 64; }
    UISwipeActionsConfigurationRef tableViewTrailingSwipeActionsConfigurationForRowAtIndexPath(UITableView&,
                                                                                              NSIndexPath) override {
        auto del = UIContextualAction::contextualActionWithStyle(
            UIContextualActionStyle::Destructive, "Delete",
            [this](UIContextualAction&, UIView&, auto completion) { pending.push_back(completion); });
        return UISwipeActionsConfiguration::configurationWithActions({del});
    }
};

TEST_F(LifetimeTest, ARowActionCompletesAfterItsTableIsGone) {
    SwipeRows rows;
    auto table = std::make_shared<UITableView>(CGRect{{0, 100}, {390, 400}}, UITableViewStyle::Plain);
    table->contentInsetAdjustmentBehavior = UIScrollViewContentInsetAdjustmentBehavior::Never;
    table->registerCell("Cell", [](const std::string& id) {
        return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, id);
    });
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    window().addSubview(table);
    table->layoutIfNeeded();
    UIEventDriver driver(window());
    CGRect f = table->rectForRowAtIndexPath({0, 1});
    double y = table->convertPointToWindow({0, f.minY() + f.height() / 2}).y;
    driver.drag({350, y}, {150, y}, 0.4, 10);
    ASSERT_TRUE(table->swipedRow().has_value());
    UIView* button = UIInspector::findByText(window(), "Delete");
    ASSERT_NE(button, nullptr);
    driver.tap(*button);
    ASSERT_EQ(rows.pending.size(), 1u);

    table->removeFromSuperview();
    table.reset();
    advance(0.1);
    rows.pending[0](true);  // a confirmation answered after the screen closed
}

} // namespace
} // namespace lv
