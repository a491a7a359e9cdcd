// Without a display a web view still takes part in the tree, but every
// navigation fails with an error saying why, and scripts answer that error.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIScrollView.h"
#include "platform/web/WKWebView.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

struct Recorder : WKNavigationDelegate {
    std::vector<std::string> events;
    Error error;
    void didStartProvisionalNavigation(WKWebView&) override { events.push_back("start"); }
    void didFinishNavigation(WKWebView&) override { events.push_back("finish"); }
    void didFailProvisionalNavigation(WKWebView&, const Error& e) override {
        events.push_back("fail");
        error = e;
    }
};

TEST(WebViewHeadlessTest, EveryNavigationFailsSayingThereIsNoDisplay) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_FALSE(WKWebView::hasDisplay());
    auto view = UIView::make<WKWebView>(CGRect{{0, 0}, {320, 400}});
    Recorder recorder;
    view->navigationDelegate = &recorder;
    EXPECT_EQ(view->hostedWidget(), nullptr);

    view->loadRequest(URLRequest("http://127.0.0.1:9/"));
    view->loadHTMLString("<p>hi</p>", "http://example.invalid/");
    std::optional<Error> scriptError;
    view->evaluateJavaScript("1 + 1", [&](const Value&, const std::optional<Error>& e) { scriptError = e; });
    RunLoop::main().dispatchPending();

    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start", "fail", "start", "fail"}));
    EXPECT_NE(recorder.error.description.find("no display"), std::string::npos) << recorder.error.description;
    ASSERT_TRUE(scriptError);
    EXPECT_NE(scriptError->description.find("no display"), std::string::npos);
    EXPECT_FALSE(view->canGoBack());
    EXPECT_EQ(view->URL(), "");
    // A view gone before its failure is told tells nothing.
    auto gone = UIView::make<WKWebView>();
    gone->navigationDelegate = &recorder;
    gone->loadRequest(URLRequest("http://127.0.0.1:9/"));
    gone.reset();
    RunLoop::main().dispatchPending();
    EXPECT_EQ(recorder.events.size(), 4u);
    // A delegate gone before the failure is told is not asked (it is held
    // weakly), and the view answers null for it.
    auto shortLived = std::make_unique<Recorder>();
    view->navigationDelegate = shortLived.get();
    view->loadRequest(URLRequest("http://127.0.0.1:9/"));
    shortLived.reset();
    EXPECT_EQ(view->navigationDelegate.get(), nullptr);
    RunLoop::main().dispatchPending();
    EXPECT_EQ(recorder.events.size(), 4u);
}

class WebViewRefreshTest : public test::UITest {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        UITest::SetUp();
        view_ = UIView::make<WKWebView>(CGRect{{0, 100}, {390, 600}});
        window().addSubview(view_);
    }
    std::shared_ptr<WKWebView> view_;
};

// The page's scroll view ties a UIRefreshControl to its refreshing state as
// a plain scroll view does (the page counts as at its top without a display).
TEST_F(WebViewRefreshTest, APullBeginsRefreshingOnceUntilItEnds) {
    auto refresh = std::make_shared<UIRefreshControl>();
    int pulls = 0;
    refresh->addTarget(this, [&](UIControl*, UIEvent*) { ++pulls; }, UIControlEventValueChanged);
    view_->scrollView().setRefreshControl(refresh);
    window().layoutIfNeeded();
    EXPECT_EQ(refresh->frame().height(), 0);
    UIEventDriver driver(window());

    driver.drag({195, 200}, {195, 250});  // short of the threshold
    EXPECT_EQ(pulls, 0);
    EXPECT_FALSE(refresh->isRefreshing());
    driver.drag({195, 200}, {195, 400});
    EXPECT_EQ(pulls, 1);
    EXPECT_TRUE(refresh->isRefreshing());
    window().layoutIfNeeded();
    EXPECT_EQ(refresh->frame(), (CGRect{{0, 0}, {390, UIRefreshControl::kHeight}}));  // its spinner shows
    driver.drag({195, 200}, {195, 400});  // pulling while refreshing sends nothing
    EXPECT_EQ(pulls, 1);

    refresh->endRefreshing();
    window().layoutIfNeeded();
    EXPECT_EQ(refresh->frame().height(), 0);
    driver.drag({195, 200}, {195, 400});
    EXPECT_EQ(pulls, 2);
    // Begun and ended from code, as on any scroll view.
    refresh->endRefreshing();
    refresh->beginRefreshing();
    window().layoutIfNeeded();
    EXPECT_EQ(refresh->frame().height(), UIRefreshControl::kHeight);
    driver.drag({195, 200}, {195, 400});
    EXPECT_EQ(pulls, 2);
    refresh->endRefreshing();
    driver.drag({195, 200}, {195, 400});
    EXPECT_EQ(pulls, 3);
}

} // namespace
} // namespace lv
