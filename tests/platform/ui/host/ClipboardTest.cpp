// The general pasteboard on the X clipboard while the window host is open:
// the share sheet's Copy and the setters reach other programs (read back
// with xclip), and what xclip puts there is read, counted and announced on
// the main loop. Every xclip this test starts is ended by its PID.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>

#include "HostTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/host/GdkClipboardBackend.h"
#include "platform/ui/host/GtkWindowHost.h"
#include "tests/platform/ui/services/ServiceScreenTest.h"

namespace lv {
namespace {

using test::pumpFor;
using test::pumpUntil;

// Exercises the pasteboard against the real X clipboard, with xclip playing the other program in
// both directions. This process serves and reads the clipboard from its main loop, so the helpers
// that wait for xclip pump that loop where a plain blocking wait would leave xclip without an
// answer. Outgoing checks set the board and compare what xclipOut() captured. Incoming checks keep
// a fixed order: mark() takes the baseline, xclipIn() offers the data, reported() waits for
// exactly one announced change, and then the board is read.
struct Output {
    bool exited = false;
    int status = -1;
    std::string data;
};

// The result borrows the characters of `target`, so that string must outlive the vector. For "-o"
// and "image/png" it gives xclip -o -selection clipboard -t image/png, followed by the null that
// g_subprocess_newv() needs to find the end.
std::vector<const char*> xclipArgs(const char* direction, const std::string& target, bool foreground) {
    std::vector<const char*> argv = {"xclip", direction, "-selection", "clipboard"};
    // With -quiet xclip stays in the foreground. Otherwise it forks and the started process exits,
    // leaving a server in the background that the GSubprocess no longer stands for and cannot end.
    if (foreground) argv.push_back("-quiet");
    if (!target.empty()) {
        argv.push_back("-t");
        argv.push_back(target.c_str());
    }
    argv.push_back(nullptr);
    return argv;
}

// Runs `xclip -o` to its end while the loop serves the clipboard.
Output xclipOut(const std::string& target = "") {
    Output result;
    auto argv = xclipArgs("-o", target, false);
    GError* error = nullptr;
    GSubprocess* p = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
    if (!p) {
        ADD_FAILURE() << "cannot start xclip: " << error->message;
        g_error_free(error);
        return result;
    }
    // Lives on this stack and is written by the callback below, so the function has to keep
    // pumping until `done` is set before it returns.
    struct State {
        bool done = false;
        GBytes* out = nullptr;
    } state;
    g_subprocess_communicate_async(p, nullptr, nullptr, [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* s = static_cast<State*>(data);
        g_subprocess_communicate_finish(G_SUBPROCESS(source), res, &s->out, nullptr, nullptr);
        s->done = true;
    }, &state);
    // Pumping does two jobs: it answers xclip's request for the clipboard and it delivers the
    // completion callback. A blocking wait here would leave both sides waiting for each other.
    if (!pumpUntil([&] { return state.done; }, 15)) {
        ADD_FAILURE() << "xclip -o did not end";
        g_subprocess_force_exit(p);
        // The kill too is reported through the loop, so it runs on to let the callback arrive
        // while `state` still exists.
        pumpUntil([&] { return state.done; }, 5);
    }
    if (state.out) {
        gsize size = 0;
        auto* bytes = static_cast<const char*>(g_bytes_get_data(state.out, &size));
        // GBytes may give a null pointer when it is empty; the "" stands in for it with size 0.
        // The explicit size also keeps zero bytes, which a PNG contains.
        result.data.assign(bytes ? bytes : "", size);
        g_bytes_unref(state.out);
    }
    result.exited = g_subprocess_get_if_exited(p);
    // An exit status exists only after a normal exit. After a signal, `status` keeps its -1.
    if (result.exited) result.status = g_subprocess_get_exit_status(p);
    g_object_unref(p);
    return result;
}

// A failed encoding comes back as an empty vector.
std::vector<std::uint8_t> pngOf(const UIImage& image) { return UIImagePNGRepresentation(image).value_or(std::vector<std::uint8_t>{}); }

// A small picture whose every pixel differs, opaque so that it survives any conversion exactly.
UIImage pattern(int w, int h) {
    auto bitmap = *Bitmap::create(w, h);
    // x goes into bits 16 to 23 and y into bits 8 to 15: pixel (2, 1) is 80 << 16 and 50 << 8,
    // giving 0xff503230. A channel holds at most 255, so the width may be up to 7 (6 * 40 = 240)
    // and the height up to 6 (5 * 50 = 250); anything larger would spill into the next channel.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bitmap.row(y)[x] = 0xff000000u | std::uint32_t(x * 40) << 16 | std::uint32_t(y * 50) << 8 | 0x30;
    return UIImage::imageWithBitmap(std::move(bitmap));
}

::testing::AssertionResult samePixels(const UIImage& got, const UIImage& want) {
    if (!got) return ::testing::AssertionFailure() << "no image";
    // Sizes are compared first, so the loops below stay inside both pictures. The pixels must then
    // be equal exactly, with no tolerance.
    if (got.pixelWidth() != want.pixelWidth() || got.pixelHeight() != want.pixelHeight())
        return ::testing::AssertionFailure() << "size " << got.pixelWidth() << "x" << got.pixelHeight();
    for (int y = 0; y < want.pixelHeight(); ++y)
        for (int x = 0; x < want.pixelWidth(); ++x)
            if (!(got.CGImage()->pixel(x, y) == want.CGImage()->pixel(x, y)))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
    return ::testing::AssertionSuccess();
}

// Opens a window host for each test, which moves the general pasteboard onto the X clipboard, and
// records the change notifications it posts. The xclip servers started by a test are kept until
// TearDown, which ends them before the host goes away.
class ClipboardTest : public test::ServiceScreenTest {
protected:
    void SetUp() override {
        test::ServiceScreenTest::SetUp();
        // A fatal failure here skips the test body but not TearDown, which therefore copes with a
        // null host_ and an empty server list.
        ASSERT_TRUE(GtkWindowHost::displayAvailable()) << "no display (DISPLAY=" << (getenv("DISPLAY") ?: "") << ")";
        host_ = std::make_unique<GtkWindowHost>(UIHostOptions{});
        host_->open();
        ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(host_->gtkWindow())); }));
        // The count is read inside the handler, so a notification posted before the count moved
        // would show up as a stale countSeen. The handler captures `this`, which is why TearDown
        // removes it first.
        NotificationCenter::defaultCenter().addObserver(this, UIPasteboardChangedNotification, [this](const Notification&) {
            ++posted;
            countSeen = board().changeCount();
            if (!RunLoop::isMainThread()) offMain = true;
        });
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        for (GSubprocess* p : servers_) {
            // Waiting after the kill reaps the child before its last reference is dropped. An
            // xclip that has already ended by itself passes through both calls without delay.
            g_subprocess_force_exit(p);  // SIGKILL to its own PID
            g_subprocess_wait(p, nullptr, nullptr);
            g_object_unref(p);
        }
        servers_.clear();
        host_.reset();
        test::ServiceScreenTest::TearDown();
    }
    static UIPasteboard& board() { return UIPasteboard::generalPasteboard(); }

    // `xclip -i` in the foreground, serving `data` until it loses the clipboard or the test ends.
    GSubprocess* xclipIn(const std::string& data, const std::string& target = "") {
        auto argv = xclipArgs("-i", target, true);
        GError* error = nullptr;
        auto flags = GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                      G_SUBPROCESS_FLAGS_STDERR_SILENCE);
        GSubprocess* p = g_subprocess_newv(argv.data(), flags, &error);
        if (!p) {
            ADD_FAILURE() << "cannot start xclip: " << error->message;
            g_error_free(error);
            return nullptr;
        }
        servers_.push_back(p);
        GOutputStream* in = g_subprocess_get_stdin_pipe(p);
        EXPECT_TRUE(g_output_stream_write_all(in, data.data(), data.size(), nullptr, nullptr, nullptr));
        // xclip reads its input to the end before it offers the data, so without this close it
        // would never take the clipboard.
        g_output_stream_close(in, nullptr, nullptr);
        return p;
    }
    // The change count before another program's change, the notifications counted from here.
    long mark() {
        // Flushes what earlier changes left queued, so that their notifications are not counted
        // towards the next change. The -1 set below can't be mistaken for a count that was really
        // seen.
        RunLoop::main().dispatchPending();
        posted = 0;
        countSeen = -1;
        return board().changeCount();
    }
    // Waits for the change another program made to be read and announced.
    ::testing::AssertionResult reported(long before) {
        // Waits for the new count and the notification together. With `before` at 7, the result is
        // a success only if the count ends at 8 after one notification that itself saw 8.
        if (!pumpUntil([&] { return board().changeCount() > before && posted > 0; }))
            return ::testing::AssertionFailure() << "no change reported";
        pumpFor(0.3);  // nothing more comes of the one change
        // The exact comparison catches one change being counted twice, which the wait above would
        // let through.
        if (board().changeCount() != before + 1)
            return ::testing::AssertionFailure() << "change count moved by " << board().changeCount() - before;
        if (posted != 1) return ::testing::AssertionFailure() << posted << " notifications";
        if (countSeen != before + 1) return ::testing::AssertionFailure() << "notified with count " << countSeen;
        if (offMain) return ::testing::AssertionFailure() << "notified off the main thread";
        return ::testing::AssertionSuccess();
    }
    // Pattern detection, answered on a background queue.
    std::set<std::string> detect() {
        // The answer doesn't need the main loop, so this thread may simply block on the condition
        // variable. The callback notifies while it holds the mutex, so the waiter can't wake and
        // leave, taking `cv` with it, in the middle of the notify call.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::set<std::string> found;
        board().detectPatternsForPatterns({UIPasteboardDetectionPatternProbableWebURL},
                                          [&](std::set<std::string> result, std::optional<Error>) {
            std::lock_guard lock(m);
            found = std::move(result);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; }));
        return found;
    }

    std::unique_ptr<GtkWindowHost> host_;
    std::vector<GSubprocess*> servers_;
    int posted = 0;
    long countSeen = -1;
    // Not reset by mark(), so a single notification off the main thread fails the later reported()
    // calls of the test as well.
    bool offMain = false;
};

TEST_F(ClipboardTest, CopyAndTheSettersPutTheTextOnTheXClipboard) {
    ASSERT_TRUE(dynamic_cast<GdkClipboardBackend*>(&board().backend()));
    // Read before the sheet copies, so the check below can show that two shared items make one
    // change and not two.
    long before = board().changeCount();
    bool completed = false;
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{
        UIActivityItem::withText("Recommended: Lumivo"), UIActivityItem::withURL("https://example.org/app")});
    sheet->completionWithItemsHandler = [&](const std::string& type, bool done, const std::optional<Error>&) {
        completed = done && type == UIActivityTypeCopyToPasteboard;
    };
    sheet->popoverPresentationController().sourceView = &root->view();
    present(sheet);
    tap("Copy");
    EXPECT_TRUE(completed);
    Output out = xclipOut();
    EXPECT_TRUE(out.exited && out.status == 0);
    // Other programs get the items as one text with a newline between them, while string() and
    // URL() on the board still find the separate items.
    EXPECT_EQ(out.data, "Recommended: Lumivo\nhttps://example.org/app");
    // GDK's own "changed" for the copy is no second change.
    pumpFor(0.3);
    EXPECT_EQ(board().changeCount(), before + 1);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(board().string().value_or(""), "Recommended: Lumivo");
    EXPECT_EQ(board().URL().value_or(""), "https://example.org/app");

    board().setString("plain words, copied");
    EXPECT_EQ(xclipOut().data, "plain words, copied");
    board().setStrings({"first", "second"});
    EXPECT_EQ(xclipOut().data, "first\nsecond");
    EXPECT_EQ(board().strings(), (std::vector<std::string>{"first", "second"}));

    // Closing the window returns the pasteboard to the process.
    host_->close();
    // The backend is fetched anew, since closing the host is expected to have put another one in
    // place.
    EXPECT_FALSE(dynamic_cast<GdkClipboardBackend*>(&board().backend()));
}

TEST_F(ClipboardTest, TextAnotherProgramCopiesIsReadCountedAndAnnounced) {
    long before = mark();
    GSubprocess* server = xclipIn("https://example.net/from-xclip");
    ASSERT_TRUE(server);
    ASSERT_TRUE(reported(before));
    EXPECT_EQ(board().string().value_or(""), "https://example.net/from-xclip");
    EXPECT_EQ(board().URL().value_or(""), "https://example.net/from-xclip");  // an address copied as text
    EXPECT_EQ(detect().count(UIPasteboardDetectionPatternProbableWebURL), 1u);

    // A copy here takes the clipboard back: xclip, no longer the owner, ends by itself.
    board().setString("taken back");
    bool ended = false;
    // Asynchronous because the loop must keep running for the clipboard to change hands; `ended`
    // stays in scope while the pump below waits for it. The process remains in servers_, so
    // TearDown still releases it.
    g_subprocess_wait_async(server, nullptr, [](GObject*, GAsyncResult*, gpointer e) { *static_cast<bool*>(e) = true; },
                            &ended);
    EXPECT_TRUE(pumpUntil([&] { return ended; }));
    EXPECT_EQ(xclipOut().data, "taken back");

    // Plain words from elsewhere are no web address.
    before = mark();
    ASSERT_TRUE(xclipIn("two plain words"));
    ASSERT_TRUE(reported(before));
    EXPECT_EQ(board().string().value_or(""), "two plain words");
    // Guards against the address from the first half lingering, and against any text being taken
    // for a URL.
    EXPECT_FALSE(board().hasURLs());
    EXPECT_TRUE(detect().empty());
}

TEST_F(ClipboardTest, AddressesAndAnImageRoundTrip) {
    board().setURLs({"https://example.org/one", "file:///tmp/two%20words.txt"});
    Output list = xclipOut("text/uri-list");
    EXPECT_TRUE(list.exited && list.status == 0);
    // In text/uri-list each address, the last one included, ends with CR LF. The plain text form
    // below puts a newline between them and none at the end. In both, the %20 stays encoded.
    EXPECT_EQ(list.data, "https://example.org/one\r\nfile:///tmp/two%20words.txt\r\n");
    EXPECT_EQ(xclipOut().data, "https://example.org/one\nfile:///tmp/two%20words.txt");

    UIImage picture = pattern(6, 4);
    board().setImage(picture);
    Output png = xclipOut("image/png");
    ASSERT_TRUE(png.exited && png.status == 0);
    // Decoded before comparing, since what has to survive is the pixels and not the exact PNG
    // bytes.
    EXPECT_TRUE(samePixels(UIImage::imageWithData(std::vector<std::uint8_t>(png.data.begin(), png.data.end())), picture));

    // And the other way: a URI list and a PNG that xclip offers.
    long before = mark();
    // Lines starting with # are comments in a URI list, so three lines yield two addresses.
    ASSERT_TRUE(xclipIn("# copied\r\nhttps://example.com/x\r\nhttps://example.com/y\r\n", "text/uri-list"));
    ASSERT_TRUE(reported(before));
    EXPECT_EQ(board().URLs(), (std::vector<std::string>{"https://example.com/x", "https://example.com/y"}));
    EXPECT_FALSE(board().hasImages());

    UIImage other = pattern(5, 3);
    auto bytes = pngOf(other);
    before = mark();
    // Building the string from iterators keeps the PNG's zero bytes, where a C string would stop
    // at the first.
    ASSERT_TRUE(xclipIn(std::string(bytes.begin(), bytes.end()), "image/png"));
    ASSERT_TRUE(reported(before));
    EXPECT_TRUE(samePixels(board().image(), other));
    // The picture replaces the URI list taken in before it; nothing of the old content may remain.
    EXPECT_FALSE(board().hasStrings());
    EXPECT_FALSE(board().hasURLs());
}

} // namespace
} // namespace lv
