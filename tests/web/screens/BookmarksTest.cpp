// The browser's bookmarks screen without a display, on the manual clock, in
// a navigation controller presented over a plain screen as the browser
// presents it: the add item and its alert, the house of the start page, the
// swipe that deletes, a drag that reorders, the done item and a choice; and
// the shared video link.
#include <gtest/gtest.h>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIContextualAction.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVNavigationController.h"
#include "web/screens/BookmarksViewController.h"
#include "web/screens/LVWebMediaViewController.h"
#include "web/screens/WebBookmarks.h"
#include "web/screens/WebBrowserSettings.h"

namespace lv {
namespace {

// A bare screen that the bookmarks are presented over; its presentedViewController() tells the
// tests whether the bookmarks are still up.
struct Opener : UIViewController {};

// The list is shared with the screen by pointer, so the tests see the screen's edits by reading
// list_. Time stands still between steps: after an action, Settle() has to run before its result
// is checked.
class BookmarksTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().setClock(&clock_);
        ScreenModel::apply(DeviceProfile::phone());
        list_ = std::make_shared<Array>(Array{WebBookmarks::bookmark("One", "https://one.example/"),
                                              WebBookmarks::bookmark("Two", "https://two.example/"),
                                              WebBookmarks::bookmark("Three", "https://three.example/")});
        opener_ = std::make_shared<Opener>();
        window().setRootViewController(opener_);
        window().makeKeyAndVisible();
    }
    void TearDown() override {
        // The fixture lets go of its screens first, then the scenes are disconnected, and work
        // still queued runs while clock_ exists. The clock is detached last, because the main run
        // loop outlives this fixture and would otherwise keep a pointer to a destroyed member.
        screen_.reset();
        opener_.reset();
        UIApplication::sharedApplication().disconnectAllScenes();
        RunLoop::main().dispatchPending();
        RunLoop::main().setClock(nullptr);
    }
    // Dereferences the key window unchecked, so it needs the makeKeyAndVisible() of SetUp before
    // it and cannot be used once TearDown has disconnected the scenes.
    UIWindow& window() { return *UIApplication::sharedApplication().keyWindow(); }
    // Moves the manual clock on by one second, then lays out, so that cells and row rectangles
    // reflect what the run loop just did.
    void Settle() {
        RunLoop::main().advance(seconds(1));
        window().layoutIfNeeded();
    }
    // Each call replaces screen_, so a reference from an earlier call should not be used after the
    // next one.
    BookmarksViewController& Present(std::optional<std::string> url = {}, std::optional<std::string> title = {},
                                     bool homepage = false) {
        screen_ = std::make_shared<BookmarksViewController>(list_, [this](BookmarksViewController& b) {
            chosen_.push_back(b.selectedUrl);
        });
        // Set before presenting, since what the screen shows depends on them: the add item on the
        // page, the house on the homepage flag.
        screen_->currentUrl = url;
        screen_->currentTitle = title;
        screen_->firstOneAsHomepage = homepage;
        opener_->presentViewController(std::make_shared<LVNavigationController>(screen_), false);
        Settle();
        return *screen_;
    }
    // Reads the stored list, not the table, so it shows the order that was really saved.
    std::vector<std::string> Titles() const {
        std::vector<std::string> out;
        for (const Value& v : *list_) out.push_back(v.asDictionary().stringForKey("title"));
        return out;
    }
    UITableViewCell* Cell(long row) {
        return screen_->tableView().cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
    }
    // The middle of the row in window coordinates, which the event driver works in. A row from y
    // 50 to 100 gives 75 before conversion.
    CGPoint Point(long row) {
        CGRect r = screen_->tableView().rectForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
        return screen_->tableView().convertPointToWindow({150, r.minY() + r.height() / 2});
    }

    ManualClock clock_;
    std::shared_ptr<Array> list_;
    std::shared_ptr<Opener> opener_;
    std::shared_ptr<BookmarksViewController> screen_;
    std::vector<std::string> chosen_;
};

TEST_F(BookmarksTest, TheAddItemOffersThePageAndStoresOnlyCompleteEntries) {
    // Nothing to offer: no add item.
    EXPECT_FALSE(Present().navigationItem()->leftBarButtonItem());
    // The opener must be free again before the second Present() can show another screen over it.
    opener_->dismissViewControllerAnimated(false);
    Settle();

    BookmarksViewController& b = Present("https://four.example/", "Four");
    ASSERT_TRUE(b.navigationItem()->leftBarButtonItem());
    // A fifteenth of the screen height but at least 50, cut to a whole number: 800 gives 53, while
    // 600 would give 40 and so becomes 50.
    EXPECT_EQ(b.cellHeight(), long(std::max(UIScreen::mainScreen().bounds().height() / 15, 50.0)));
    b.onBtnAdd(nullptr);
    Settle();
    auto* alert = dynamic_cast<UIAlertController*>(b.presentedViewController());
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->textFields().size(), 2u);
    EXPECT_EQ(alert->textFields()[0]->text(), "Four");
    EXPECT_EQ(alert->textFields()[1]->placeholder, "URL");
    // An empty title stores nothing.
    alert->textFields()[0]->setText("");
    ASSERT_TRUE(alert->performActionWithTitle(NSLocalizedString("OK")));
    Settle();
    EXPECT_EQ(list_->size(), 3u);

    // The second alert is filled afresh from the page, so the title emptied above does not carry
    // over and OK alone stores the entry.
    b.onBtnAdd(nullptr);
    Settle();
    alert = dynamic_cast<UIAlertController*>(b.presentedViewController());
    ASSERT_TRUE(alert);
    ASSERT_TRUE(alert->performActionWithTitle(NSLocalizedString("OK")));
    Settle();
    ASSERT_EQ(list_->size(), 4u);
    EXPECT_EQ(list_->back().asDictionary().stringForKey("url"), "https://four.example/");
    EXPECT_EQ(b.tableView().numberOfRowsInSection(0), 4);
}

TEST_F(BookmarksTest, ASwipeDeletesAndADragToTheTopMakesTheStartPage) {
    BookmarksViewController& b = Present({}, {}, true);
    ASSERT_TRUE(Cell(0));
    EXPECT_EQ(Cell(0)->imageView().image().name(), "house");
    EXPECT_EQ(Cell(1)->imageView().image().name(), "book");
    EXPECT_EQ(Cell(1)->detailTextLabel()->text(), "https://two.example/");

    auto swipe = b.tableViewTrailingSwipeActionsConfigurationForRowAtIndexPath(b.tableView(),
                                                                              NSIndexPath::indexPathForRow(1, 0));
    ASSERT_TRUE(swipe);
    ASSERT_EQ(swipe->actions.size(), 1u);
    EXPECT_EQ(swipe->actions[0]->image.name(), "delete.left.fill");
    // Runs the action's handler directly, without a gesture. Row 1 is "Two", so "One" and "Three"
    // remain.
    swipe->actions[0]->handler(*swipe->actions[0], b.view(), [](bool) {});
    Settle();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"One", "Three"}));

    // A real drag of the last row onto the first.
    UIEventDriver driver(window());
    // Measured after the deletion, when "Three" has moved up to row 1, and before the drag can
    // shift any rows.
    CGPoint from = Point(1), to = Point(0);
    driver.touchDown(from);
    // The finger rests first, so that the touch lifts the row instead of scrolling the table.
    driver.wait(0.6);
    for (int i = 1; i <= 8; ++i) {
        driver.wait(0.05);
        // Eight even steps that end exactly on the target: from y 75 to 25, step 4 is at 50 and
        // step 8 at 25.
        driver.touchMove({from.x, from.y + (to.y - from.y) * i / 8});
    }
    // Checked before the release, which ends the drag.
    EXPECT_TRUE(b.tableView().hasActiveDrag());
    driver.touchUp();
    Settle();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Three", "One"}));
    EXPECT_EQ(Cell(0)->textLabel().text(), "Three");
    // The house belongs to the first row, not to an entry: "Three" takes it over from "One".
    EXPECT_EQ(Cell(0)->imageView().image().name(), "house");
}

TEST_F(BookmarksTest, DoneEndsEditingFirstAndAChoiceCallsTheHandler) {
    BookmarksViewController& b = Present();
    b.tableView().setEditing(true, false);
    // While the table is editing, this only ends the editing and the screen stays up; the second
    // call below closes it.
    b.onBtnCancel(nullptr);
    Settle();
    EXPECT_FALSE(b.tableView().isEditing());
    EXPECT_EQ(opener_->presentedViewController() != nullptr, true);
    b.onBtnCancel(nullptr);
    Settle();
    EXPECT_FALSE(opener_->presentedViewController());
    // Closing without a choice leaves the URL empty and never calls the handler.
    EXPECT_EQ(b.selectedUrl, "");
    EXPECT_TRUE(chosen_.empty());

    BookmarksViewController& again = Present();
    // Row 1 is "Two"; choosing it both reports its URL and closes the screen.
    again.tableViewDidSelectRowAtIndexPath(again.tableView(), NSIndexPath::indexPathForRow(1, 0));
    Settle();
    EXPECT_EQ(chosen_, (std::vector<std::string>{"https://two.example/"}));
    EXPECT_FALSE(opener_->presentedViewController());
}

TEST(SharedMediaLinkTest, TheLinkCarriesLanguageTitlePageAndThumbnail) {
    WebBrowserSettings::shared().SharePageUrl = "https://share.example/v";
    // Only the first language ends up in the link, as l=de-DE; "en" is left out.
    UserDefaults::standard().setObject(Value(Array{Value("de-DE"), Value("en")}), "AppleLanguages");
    Dictionary item{{"title", Value("Cats & dogs live")}, {"thumbnail_url", Value("https://img.example/t.jpg?a=1")}};
    const std::string page = "https://page.example/watch?v=1&t=2";
    const std::string link = LVWebMediaViewController::SharedMediaLink(item, page);
    // The title is percent-encoded, and the page and thumbnail go in as Base64, so the "&" inside
    // the title or the page address cannot be taken for a separator between the link's own
    // parameters.
    EXPECT_EQ(link, "https://share.example/v?lmv=1&l=de-DE&t=Cats%20%26%20dogs%20live&u=" + Base64::encode(page) +
                        "&s=" + Base64::encode(std::string("https://img.example/t.jpg?a=1")));
    EXPECT_EQ(*Base64::decode(Base64::encode(page)), Data(page.begin(), page.end()));

    // No languages, no thumbnail, no page: only what there is.
    UserDefaults::standard().setObject(Value(Array{}), "AppleLanguages");
    // A missing value drops its whole parameter, key included, so no bare "l=", "u=" or "s=" is
    // left.
    EXPECT_EQ(LVWebMediaViewController::SharedMediaLink(Dictionary{{"title", Value("x")}}, ""),
              "https://share.example/v?lmv=1&t=x");
    // The defaults are shared by the whole process, so the key is removed to keep it from reaching
    // tests that run later.
    UserDefaults::standard().removeObjectForKey("AppleLanguages");
}

} // namespace
} // namespace lv
