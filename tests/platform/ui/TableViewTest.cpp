/*
 * Drives a table view against in-memory data sources and checks which questions it asks, in what
 * order, and the frames that result. The recording source appends a line of text for each logged
 * callback; a test that looks at a single step clears this log first, acts, then compares it with
 * an exact list. Scrolling and reloading take effect in a layout pass, so the tests force one
 * before they look. Rows count with an estimated height until the source has been asked for the
 * real one, so expected positions depend on which rows have been shown. The last two tests also
 * compare the drawn table with a stored result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/UITableViewController.h"
#include "platform/ui/UIWindow.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::matchesStored;
using test::UITest;

std::string ipText(NSIndexPath ip) { return std::to_string(ip.section) + "." + std::to_string(ip.row); }

// Answers for a table of `sections` x `rows` and writes down every question.
class RecordingSource : public UITableViewDataSource, public UITableViewDelegate {
public:
    // Must not exceed the number of entries in rows: the row count callback indexes that vector by
    // section without a bounds check.
    long sections = 3;
    std::vector<long> rows{30, 30, 30};
    double height = 50;
    std::vector<std::string> calls;
    std::vector<std::string> indexTitles;
    // Each cell request raises exactly one of the two, so their sum is the number of requests and
    // the split shows how well cells are recycled.
    int made = 0, reusedCells = 0;

    long numberOfSectionsInTableView(UITableView&) override {
        calls.push_back("sections");
        return sections;
    }
    long tableViewNumberOfRowsInSection(UITableView&, long s) override {
        calls.push_back("rows " + std::to_string(s));
        return rows[std::size_t(s)];
    }
    double tableViewHeightForRowAtIndexPath(UITableView&, NSIndexPath ip) override {
        calls.push_back("height " + ipText(ip));
        return height;
    }
    double tableViewHeightForHeaderInSection(UITableView&, long s) override {
        calls.push_back("header height " + std::to_string(s));
        return 30;
    }
    double tableViewHeightForFooterInSection(UITableView&, long s) override {
        calls.push_back("footer height " + std::to_string(s));
        return 0;
    }
    std::string tableViewTitleForHeaderInSection(UITableView&, long s) override {
        calls.push_back("header title " + std::to_string(s));
        return "Section " + std::to_string(s);
    }
    UITableViewCellRef tableViewCellForRowAtIndexPath(UITableView& t, NSIndexPath ip) override {
        calls.push_back("cell " + ipText(ip));
        // An empty result means no cell with this identifier is free, and a new one is made under
        // the same identifier so that it can be found here later.
        auto cell = t.dequeueReusableCellWithIdentifier("Row");
        if (cell) ++reusedCells;
        else {
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "Row");
            ++made;
        }
        // Set for recycled cells too, because they still carry the text of the row they showed
        // before.
        cell->textLabel().setText("Row " + ipText(ip));
        return cell;
    }
    void tableViewWillDisplayCell(UITableView&, UITableViewCell&, NSIndexPath ip) override {
        calls.push_back("display " + ipText(ip));
    }
    // Answered without a log entry, so the exact call lists below do not show when the table asks
    // for index titles.
    std::vector<std::string> sectionIndexTitlesForTableView(UITableView&) override { return indexTitles; }
    void tableViewDidSelectRowAtIndexPath(UITableView&, NSIndexPath ip) override {
        calls.push_back("select " + ipText(ip));
    }
    void tableViewDidDeselectRowAtIndexPath(UITableView&, NSIndexPath ip) override {
        calls.push_back("deselect " + ipText(ip));
    }
};

class TableViewTest : public UITest {
protected:
    // Returns a table that has already loaded: the layout pass at the end makes it ask for
    // everything visible, so src.calls is not empty afterwards. Anything the first load depends
    // on, such as index titles, has to be set on src before this call.
    std::shared_ptr<UITableView> makeTable(RecordingSource& src, CGRect frame = {{0, 100}, {390, 600}}) {
        auto t = std::make_shared<UITableView>(frame, UITableViewStyle::Plain);
        // Keeps safe area insets out of the scroll position, so the offsets and insets in the
        // tests are exactly the ones they set.
        t->contentInsetAdjustmentBehavior = UIScrollViewContentInsetAdjustmentBehavior::Never;
        t->setDataSource(&src);
        t->setDelegate(&src);
        // Attached to the window before layout, which the tests need later for taps and for
        // converting points to window coordinates.
        window().addSubview(t);
        t->layoutIfNeeded();
        return t;
    }
};

TEST_F(TableViewTest, FirstLoadAsksOnlyForVisibleRowsInOrder) {
    RecordingSource src;
    auto t = makeTable(src);
    // 600 points: the header (30) and rows 0...11 of section 0 (row 11 starts at 580).
    std::vector<std::string> want{"sections", "rows 0", "rows 1", "rows 2", "header height 0", "footer height 0",
                                  "header height 1", "footer height 1", "header height 2", "footer height 2"};
    // Heights are asked for all the visible rows before the first cell is requested, whereas each
    // cell is followed at once by its display call.
    for (int r = 0; r < 12; ++r) want.push_back("height 0." + std::to_string(r));
    want.push_back("header title 0");
    for (int r = 0; r < 12; ++r) {
        want.push_back("cell 0." + std::to_string(r));
        want.push_back("display 0." + std::to_string(r));
    }
    EXPECT_EQ(src.calls, want);
    EXPECT_EQ(t->visibleCells().size(), 12u);
    // Rows not shown yet count with the estimate (the row height, 44).
    EXPECT_EQ(t->contentSize().height, 3 * 30 + 12 * 50 + 78 * 44.0);
    // The header takes 30 and three measured rows take 150, hence y = 180.
    EXPECT_EQ(t->rectForRowAtIndexPath({0, 3}), (CGRect{{0, 180}, {390, 50}}));
    // 30 + 600 + 792 + 30 = 1452: one header, twelve measured rows, eighteen estimated ones, then
    // the header of section 1. The row itself is still 44 high because nobody has asked for its
    // height.
    EXPECT_EQ(t->rectForRowAtIndexPath({1, 0}), (CGRect{{0, 30 + 12 * 50 + 18 * 44 + 30}, {390, 44}}));
}

TEST_F(TableViewTest, ScrollingReusesCellsAndReloadsAskAgain) {
    RecordingSource src;
    auto t = makeTable(src);
    src.calls.clear();
    // The view now spans 300 to 900. Row 5 covers 280 to 330 and is still partly in view, while
    // row 17 starts at 880 and is the last one to show.
    t->setContentOffset({0, 300});
    t->layoutIfNeeded();
    // Rows 12...17 come into view and use the cells rows 0...4 left behind.
    std::vector<std::string> want;
    for (int r = 12; r < 18; ++r) want.push_back("height 0." + std::to_string(r));
    for (int r = 12; r < 18; ++r) {
        want.push_back("cell 0." + std::to_string(r));
        want.push_back("display 0." + std::to_string(r));
    }
    EXPECT_EQ(src.calls, want);
    // Thirteen rows (5 to 17) are in view at once, one more than at the first load. Of the six new
    // ones, five take over freed cells and one needs a thirteenth cell.
    EXPECT_EQ(src.made, 13);
    EXPECT_EQ(src.reusedCells, 5);
    // Rows seen once keep their measured heights.
    src.calls.clear();
    t->setContentOffset({0, 0});
    t->layoutIfNeeded();
    // The search is anchored at position 0, so it matches row height questions only and lets
    // entries such as "header height 0" through.
    for (const auto& c : src.calls) EXPECT_EQ(c.rfind("height", 0), std::string::npos) << c;

    src.calls.clear();
    // A reload drops the row's measured height as well as its cell, so this one row goes through
    // height, cell and display again.
    t->reloadRowsAtIndexPaths({{0, 2}}, UITableViewRowAnimation::None);
    t->layoutIfNeeded();
    EXPECT_EQ(src.calls, (std::vector<std::string>{"height 0.2", "cell 0.2", "display 0.2"}));

    src.calls.clear();
    // Unlike a reload, this asks for the cell at once, without a layout pass, and neither measures
    // the row again nor announces it for display.
    t->reconfigureRowsAtIndexPaths({{0, 3}});
    EXPECT_EQ(src.calls, (std::vector<std::string>{"cell 0.3"}));
    EXPECT_EQ(t->cellForRowAtIndexPath({0, 3})->textLabel().text(), "Row 0.3");

    // Inserting a row moves the later cells down; a count that does not add up reloads everything.
    src.rows[0] = 31;
    // Kept as a plain pointer to compare identity: the row moves from index 3 to 4, but the very
    // same cell object must go with it.
    UITableViewCell* third = t->cellForRowAtIndexPath({0, 3});
    // The source has to report the new count before this call, since the table checks it against
    // its own: 30 + 1 = 31 adds up.
    t->insertRowsAtIndexPaths({{0, 1}}, UITableViewRowAnimation::Automatic);
    EXPECT_EQ(t->cellForRowAtIndexPath({0, 4}), third);
    src.rows[0] = 20;
    // 31 - 1 would be 30, but the source says 20. The table drops its cells and has none until the
    // next layout pass, which reads the new count.
    t->deleteRowsAtIndexPaths({{0, 0}}, UITableViewRowAnimation::Automatic);
    EXPECT_TRUE(t->visibleCells().empty());
    t->layoutIfNeeded();
    EXPECT_EQ(t->numberOfRowsInSection(0), 20);
}

TEST_F(TableViewTest, SectionIndexHeightsAndInsetsGiveFrames) {
    RecordingSource src;
    src.indexTitles = {"A", "B", "C"};
    auto t = makeTable(src);
    t->setContentInset({20, 0, 10, 0});
    ASSERT_NE(t->sectionIndexView(), nullptr);
    // The index view's text is its titles run together, which is what the inspector finds.
    EXPECT_EQ(UIInspector::findByText(*t, "ABC"), t->sectionIndexView());
    // A tap on "C" puts section 2's header at the top of the inset area.
    UIEventDriver driver(window());
    UIView& index = *t->sectionIndexView();
    CGRect b = index.bounds();
    double third = b.height() / 2 + 14;  // three 14 pt lines centred: "C" is the last
    // The middle of the third line lies 14 below the centre of the view; the driver expects window
    // coordinates, hence the conversion.
    driver.tap(index.convertPointToWindow({b.width() / 2, third}));
    // The top inset leaves 20 points free above the header, so the offset is that much smaller
    // than the header's position.
    EXPECT_EQ(t->contentOffset().y, t->rectForHeaderInSection(2).minY() - 20);
    // Guards against passing with a table that hardly moved. With twelve rows at 50 and the other
    // 48 before it at 44, the header of section 2 sits at 2772.
    EXPECT_GT(t->contentOffset().y, 2500);
    EXPECT_EQ(t->minimumContentOffset().y, -20);
    // The furthest offset puts the end of the content plus the bottom inset of 10 at the lower
    // edge of the 600 point frame.
    EXPECT_EQ(t->maximumContentOffset().y, t->contentSize().height + 10 - 600);

    t->scrollToRowAtIndexPath({1, 10}, UITableViewScrollPosition::Middle, false);
    // Read after the scroll, because scrolling there measures rows and shifts the estimated
    // positions.
    CGRect r = t->rectForRowAtIndexPath({1, 10});
    // The middle of the area between the insets is 285 below its top. It must meet the middle of
    // the row, 25 below its upper edge, so the row has been measured at 50 by now.
    EXPECT_DOUBLE_EQ(t->contentOffset().y + 20 + (600 - 30) / 2.0, r.minY() + 25);
    t->layoutIfNeeded();
    // The plain header of the section in view stays at the top.
    UIView* header = t->headerViewForSection(1);
    ASSERT_NE(header, nullptr);
    // Header frames are in content coordinates, so a pinned header moves with the offset and sits
    // just below the top inset.
    EXPECT_DOUBLE_EQ(header->frame().minY(), t->contentOffset().y + 20);
}

TEST_F(TableViewTest, SelectionAndEditingWithTheTwoFingerGesture) {
    struct Source : RecordingSource {
        UITableView* table = nullptr;
        // Consents to the two finger gesture; the table then reports its start and end through the
        // two callbacks below.
        bool tableViewShouldBeginMultipleSelectionInteractionAtIndexPath(UITableView&, NSIndexPath) override {
            return true;
        }
        void tableViewDidBeginMultipleSelectionInteractionAtIndexPath(UITableView& t, NSIndexPath ip) override {
            calls.push_back("multi " + ipText(ip));
            t.setEditing(true);
        }
        void tableViewDidEndMultipleSelectionInteraction(UITableView&) override { calls.push_back("multi end"); }
    } src;
    auto t = makeTable(src);
    // Applies in editing mode only. Before that the table holds a single selection, which is why
    // the second tap below deselects row 1 first.
    t->allowsMultipleSelectionDuringEditing = true;
    UIEventDriver driver(window());
    // Looks the row up anew on each call and gives its centre in window coordinates, where taps
    // and touches are delivered.
    auto rowCentre = [&](long r) {
        CGRect f = t->rectForRowAtIndexPath({0, r});
        return t->convertPointToWindow({200, f.minY() + f.height() / 2});
    };
    src.calls.clear();
    driver.tap(rowCentre(1));
    driver.tap(rowCentre(2));
    EXPECT_EQ(src.calls, (std::vector<std::string>{"select 0.1", "deselect 0.1", "select 0.2"}));
    EXPECT_EQ(t->indexPathsForSelectedRows(), (std::vector<NSIndexPath>{{0, 2}}));

    // Two fingers dragged down over rows 1...4 turn editing on and select them.
    src.calls.clear();
    auto a = std::make_shared<UITouch>(), b = std::make_shared<UITouch>();
    // Sends one event that carries both fingers, 20 points apart. The same two touch objects serve
    // all phases, and the previous location is saved before the new one overwrites it, so the
    // table can follow the movement.
    auto send = [&](UITouchPhase phase, CGPoint p) {
        UIEvent e;
        for (auto& [touch, dx] : {std::pair{a, -10.0}, std::pair{b, 10.0}}) {
            touch->previousWindowLocation = touch->windowLocation;
            touch->windowLocation = {p.x + dx, p.y};
            touch->phase = phase;
            e.touches.push_back(touch);
        }
        window().sendEvent(&e);
    };
    // Gives the touches a starting place, so that the first event does not report a jump from the
    // default location.
    a->windowLocation = b->windowLocation = rowCentre(1);
    send(UITouchPhase::Began, rowCentre(1));
    for (long r = 1; r <= 4; ++r) {
        advance(0.05);
        // Five points below the centre, so even the first step, still in row 1, is a movement;
        // with rows of 50 the finger stays inside the intended row.
        send(UITouchPhase::Moved, {rowCentre(r).x, rowCentre(r).y + 5});
    }
    send(UITouchPhase::Ended, rowCentre(4));
    EXPECT_TRUE(t->isEditing());
    EXPECT_EQ(src.calls.front(), "multi 0.1");
    EXPECT_EQ(src.calls.back(), "multi end");
    // Row 2 was selected before the gesture and stays in the result once, in row order with the
    // others.
    EXPECT_EQ(t->indexPathsForSelectedRows(), (std::vector<NSIndexPath>{{0, 1}, {0, 2}, {0, 3}, {0, 4}}));
    EXPECT_TRUE(t->cellForRowAtIndexPath({0, 3})->isSelected());

    // In editing a second tap deselects; leaving editing clears the selection.
    src.calls.clear();
    driver.tap(rowCentre(3));
    EXPECT_EQ(src.calls, (std::vector<std::string>{"deselect 0.3"}));
    t->setEditing(false);
    EXPECT_TRUE(t->indexPathsForSelectedRows().empty());
}

TEST_F(TableViewTest, StaticSectionsAndController) {
    auto controller = std::make_shared<UITableViewController>(UITableViewStyle::Grouped);
    auto a = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1);
    a->textLabel().setText("Device name");
    a->detailTextLabel()->setText("Living room");
    a->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    auto b = std::make_shared<UITableViewCell>();
    b->textLabel().setText("Clear cache");
    // Cells given here take the place of a data source; the table shows these very objects, which
    // the pointer comparisons below confirm.
    controller->staticSections = {{"General", "", {a}}, {"", "Cached files", {b}}};
    UITableView& t = controller->tableView();
    t.setFrame({{0, 0}, {390, 400}});
    t.contentInsetAdjustmentBehavior = UIScrollViewContentInsetAdjustmentBehavior::Never;
    window().addSubview(controller->viewRef());
    t.layoutIfNeeded();
    EXPECT_EQ(t.cellForRowAtIndexPath({0, 0}), a.get());
    EXPECT_EQ(t.cellForRowAtIndexPath({1, 0}), b.get());
    EXPECT_EQ(t.rectForRowAtIndexPath({0, 0}).minY(), 38);  // under the titled header
    EXPECT_NE(UIInspector::findByText(t, "General"), nullptr);
    EXPECT_NE(UIInspector::findByText(t, "Cached files"), nullptr);
    EXPECT_TRUE(matchesStored(t, "table_static_grouped"));
}

// A 50 point square in the given colour with a white 30 point square in the middle, leaving a
// coloured border of 10. The image is moved out of the context, which is not used again.
UIImage thumbnail(UIColor c) {
    auto ctx = GraphicsContext::imageContext({50, 50}, true, 2);
    ctx->fillRect({{0, 0}, {50, 50}}, c);
    ctx->fillRect({{10, 10}, {30, 30}}, UIColor::whiteColor());
    return std::move(*ctx).takeImage();
}

TEST_F(TableViewTest, SubtitleRowsWithThumbnailsRender) {
    struct Source : UITableViewDataSource, UITableViewDelegate {
        long tableViewNumberOfRowsInSection(UITableView&, long) override { return 5; }
        // Five rows of 64 make 320, which fits the 330 point table, so all of them are on screen
        // for the stored comparison.
        double tableViewHeightForRowAtIndexPath(UITableView&, NSIndexPath) override { return 64; }
        UITableViewCellRef tableViewCellForRowAtIndexPath(UITableView& t, NSIndexPath ip) override {
            auto cell = t.dequeueReusableCellWithIdentifier("MediaCell");
            if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "MediaCell");
            // One colour per row, indexed by the row number, so a larger row count would need more
            // entries.
            static const UIColor colours[] = {{0.9, 0.3, 0.2, 1}, {0.2, 0.6, 0.3, 1}, {0.2, 0.4, 0.9, 1},
                                              {0.9, 0.7, 0.1, 1}, {0.5, 0.3, 0.8, 1}};
            cell->imageView().setImage(thumbnail(colours[ip.row]));
            cell->textLabel().setText("Holiday " + std::to_string(ip.row + 1) + ".jpg");
            cell->detailTextLabel()->setText("12/05/2026 10:0" + std::to_string(ip.row) + " - 2.4 MB");
            if (ip.row == 1) cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
            return cell;
        }
    } src;
    auto t = std::make_shared<UITableView>(CGRect{{0, 0}, {390, 330}}, UITableViewStyle::Plain);
    t->contentInsetAdjustmentBehavior = UIScrollViewContentInsetAdjustmentBehavior::Never;
    t->separatorInset = {0, 82, 0, 0};
    t->setDataSource(&src);
    t->setDelegate(&src);
    window().addSubview(t);
    t->layoutIfNeeded();
    t->selectRowAtIndexPath(NSIndexPath{0, 2}, false, UITableViewScrollPosition::None);
    UITableViewCell* cell = t->cellForRowAtIndexPath({0, 0});
    ASSERT_NE(cell, nullptr);
    // Centred in the row: (64 - 50) / 2 = 7 above and below.
    EXPECT_EQ(cell->imageView().frame(), (CGRect{{16, 7}, {50, 50}}));
    // 16 margin + 50 image + 16 gap = 82, the same value as the left separator inset, so the lines
    // start where the text does.
    EXPECT_EQ(cell->textLabel().frame().minX(), 82);
    // The title must end before the subtitle starts; the 0.1 leaves room for rounding.
    EXPECT_LT(cell->textLabel().frame().maxY(), cell->detailTextLabel()->frame().minY() + 0.1);
    EXPECT_TRUE(matchesStored(*t, "table_subtitle_thumbnails"));
}

} // namespace
} // namespace lv
