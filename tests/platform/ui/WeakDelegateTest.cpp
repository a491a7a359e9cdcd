// Delegates and data sources are held weakly: once one is freed its owner
// answers null for it and asks it nothing, so the next layout, push, scroll
// or keystroke reads no freed memory (the sanitizer build checks the reads;
// every build checks the owner forgot it).
#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/WeakReference.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITextField.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::UITest;

// Frees delegates and data sources while the views and controllers that refer to them live on,
// then drives those owners again. The view cases follow one order: attach the object, let the
// owner use it, free it, expect null from the getters, then force work that would have called it.
// The small delegate classes are held by a unique_ptr in the test or by a navigation stack, so the
// moment they die is known. Animated steps run to their end on the fixture's manual clock through
// advance().
class WeakDelegateTest : public UITest {};

// Follows one Weak through its whole life: empty, set, expired by the target's destruction, and
// set to null again. The unique_ptr owns the target, so its reset() is what ends the object.
TEST(WeakReference, AnswersNullOnceTheObjectIsGoneAndCopiesLiveApart) {
    struct Target : WeakReferent {
        int value = 7;
    };
    Weak<Target> weak;
    EXPECT_EQ(weak.get(), nullptr);
    auto target = std::make_unique<Target>();
    weak = target.get();
    EXPECT_EQ(weak->value, 7);
    Target copy = *target;  // a copy has a life of its own
    // The copy must not inherit the original's link to `weak`. If copying shared that state,
    // destroying the original would also clear `toCopy`, or `weak` would stay set as long as the
    // copy lives.
    Weak<Target> toCopy = &copy;
    target.reset();
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_FALSE(weak);
    EXPECT_EQ(toCopy.get(), &copy);
    // Assigning null to a handle that has already expired must work as it does on a live one.
    weak = nullptr;
    EXPECT_EQ(weak.get(), nullptr);
}

// A grid screen that makes itself its navigation controller's delegate
// (as a screen with its own push animation does) and counts what it hears.
class GridScreen : public UIViewController, public UINavigationControllerDelegate {
public:
    // The navigation controller is dereferenced here, so the screen has to be on a stack before
    // its view is loaded.
    void viewDidLoad() override { navigationController()->setDelegate(this); }
    void navigationControllerWillShow(UINavigationController*, UIViewController*, bool) override { ++shows; }
    int shows = 0;
};

// Here the navigation stack, not the test, ends the delegate's life: popping the screen drops its
// last owner while the controller still has it recorded as delegate.
TEST_F(WeakDelegateTest, NavigationDelegateLeavesByPopToRootThenAPushAsksNothing) {
    auto nav = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
    window().setRootViewController(nav);
    window().makeKeyAndVisible();
    auto grid = std::make_shared<GridScreen>();
    // Watches the screen without keeping it alive, so its destruction can be checked after the
    // pop.
    std::weak_ptr<GridScreen> gone = grid;
    nav->pushViewController(grid, false);
    advance(1);
    // The delegate is the second base of GridScreen, whose address can differ from grid.get(); the
    // cast puts both sides on the same pointer type. The delegate is set in viewDidLoad, so this
    // also shows that the view has been loaded.
    ASSERT_EQ(nav->delegate(), static_cast<UINavigationControllerDelegate*>(grid.get()));
    // Must come before the pop: with this reference still held, the screen would outlive its place
    // on the stack and nothing would be tested.
    grid.reset();
    nav->popToRootViewControllerAnimated(true);
    advance(1);
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(nav->delegate(), nullptr);
    // A push is where a delegate would hear navigationControllerWillShow. The stack then holds the
    // root and this new screen, hence 2.
    nav->pushViewController(std::make_shared<UIViewController>(), true);
    advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

class Rows : public UITableViewDataSource, public UITableViewDelegate {
public:
    long tableViewNumberOfRowsInSection(UITableView&, long) override { return 3; }
    UITableViewCellRef tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath) override {
        return std::make_shared<UITableViewCell>();
    }
};

class Items : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    long collectionViewNumberOfItemsInSection(UICollectionView&, long) override { return 4; }
    // Dequeuing needs a cell registered as "cell", so the test registers one before the first
    // layout.
    UICollectionViewCellRef collectionViewCellForItemAtIndexPath(UICollectionView& view, NSIndexPath ip) override {
        return view.dequeueReusableCellWithReuseIdentifier("cell", ip);
    }
};

class Scrolls : public UIScrollViewDelegate {
public:
    void scrollViewDidScroll(UIScrollView&) override { ++scrolls; }
    int scrolls = 0;
};

class Typing : public UITextFieldDelegate {
public:
    // Refuses whatever is typed, so text that does get into the field shows that this delegate was
    // no longer asked.
    bool textFieldShouldChangeCharacters(UITextField*, NSRange, const std::string&) override { return false; }
};

TEST_F(WeakDelegateTest, ViewsForgetTheirFreedDelegatesAndDataSources) {
    auto table = std::make_shared<UITableView>(CGRect{{0, 0}, {320, 480}}, UITableViewStyle::Plain);
    auto rows = std::make_unique<Rows>();
    table->setDataSource(rows.get());
    table->setDelegate(rows.get());
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    rows.reset();
    EXPECT_EQ(table->dataSource(), nullptr);
    EXPECT_EQ(table->delegate(), nullptr);
    // Asks through the scroll view base, because a table's delegate can be reached by that way too
    // and must be gone from both.
    EXPECT_EQ(static_cast<UIScrollView&>(*table).delegate(), nullptr);
    table->reloadData();
    table->layoutIfNeeded();
    table->setContentOffset({0, 10});
    // Section 0 had three rows a moment ago; with no data source the table falls back to no
    // sections at all.
    EXPECT_EQ(table->numberOfSections(), 0);

    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    auto grid = std::make_shared<UICollectionView>(CGRect{{0, 0}, {320, 480}}, layout);
    grid->registerCell("cell", [] { return std::make_shared<UICollectionViewCell>(); });
    auto items = std::make_unique<Items>();
    grid->setDataSource(items.get());
    grid->setDelegate(items.get());
    grid->layoutIfNeeded();
    EXPECT_EQ(grid->numberOfItemsInSection(0), 4);
    items.reset();
    EXPECT_EQ(grid->dataSource(), nullptr);
    EXPECT_EQ(grid->delegate(), nullptr);
    EXPECT_EQ(grid->flowDelegate(), nullptr);
    grid->reloadData();
    grid->layoutIfNeeded();
    grid->setContentOffset({0, 10});

    auto scroll = std::make_shared<UIScrollView>(CGRect{{0, 0}, {100, 100}});
    scroll->setContentSize({100, 400});
    auto scrolls = std::make_unique<Scrolls>();
    scroll->setDelegate(scrolls.get());
    scroll->setContentOffset({0, 20});
    EXPECT_EQ(scrolls->scrolls, 1);
    scrolls.reset();
    EXPECT_EQ(scroll->delegate(), nullptr);
    // Animated, so the offset changes while the clock advances below, after the delegate has been
    // freed.
    scroll->setContentOffset({0, 40}, true);
    advance(1);

    auto host = std::make_shared<UIViewController>();
    window().setRootViewController(host);
    window().makeKeyAndVisible();
    auto field = std::make_shared<UITextField>();
    host->view().addSubview(field);
    auto typing = std::make_unique<Typing>();
    field->delegate = typing.get();
    ASSERT_TRUE(field->becomeFirstResponder());
    field->insertText("a");
    EXPECT_EQ(field->text(), "");  // the delegate refused
    typing.reset();
    EXPECT_EQ(field->delegate.get(), nullptr);
    field->insertText("b");
    // "b" and not "ab": the first letter was refused and left nothing behind.
    EXPECT_EQ(field->text(), "b");
    field->resignFirstResponder();
}

} // namespace
} // namespace lv
