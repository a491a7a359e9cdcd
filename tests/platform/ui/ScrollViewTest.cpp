/*
 * Drives a UIScrollView with simulated touches and a stepped clock, and checks where its offset,
 * zoom scale and delegate calls end up. The fixture puts a scroll view into the test window with a
 * recorder as its delegate, and UIEventDriver sends gestures to that window in window coordinates.
 * Checks made before advance() see the state at finger lift; those after it see what deceleration,
 * spring-back or animation has led to.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIScrollView.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::UITest;

// Writes the drag, scroll and deceleration calls into one list in the order they arrive, so a test
// can compare a whole gesture with an expected sequence.
struct ScrollRecorder : UIScrollViewDelegate {
    std::vector<std::string> calls;
    double endDragBottom = 0;  // offset y + height at the end of the drag
    bool decelerate = false;
    UIView* zoomView = nullptr;
    void scrollViewWillBeginDragging(UIScrollView&) override { calls.push_back("willBeginDragging"); }
    void scrollViewWillEndDragging(UIScrollView&, CGPoint, CGPoint*) override { calls.push_back("willEndDragging"); }
    void scrollViewDidEndDragging(UIScrollView& s, bool d) override {
        calls.push_back(d ? "didEndDragging decelerate" : "didEndDragging");
        // Taken inside the callback because spring-back moves the offset afterwards; a test
        // reading it after advance() would see the settled value.
        endDragBottom = s.contentOffset().y + s.frame().height();
        decelerate = d;
    }
    void scrollViewWillBeginDecelerating(UIScrollView&) override { calls.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(UIScrollView&) override { calls.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(UIScrollView&) override { calls.push_back("didEndScrollingAnimation"); }
    UIView* viewForZoomingInScrollView(UIScrollView&) override { return zoomView; }
    // Consecutive didScroll calls are written once.
    void scrollViewDidScroll(UIScrollView&) override {
        // The empty check must come first, since back() on an empty vector is undefined.
        if (calls.empty() || calls.back() != "didScroll") calls.push_back("didScroll");
    }
};

class ScrollViewTest : public UITest {
protected:
    // With inset adjustment set to Never, offsets run from 0 to content minus frame: content 1000
    // high in the default 600 high frame ends at 400.
    std::shared_ptr<UIScrollView> makeScroll(CGSize content, CGRect frame = {{0, 100}, {390, 600}}) {
        auto s = std::make_shared<UIScrollView>(frame);
        s->contentInsetAdjustmentBehavior = UIScrollViewContentInsetAdjustmentBehavior::Never;
        s->setContentSize(content);
        s->setDelegate(&rec_);
        window().addSubview(s);
        return s;
    }
    ScrollRecorder rec_;
};

TEST_F(ScrollViewTest, DragPastTheBottomReportsItsEndThenSpringsBack) {
    auto s = makeScroll({390, 1000});
    UIEventDriver driver(window());
    // 400 points reach the end; 140 more pull 70 past it (the content follows at half speed there).
    driver.drag({200, 650}, {200, 650 - 540}, 0.3, 12);
    // 400 + 140 / 2 = 470 is the offset at lift, and adding the frame height of 600 gives 1070.
    EXPECT_DOUBLE_EQ(rec_.endDragBottom, 1070);
    EXPECT_TRUE(rec_.decelerate);
    EXPECT_TRUE(s->isDecelerating());
    advance(1);
    EXPECT_EQ(s->contentOffset().y, 400);
    EXPECT_FALSE(s->isDecelerating());
    EXPECT_EQ(rec_.calls, (std::vector<std::string>{"willBeginDragging", "didScroll", "willEndDragging",
                                                    "didEndDragging decelerate", "willBeginDecelerating", "didScroll",
                                                    "didEndDecelerating"}));

    // A drag that stops before lifting does not decelerate.
    rec_.calls.clear();
    driver.touchDown({200, 300});
    for (int i = 1; i <= 10; ++i) {
        driver.wait(0.02);
        driver.touchMove({200, 300.0 + 10 * i});
    }
    // Half a second of rest and a move to the same point leave no speed at lift, so the offset
    // stays where the finger left it: 400 - 100 = 300.
    driver.wait(0.5);
    driver.touchMove({200, 400});
    driver.touchUp();
    EXPECT_EQ(rec_.calls.back(), "didEndDragging");
    EXPECT_EQ(s->contentOffset().y, 300);
}

TEST_F(ScrollViewTest, ThrowsDecelerateOnTheClockAndStopAtTheEdge) {
    auto s = makeScroll({390, 5000});
    UIEventDriver driver(window());
    driver.drag({200, 600}, {200, 400}, 0.1, 5);  // 2000 points a second
    EXPECT_TRUE(s->isDecelerating());
    double during = s->contentOffset().y;
    advance(0.2);
    EXPECT_GT(s->contentOffset().y, during);
    advance(3);
    EXPECT_FALSE(s->isDecelerating());
    // The drag itself covers 200 points, so passing 600 takes over 400 more from the throw. The
    // upper limit is 5000 - 600 = 4400.
    EXPECT_GT(s->contentOffset().y, 600);  // it travelled on after the finger lifted
    EXPECT_LE(s->contentOffset().y, 4400);
}

TEST_F(ScrollViewTest, PagingLandsOnPageBoundaries) {
    auto s = makeScroll({900, 300}, {{0, 100}, {300, 300}});
    s->pagingEnabled = true;
    UIEventDriver driver(window());
    driver.drag({250, 200}, {150, 200}, 0.1, 5);  // a quick flick to the left
    advance(1);
    EXPECT_EQ(s->contentOffset().x, 300);
    driver.drag({250, 200}, {100, 200}, 0.1, 5);
    advance(1);
    EXPECT_EQ(s->contentOffset().x, 600);
    driver.drag({100, 200}, {0, 200}, 0.1, 5);  // no page after the last
    advance(1);
    EXPECT_EQ(s->contentOffset().x, 600);
    // A slow short drag back settles on the nearest page.
    driver.touchDown({100, 200});
    for (int i = 1; i <= 10; ++i) {
        driver.wait(0.05);
        driver.touchMove({100.0 + 10 * i, 200});
    }
    // The finger has gone 100 points right, taking the offset from 600 to 500; with the speed gone
    // after the wait, 600 is nearer than 300.
    driver.wait(0.3);
    driver.touchMove({200, 200});
    driver.touchUp();
    advance(1);
    EXPECT_EQ(s->contentOffset().x, 600);
    s->setContentOffset({300, 0}, true);
    advance(1);
    EXPECT_EQ(s->contentOffset().x, 300);
    EXPECT_EQ(rec_.calls.back(), "didEndScrollingAnimation");
}

TEST_F(ScrollViewTest, RefreshControlPulledPastItsThreshold) {
    auto s = makeScroll({390, 2000});
    auto refresh = std::make_shared<UIRefreshControl>();
    int changed = 0;
    refresh->addTarget(this, [&](UIControl*, UIEvent*) { ++changed; }, UIControlEventValueChanged);
    s->setRefreshControl(refresh);
    UIEventDriver driver(window());
    // Pulling past the top also moves at half speed, so 100 points of finger travel give 50 and
    // 200 give 100; the threshold lies between the two.
    driver.drag({200, 200}, {200, 300}, 0.3, 10);  // 50 points down: not enough
    advance(1);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(s->contentOffset().y, 0);
    driver.drag({200, 200}, {200, 400}, 0.3, 10);  // 100 points
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(refresh->isRefreshing());
    advance(1);
    // The spinner stays in view while refreshing.
    EXPECT_EQ(s->contentOffset().y, -UIRefreshControl::kHeight);
    driver.drag({200, 200}, {200, 400}, 0.3, 10);  // pulling again while refreshing sends nothing
    advance(1);
    EXPECT_EQ(changed, 1);
    refresh->endRefreshing();
    advance(1);
    EXPECT_EQ(s->contentOffset().y, 0);
}

TEST_F(ScrollViewTest, ZoomKeepsTheContentSizeWithTheScale) {
    auto s = makeScroll({300, 200}, {{0, 100}, {300, 200}});
    auto image = std::make_shared<UIView>(CGRect{{0, 0}, {300, 200}});
    s->addSubview(image);
    rec_.zoomView = image.get();
    s->minimumZoomScale = 1;
    s->maximumZoomScale = 3;
    s->setZoomScale(2);
    EXPECT_EQ(s->contentSize(), (CGSize{600, 400}));
    EXPECT_EQ(image->frame(), (CGRect{{0, 0}, {600, 400}}));
    // (600 - 300) / 2 = 150 and (400 - 200) / 2 = 100 keep the middle of the image in the middle
    // of the frame.
    EXPECT_EQ(s->contentOffset(), (CGPoint{150, 100}));  // zoomed about the middle
    s->setZoomScale(5);
    EXPECT_EQ(s->zoomScale(), 3);
    // A 150 by 100 rectangle fills the 300 by 200 frame at scale 2, with its corner at the top
    // left.
    s->zoomToRect({{0, 0}, {150, 100}}, false);
    EXPECT_EQ(s->zoomScale(), 2);
    EXPECT_EQ(s->contentOffset(), (CGPoint{0, 0}));
    UIEventDriver driver(window());
    driver.pinch({150, 200}, 40, 0.5);
    EXPECT_EQ(s->zoomScale(), 1);
}

} // namespace
} // namespace lv
