/*
 * Runs a collection view with a flow layout over a small photo grid and checks which questions it
 * asks its data source and delegate, in what order, and where the items land. The grid writes most
 * of its callbacks into a log of short strings, which the tests clear before a step and compare
 * after it. Layout is forced with layoutIfNeeded(), so the calls have been made by the time the
 * log is read. Item counts live in the grid and are changed by the tests before the view is told
 * of an update.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/UICollectionViewController.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIMenu.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::matchesStored;
using test::UITest;

// Section and row as in the call log and the menu identifiers: section 1, row 3 gives "1.3".
std::string ipText(NSIndexPath ip) { return std::to_string(ip.section) + "." + std::to_string(ip.row); }

// Serves as header and as footer; the two differ in the text the data source sets.
class Header : public UICollectionReusableView {
public:
    Header() : title(std::make_shared<UILabel>()) {
        title->setFont(UIFont::boldSystemFontOfSize(16));
        addSubview(title);
    }
    // Follows the width of the view with 8 pt left at both sides: 390 wide gives a label of 374.
    void layoutSubviews() override { title->setFrame({{8, 5}, {bounds().width() - 16, 25}}); }
    std::shared_ptr<UILabel> title;
};

// A photo grid: square cells of a quarter of the width less the 1 pt gaps.
class Grid : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    // Item counts by section. A test that changes them must also tell the view, by a batch update
    // or a reload.
    std::vector<long> items{10, 30};
    std::vector<std::string> calls;
    int menus = 0;
    // (390 - 3) / 4 = 96.75, so four cells and three gaps of 1 pt fill the 390 pt line exactly.
    double side = (390 - 3) * 0.25;

    long numberOfSectionsInCollectionView(UICollectionView&) override {
        calls.push_back("sections");
        return long(items.size());
    }
    long collectionViewNumberOfItemsInSection(UICollectionView&, long s) override {
        calls.push_back("items " + std::to_string(s));
        return items[std::size_t(s)];
    }
    UICollectionViewCellRef collectionViewCellForItemAtIndexPath(UICollectionView& v, NSIndexPath ip) override {
        calls.push_back("cell " + ipText(ip));
        auto cell = v.dequeueReusableCellWithReuseIdentifier("assetGridCell", ip);
        // A reused cell still has the image view from its first use, found by its tag. Without
        // this lookup a further image view would be stacked into the cell at each reuse.
        auto* image = static_cast<UIImageView*>(cell->contentView().viewWithTag(100));
        if (!image) {
            auto iv = std::make_shared<UIImageView>();
            iv->setTag(100);
            cell->contentView().addSubview(iv);
            image = iv.get();
        }
        // Set for new and reused cells alike, as the cell's size may have changed since its last
        // use.
        image->setFrame(cell->contentView().bounds());
        // The colour depends on the row alone, in steps that repeat after 7 rows, so the stored
        // picture comes out the same at each run.
        double hue = double(ip.row % 7) / 7;
        image->setBackgroundColor({0.3 + 0.6 * hue, 0.5, 0.9 - 0.6 * hue, 1});
        return cell;
    }
    UICollectionReusableViewRef collectionViewViewForSupplementaryElementOfKind(UICollectionView& v,
                                                                                const std::string& kind,
                                                                                NSIndexPath ip) override {
        calls.push_back("view " + std::string(kind == UICollectionElementKindSectionHeader ? "header " : "footer ") +
                        std::to_string(ip.section));
        // The unchecked cast holds because both kinds are registered under this identifier with a
        // factory that makes a Header.
        auto view = std::static_pointer_cast<Header>(v.dequeueReusableSupplementaryViewOfKind(kind, "assetGridHeader", ip));
        view->title->setText(kind == UICollectionElementKindSectionHeader ? "Moment " + std::to_string(ip.section + 1)
                                                                         : "40 Photos");
        return view;
    }
    std::optional<CGSize> collectionViewLayoutSizeForItemAtIndexPath(UICollectionView&, Layout&, NSIndexPath ip) override {
        calls.push_back("size " + ipText(ip));
        return CGSize{side, side};
    }
    std::optional<UIEdgeInsets> collectionViewLayoutInsetForSectionAtIndex(UICollectionView&, Layout&, long s) override {
        calls.push_back("inset " + std::to_string(s));
        return UIEdgeInsets{};
    }
    std::optional<double> collectionViewLayoutMinimumLineSpacingForSectionAtIndex(UICollectionView&, Layout&,
                                                                                  long) override {
        // The two spacing callbacks and the two reference sizes are not logged, so the expected
        // call lists leave them out.
        return 1;
    }
    std::optional<double> collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(UICollectionView&, Layout&,
                                                                                       long) override {
        return 1;
    }
    std::optional<CGSize> collectionViewLayoutReferenceSizeForHeaderInSection(UICollectionView& v, Layout&, long) override {
        return CGSize{v.bounds().width(), 50};
    }
    std::optional<CGSize> collectionViewLayoutReferenceSizeForFooterInSection(UICollectionView& v, Layout&,
                                                                              long s) override {
        // Just the last section has a footer. The zero size of the others means no view is asked
        // for there, so "view footer 0" does not appear in the log.
        return s == long(items.size()) - 1 ? CGSize{v.bounds().width(), 50} : CGSize{0, 0};
    }
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath ip) override {
        calls.push_back("select " + ipText(ip));
    }
    UIContextMenuConfigurationRef collectionViewContextMenuConfigurationForItemAtIndexPath(UICollectionView&,
                                                                                          NSIndexPath ip,
                                                                                          CGPoint) override {
        return UIContextMenuConfiguration::configurationWithIdentifier(ipText(ip), [this](const auto&) {
            // Counts menus that are built, not configurations that are asked for: this runs when
            // the menu's content is made.
            ++menus;
            return UIMenu::menuWithChildren({UIAction::actionWithTitle("Play", {}, "", {})});
        });
    }
};

class CollectionViewTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        view_ = std::make_shared<UICollectionView>(CGRect{{0, 100}, {390, 400}},
                                                   std::make_shared<UICollectionViewFlowLayout>());
        // Keeps safe area insets out of the scroll position, so the offsets and heights in the
        // tests follow from the layout alone.
        view_->contentInsetAdjustmentBehavior = UIScrollViewContentInsetAdjustmentBehavior::Never;
        view_->registerCell("assetGridCell", [] { return std::make_shared<UICollectionViewCell>(); });
        view_->registerSupplementaryView(UICollectionElementKindSectionHeader, "assetGridHeader",
                                         [] { return std::make_shared<Header>(); });
        // The same identifier as for headers is registered again, because views are registered and
        // dequeued by kind and identifier together.
        view_->registerSupplementaryView(UICollectionElementKindSectionFooter, "assetGridHeader",
                                         [] { return std::make_shared<Header>(); });
        view_->setDataSource(&grid_);
        view_->setDelegate(&grid_);
        window().addSubview(view_);
        // Factories, data source and delegate must be in place by now: this first layout makes the
        // calls that the order test checks.
        view_->layoutIfNeeded();
    }
    Grid grid_;
    std::shared_ptr<UICollectionView> view_;
};

TEST_F(CollectionViewTest, CallOrderLayoutAndReuse) {
    // Counts, then every size and inset, then only what is in view in the layout's order.
    std::vector<std::string> want{"sections", "items 0", "items 1", "inset 0"};
    for (int i = 0; i < 10; ++i) want.push_back("size 0." + std::to_string(i));
    want.push_back("inset 1");
    for (int i = 0; i < 30; ++i) want.push_back("size 1." + std::to_string(i));
    want.push_back("view header 0");
    for (int i = 0; i < 10; ++i) want.push_back("cell 0." + std::to_string(i));
    // Section 1 starts at 50 + 3 lines of 97.75 and 2 gaps = 345.25: its header and first line are in view.
    want.push_back("view header 1");
    // With a side of 96.75 the second header spans 342.25 to 392.25. The first line begins there
    // and shows in the last 7.75 pt of the 400 pt view; the next would begin at 490, out of view.
    for (int i = 0; i < 4; ++i) want.push_back("cell 1." + std::to_string(i));
    EXPECT_EQ(grid_.calls, want);

    auto a = view_->layoutAttributesForItemAtIndexPath({0, 5});
    ASSERT_TRUE(a);
    double side = grid_.side;
    // Item 5 is the second in the second line: x = 96.75 + 1 = 97.75 and y = 50 + 97.75 = 147.75.
    EXPECT_DOUBLE_EQ(a->frame.minX(), side + 1);
    EXPECT_DOUBLE_EQ(a->frame.minY(), 50 + side + 1);
    auto last = view_->layoutAttributesForItemAtIndexPath({0, 9});  // the partial line keeps the columns
    EXPECT_DOUBLE_EQ(last->frame.minX(), side + 1);
    // 10 items make 3 lines and 30 make 8, the last of them partly filled: 50 + 292.25 + 50 + 781
    // + 50 = 1223.25.
    EXPECT_DOUBLE_EQ(view_->contentSize().height, 50 + (3 * side + 2) + 50 + (8 * side + 7) + 50);
    // All 10 items of the first section and the 4 of the second section's first line.
    EXPECT_EQ(view_->indexPathsForVisibleItems().size(), 14u);
    EXPECT_EQ(view_->visibleSupplementaryViewsOfKind(UICollectionElementKindSectionHeader).size(), 2u);

    // Scrolling to the bottom reuses cells that left; the footer shows.
    grid_.calls.clear();
    view_->setContentOffset({0, view_->maximumContentOffset().y});
    view_->layoutIfNeeded();
    // rfind from position 0 matches at the start of the string alone, so this says that no call
    // was for a size: scrolling uses the layout already worked out.
    for (const auto& c : grid_.calls) EXPECT_EQ(c.rfind("size", 0), std::string::npos);
    EXPECT_EQ(grid_.calls.back(), "view footer 1");
    EXPECT_NE(UIInspector::findByText(*view_, "40 Photos"), nullptr);

    // Reloading items asks only for them.
    view_->setContentOffset({0, 0});
    // The way back to the top asks for cells too, so it is finished before the log is cleared.
    view_->layoutIfNeeded();
    grid_.calls.clear();
    view_->reloadItemsAtIndexPaths({{0, 1}, {0, 2}});
    view_->layoutIfNeeded();
    EXPECT_EQ(grid_.calls, (std::vector<std::string>{"cell 0.1", "cell 0.2"}));
}

TEST_F(CollectionViewTest, BatchedUpdatesSelectionAndMenus) {
    // Kept to compare by address later: the batch must move this very cell, not make a new one.
    UICollectionViewCell* second = view_->cellForItemAtIndexPath({0, 2});
    ASSERT_NE(second, nullptr);
    view_->selectItemAtIndexPath(NSIndexPath{0, 2}, false, UICollectionViewScrollPositionNone);
    // One item goes and two come, so 11. The data has its new count before the batch, which is
    // checked against it.
    grid_.items[0] = 10 - 1 + 2;
    view_->performBatchUpdates([&] {
        view_->deleteItemsAtIndexPaths({{0, 0}});
        // Deletions name items as they were before the batch, insertions as they are after it. The
        // new item at 5 lies behind old item 2 and does not shift it.
        view_->insertItemsAtIndexPaths({{0, 0}, {0, 5}});
    });
    view_->layoutIfNeeded();
    // Old item 2 is now item 2 again (one removed before it, one added before it).
    EXPECT_EQ(view_->cellForItemAtIndexPath({0, 2}), second);
    EXPECT_EQ(view_->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{{0, 2}}));
    EXPECT_EQ(view_->numberOfItemsInSection(0), 11);
    // A batch whose counts do not add up reloads everything.
    grid_.items[0] = 3;
    // One deletion from 11 would leave 10, but the data says 3. The reload that follows also drops
    // the selection.
    view_->performBatchUpdates([&] { view_->deleteItemsAtIndexPaths({{0, 0}}); });
    EXPECT_TRUE(view_->indexPathsForSelectedItems().empty());
    view_->layoutIfNeeded();
    EXPECT_EQ(view_->numberOfItemsInSection(0), 3);

    UIEventDriver driver(window());
    grid_.calls.clear();
    // Middle of an item in window coordinates, which the driver takes. Item 0.1 has its centre at
    // (146.125, 98.375) in the content; as the view sits 100 pt down the window and is not
    // scrolled, the tap lands at y = 198.375.
    auto centre = [&](NSIndexPath ip) {
        CGRect f = view_->layoutAttributesForItemAtIndexPath(ip)->frame;
        return view_->convertPointToWindow({f.minX() + f.width() / 2, f.minY() + f.height() / 2});
    };
    driver.tap(centre({0, 1}));
    EXPECT_EQ(grid_.calls, (std::vector<std::string>{"select 0.1"}));
    EXPECT_TRUE(view_->cellForItemAtIndexPath({0, 1})->isSelected());
    // A plain tap selects and must not build a menu; the long press below does.
    EXPECT_EQ(grid_.menus, 0);
    driver.longPress(centre({1, 0}));
    EXPECT_EQ(grid_.menus, 1);
    EXPECT_TRUE(UIMenuPresenter::isPresenting());
    // The presenter is asked through its class and not through an object, so a menu left open
    // could reach into later tests.
    UIMenuPresenter::dismiss();
    // The picture is taken after the reload to 3 items and the tap, so it has item 0.1 selected.
    EXPECT_TRUE(matchesStored(*view_, "collection_grid"));
}

} // namespace
} // namespace lv
