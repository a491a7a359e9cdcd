/*
 * Tests the general pasteboard: detecting web addresses, announcing changes, and reading back
 * strings, URLs and images. Detection answers on a background thread, so detect() blocks on a
 * condition variable, while change notifications are delivered when the main loop is dispatched.
 * The tests share one pasteboard and compare its change count with an earlier value, not with a
 * fixed number.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIPasteboard.h"

namespace lv {
namespace {

// Runs detection and waits for its answer, which comes on a background queue.
std::set<std::string> detect(const std::string& text) {
    auto& board = UIPasteboard::generalPasteboard();
    board.setString(text);
    std::mutex m;
    std::condition_variable cv;
    // Starts as true, so the check below passes only if the callback ran and found itself off the
    // main thread.
    bool done = false, onMain = true;
    std::set<std::string> found;
    board.detectPatternsForPatterns({UIPasteboardDetectionPatternProbableWebURL},
                                    [&](std::set<std::string> result, std::optional<Error> error) {
        // The callback notifies with the lock held. The waiter cannot return, and so destroy the
        // mutex and condition variable on its stack, before notify_all is done.
        std::lock_guard lock(m);
        EXPECT_FALSE(error);
        found = std::move(result);
        onMain = RunLoop::isMainThread();
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    // The predicate covers an answer that came before the wait began; without it that wake-up
    // would be lost.
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; }));
    EXPECT_FALSE(onMain);
    return found;
}

TEST(PasteboardTest, WebAddressesAreDetectedAndPlainWordsAreNot) {
    RunLoop::main().dispatchPending();  // this thread is the main thread
    struct Case {
        const char* text;
        bool web;
    } cases[] = {
        {"https://example.org/watch?v=1", true}, {"HTTP://Example.org", true},  {"www.example.org", true},
        {"example.co.uk/path", true},            {"  https://a.bc/x \n", true}, {"http://localhost:8080/", true},
        {"192.168.1.20:8080/index", true},       {"hello", false},              {"two words.com here", false},
        {"3.14", false},                         {"", false},                   {"https://", false},
        {"mailto:a@b", false},                   {"a..b", false},               {"x.y1", false},
    };
    // The direct check and the asynchronous detection must agree on every text. White space around
    // an address is ignored but inside it rules the text out, and a dot alone is not enough:
    // "3.14" and "x.y1" are refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UIPasteboard::isProbableWebURL(c.text), c.web);
        EXPECT_EQ(detect(c.text).count(UIPasteboardDetectionPatternProbableWebURL), c.web ? 1u : 0u);
    }
}

TEST(PasteboardTest, ChangedNotificationFollowsACopyOnTheMainLoop) {
    auto& board = UIPasteboard::generalPasteboard();
    RunLoop::main().dispatchPending();
    int posted = 0;
    long countSeen = -1;
    // The observer is registered under the test object and captures locals by reference, so it has
    // to be removed before the test returns.
    NotificationCenter::defaultCenter().addObserver(this, UIPasteboardChangedNotification, [&](const Notification&) {
        ++posted;
        countSeen = board.changeCount();
        EXPECT_TRUE(RunLoop::isMainThread());
    });
    long before = board.changeCount();
    board.setString("https://example.org/a");
    // The count goes up inside the setter; the notification has to wait for the loop.
    EXPECT_EQ(board.changeCount(), before + 1);
    EXPECT_EQ(posted, 0);  // not inside the setter
    RunLoop::main().dispatchPending();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(countSeen, before + 1);
    // A change by another program, as the display's clipboard reports it.
    board.backend().write({{std::string("from elsewhere"), std::nullopt, {}}});
    board.backend().externalChange();
    RunLoop::main().dispatchPending();
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(board.string().value_or(""), "from elsewhere");
    NotificationCenter::defaultCenter().removeObserver(this);
}

TEST(PasteboardTest, StringsURLsAndImagesReadBack) {
    auto& board = UIPasteboard::generalPasteboard();
    board.setString("https://example.org/a b");  // two words: text only
    EXPECT_FALSE(board.hasURLs());
    board.setString(" https://example.org/video.mp4\n");  // a copied address reads as a URL too
    EXPECT_EQ(board.URL().value_or(""), "https://example.org/video.mp4");
    board.setURLs({"https://a.example/1", "file:///tmp/x.jpg"});
    EXPECT_EQ(board.URLs().size(), 2u);
    // Of several URLs, the first one also reads as the string.
    EXPECT_EQ(board.string().value_or(""), "https://a.example/1");
    EXPECT_FALSE(board.hasImages());
    board.setImage(UIImage::imageWithBitmap(std::move(*Bitmap::create(4, 3))));
    EXPECT_TRUE(board.hasImages());
    EXPECT_EQ(board.image().size().width, 4);
    // Setting the image replaced the earlier content, so no string is left.
    EXPECT_FALSE(board.hasStrings());
    // Delivers the notifications these changes queued, so that they do not reach an observer of a
    // later test.
    RunLoop::main().dispatchPending();
}

} // namespace
} // namespace lv
