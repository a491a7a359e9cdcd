/*
 * Exercises a table's swipe actions, context menus and row dragging with simulated touches.
 * Listing supplies the rows and answers the table's data source, delegate, drag and drop calls,
 * writing performed actions into its log; the fixture builds the table on top of it and turns row
 * numbers into window points for UIEventDriver. A test sends a gesture and then compares the log
 * with the expected text, along with the open, selected or dragging state of the table. The names
 * list stays the same throughout, so row numbers keep their meaning even after a delete or drop.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/UIButton.h"
#include "platform/ui/UIContextMenuInteraction.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/UITableView.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::matchesStored;
using test::UITest;

// A folder listing: names ending in "/" are folders.
struct Listing : UITableViewDataSource, UITableViewDelegate, UITableViewDragDelegate, UITableViewDropDelegate {
    std::vector<std::string> names{"Music/", "a.txt", "b.mp3", "Photos/", "c.mov"};
    std::vector<std::string> log;
    int menuProvided = 0;
    // Completions held back while completeAtOnce is false, so a test can finish the action itself
    // and look at the table in between.
    std::vector<UIContextualAction::Completion> pending;
    bool completeAtOnce = true;

    bool isFolder(long row) const { return names[std::size_t(row)].back() == '/'; }
    long tableViewNumberOfRowsInSection(UITableView&, long) override { return long(names.size()); }
    UITableViewCellRef tableViewCellForRowAtIndexPath(UITableView& t, NSIndexPath ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("FileCell", ip);
        cell->textLabel().setText(names[std::size_t(ip.row)]);
        return cell;
    }
    double tableViewHeightForRowAtIndexPath(UITableView&, NSIndexPath) override { return 64; }
    UISwipeActionsConfigurationRef tableViewTrailingSwipeActionsConfigurationForRowAtIndexPath(UITableView&,
                                                                                              NSIndexPath ip) override {
        auto del = UIContextualAction::contextualActionWithStyle(
            UIContextualActionStyle::Destructive, "", [this, ip](UIContextualAction&, UIView&, auto completion) {
                log.push_back("delete " + names[std::size_t(ip.row)]);
                if (completeAtOnce) completion(true);
                else pending.push_back(completion);
            });
        del->image = UIImage::systemImageNamed("trash");
        auto more = UIContextualAction::contextualActionWithStyle(UIContextualActionStyle::Normal, "More",
                                                                  [this](UIContextualAction&, UIView&, auto c) {
                                                                      log.push_back("more");
                                                                      c(true);
                                                                  });
        // Order matters: the first action gets the outermost button and is the one a full swipe
        // performs.
        return UISwipeActionsConfiguration::configurationWithActions({del, more});
    }
    UIContextMenuConfigurationRef tableViewContextMenuConfigurationForRowAtIndexPath(UITableView&, NSIndexPath ip,
                                                                                    CGPoint) override {
        if (isFolder(ip.row)) return nullptr;
        // The name is copied so that the menu action, which runs later, does not have to look the
        // row up again. Returning null above means no menu opens for folders.
        std::string name = names[std::size_t(ip.row)];
        return UIContextMenuConfiguration::configurationWithIdentifier("", [this, name](const auto&) {
            // Counted here, inside the provider, and not when the configuration is asked for, so a
            // test can tell the two moments apart.
            ++menuProvided;
            return UIMenu::menuWithChildren({UIAction::actionWithTitle("Share", {}, "", [this, name](UIAction&) {
                log.push_back("share " + name);
            })});
        });
    }
    std::vector<UIDragItemRef> tableViewItemsForBeginningDragSession(UITableView&, UIDragSession&, NSIndexPath ip) override {
        auto item = std::make_shared<UIDragItem>();
        // Stored as a std::string, and the drop handler must cast it back to exactly that type;
        // any_cast throws on another.
        item->localObject = names[std::size_t(ip.row)];
        return {item};
    }
    UITableViewDropProposal tableViewDropSessionDidUpdate(UITableView&, UIDropSession& session,
                                                          std::optional<NSIndexPath> dest) override {
        // Only a local drag over an existing folder row is accepted. dest is tested before it is
        // read because it is empty when there is no destination row.
        if (session.localDragSession() && dest && isFolder(dest->row))
            return {UIDropOperation::Move, UITableViewDropIntent::InsertIntoDestinationIndexPath};
        return {UIDropOperation::Cancel, UITableViewDropIntent::Unspecified};
    }
    void tableViewPerformDropWithCoordinator(UITableView&, UITableViewDropCoordinator& c) override {
        for (const auto& item : c.items)
            log.push_back("drop " + std::any_cast<std::string>(item.dragItem->localObject) + " from " +
                          std::to_string(item.sourceIndexPath->row) + " into " + names[std::size_t(c.destinationIndexPath->row)]);
    }
};

class TableInteractionTest : public UITest {
protected:
    // The base set-up comes first because window() is used here. The cell factory and data source
    // must be in place before layoutIfNeeded(), which lays out the rows the tests go on to touch.
    void SetUp() override {
        UITest::SetUp();
        table_ = std::make_shared<UITableView>(CGRect{{0, 100}, {390, 400}}, UITableViewStyle::Plain);
        table_->contentInsetAdjustmentBehavior = UIScrollViewContentInsetAdjustmentBehavior::Never;
        table_->registerCell("FileCell", [](const std::string& id) {
            return std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, id);
        });
        table_->setDataSource(&list_);
        table_->setDelegate(&list_);
        table_->dragDelegate = &list_;
        table_->dropDelegate = &list_;
        table_->dragInteractionEnabled = true;
        window().addSubview(table_);
        table_->layoutIfNeeded();
    }
    // Gives the middle of the row's height at the given x, converted from the table's coordinates
    // because the driver takes window points. Rows are 64 high and the table starts at 100, so row
    // 1 of an unscrolled table gives y = 100 + 64 + 32 = 196.
    CGPoint row(long r, double x = 200) {
        CGRect f = table_->rectForRowAtIndexPath({0, r});
        return table_->convertPointToWindow({x, f.minY() + f.height() / 2});
    }
    std::shared_ptr<UITableView> table_;
    Listing list_;
};

TEST_F(TableInteractionTest, SwipeRevealsActionsAndTheHandlerCloses) {
    UIEventDriver driver(window());
    driver.drag(row(1, 350), row(1, 150), 0.4, 10);
    table_->layoutIfNeeded();
    ASSERT_EQ(table_->swipedRow(), (NSIndexPath{0, 1}));
    UITableViewCell* cell = table_->cellForRowAtIndexPath({0, 1});
    EXPECT_LT(cell->frame().minX(), -140);  // slid over both buttons
    auto* actions = UIInspector::findByIdentifier(window(), "swipeActions");
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(matchesStored(*table_, "table_swipe_actions"));

    // The trash button is the outer one; its handler completes later.
    list_.completeAtOnce = false;
    auto buttons = UIInspector::findAllByClass(*actions, "UIButton");
    ASSERT_EQ(buttons.size(), 2u);
    UIView* trash = buttons[0]->frame().minX() > buttons[1]->frame().minX() ? buttons[0] : buttons[1];
    driver.tap(*trash);
    EXPECT_EQ(list_.log, (std::vector<std::string>{"delete a.txt"}));
    // The row stays open until the stored completion is called, even though the handler has
    // already run.
    EXPECT_TRUE(table_->swipedRow().has_value());
    ASSERT_EQ(list_.pending.size(), 1u);
    list_.pending[0](true);
    EXPECT_FALSE(table_->swipedRow().has_value());
    EXPECT_EQ(cell->frame().minX(), 0);

    // A short drag springs back; a tap on another row while open only closes.
    driver.drag(row(2, 350), row(2, 320), 0.2, 5);
    EXPECT_FALSE(table_->swipedRow().has_value());
    driver.drag(row(2, 350), row(2, 150), 0.4, 10);
    ASSERT_TRUE(table_->swipedRow().has_value());
    driver.tap(row(4));
    EXPECT_FALSE(table_->swipedRow().has_value());
    EXPECT_TRUE(table_->indexPathsForSelectedRows().empty());
    // A full swipe performs the first action.
    list_.log.clear();
    list_.completeAtOnce = true;
    // This covers 360 of the table's 390 points of width, against 200 for the drags that only open
    // the row.
    driver.drag(row(3, 380), row(3, 20), 0.4, 10);
    EXPECT_EQ(list_.log, (std::vector<std::string>{"delete Photos/"}));
    EXPECT_FALSE(table_->swipedRow().has_value());
}

TEST_F(TableInteractionTest, ContextMenuProviderRunsOnlyWhenShown) {
    UIEventDriver driver(window());
    driver.tap(row(1));
    EXPECT_EQ(list_.menuProvided, 0);
    driver.longPress(row(0));  // a folder: no menu
    EXPECT_FALSE(UIMenuPresenter::isPresenting());
    driver.longPress(row(2));
    EXPECT_EQ(list_.menuProvided, 1);
    ASSERT_TRUE(UIMenuPresenter::isPresenting());
    EXPECT_TRUE(UIMenuPresenter::performActionWithTitle("Share"));
    driver.wait(0.5);
    EXPECT_EQ(list_.log, (std::vector<std::string>{"share b.mp3"}));

    // The same for a plain view through the interaction, at the touch point.
    struct Provider : UIContextMenuInteractionDelegate {
        CGPoint at;
        int provided = 0;
        UIContextMenuConfigurationRef contextMenuInteractionConfigurationForMenuAtLocation(UIContextMenuInteraction&,
                                                                                          CGPoint location) override {
            at = location;
            return UIContextMenuConfiguration::configurationWithIdentifier("", [this](const auto&) {
                ++provided;
                return UIMenu::menuWithChildren({UIAction::actionWithTitle("New Folder", {}, "", {})});
            });
        }
    } provider;
    // Placed below the table, which ends at y = 500, so touches here land on the footer and not on
    // a row.
    auto footer = std::make_shared<UIView>(CGRect{{0, 600}, {390, 100}});
    window().addSubview(footer);
    auto interaction = std::make_shared<UIContextMenuInteraction>(&provider);
    interaction->addToView(*footer);
    driver.tap({100, 650});
    EXPECT_EQ(provider.provided, 0);
    driver.longPress({100, 650});
    EXPECT_EQ(provider.provided, 1);
    // The location arrives in the footer's own coordinates: it starts at y = 600, so a touch at
    // window y 650 becomes 50.
    EXPECT_EQ(provider.at, (CGPoint{100, 50}));
    UIMenuPresenter::dismiss();
}

TEST_F(TableInteractionTest, DraggedRowDropsIntoAFolderOnly) {
    UIEventDriver driver(window());
    // Holds the row for 0.6 seconds to lift it, then moves in eight equal steps; going from row 2
    // to row 3 is 64 points, or 8 per step. The drag must be active just before the finger lifts
    // and over right after, whether or not the drop was accepted.
    auto press = [&](long from, long to) {
        driver.touchDown(row(from));
        driver.wait(0.6);
        CGPoint a = row(from), b = row(to);
        for (int i = 1; i <= 8; ++i) {
            driver.wait(0.05);
            driver.touchMove({a.x, a.y + (b.y - a.y) * i / 8});
        }
        EXPECT_TRUE(table_->hasActiveDrag());
        driver.touchUp();
        driver.wait(0);
        EXPECT_FALSE(table_->hasActiveDrag());
    };
    press(2, 3);  // b.mp3 onto Photos/
    EXPECT_EQ(list_.log, (std::vector<std::string>{"drop b.mp3 from 2 into Photos/"}));
    list_.log.clear();
    press(4, 1);  // c.mov onto a file: refused
    // Row 1 is a.txt, so the proposal is Cancel and the perform-drop handler writes nothing.
    EXPECT_TRUE(list_.log.empty());
    EXPECT_FALSE(UIMenuPresenter::isPresenting());  // the drag closed the row's menu
}

} // namespace
} // namespace lv
