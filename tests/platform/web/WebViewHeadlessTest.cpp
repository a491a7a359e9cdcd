// Without a display a web view still takes part in the tree, but every
// navigation fails with an error saying why, and scripts answer that error.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/RunLoop.h"
#include "platform/web/WKWebView.h"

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
}

} // namespace
} // namespace lv
