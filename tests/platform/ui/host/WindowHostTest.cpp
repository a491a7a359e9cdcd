// The GTK 4 window host under Xvfb: real X input made by xdotool reaches
// the view tree as the toolkit's own driver would make it (a click taps a
// button, a right click long-presses a row, typing fills a text field, the
// rotate key turns the screen), and what the X server shows of the window
// equals the headless render of the same tree.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <thread>

#include "HostScene.h"
#include "HostTestSupport.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/host/GtkWindowHost.h"
#include "platform/ui/host/UIHost.h"

// Last: Xlib's macros (None, Bool, Status...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>

namespace lv::test {
namespace {

class WindowHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(GtkWindowHost::displayAvailable()) << "no display (DISPLAY=" << (getenv("DISPLAY") ?: "") << ")";
        ScreenModel::apply(DeviceProfile::phone());
        UIApplication::sharedApplication().setApplicationState(UIApplicationState::Active);
        host_ = std::make_unique<GtkWindowHost>(UIHostOptions{});
        scene_ = showHostScene();
        host_->open();
        ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(host_->gtkWindow())); }));
        pumpFor(0.3);
        xid_ = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(host_->gtkWindow())));
        ASSERT_NE(xid_, 0u);
    }
    void TearDown() override {
        host_.reset();
        scene_.reset();
        UIApplication::sharedApplication().disconnectAllScenes();
        RunLoop::main().dispatchPending();
    }
    std::string window() const { return std::to_string(xid_); }
    // xdotool's position for a point of the key window (the canvas starts at
    // the toplevel's origin when there is no decoration).
    std::vector<std::string> clickAt(CGPoint p, int button) {
        return {"xdotool", "mousemove", "--sync", "--window", window(), std::to_string(int(p.x)), std::to_string(int(p.y)),
                "click", std::to_string(button)};
    }
    CGPoint centre(UIView& v) {
        CGRect f = v.frameInWindow();
        return {f.minX() + f.width() / 2, f.minY() + f.height() / 2};
    }
    // What the X server shows at a point of the key window (0xRRGGBB).
    unsigned long shownAt(CGPoint p) {
        double cx = 0, cy = 0, nx = 0, ny = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(host_->gtkWindow()), &nx, &ny);
        gtk_widget_translate_coordinates(host_->canvas(), GTK_WIDGET(host_->gtkWindow()), 0, 0, &cx, &cy);
        Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        XImage* shot = XGetImage(display, xid_, int(cx + nx + p.x), int(cy + ny + p.y), 1, 1, AllPlanes, ZPixmap);
        if (!shot) return ~0ul;
        unsigned long px = XGetPixel(shot, 0, 0) & 0xffffff;
        XDestroyImage(shot);
        return px;
    }
    // Turns the context, with no input, until the window shows `rgb` at `p`.
    bool showsWithin(CGPoint p, unsigned long rgb, double seconds = 10) {
        return pumpUntil([&] { return shownAt(p) == rgb; }, seconds);
    }

    std::unique_ptr<GtkWindowHost> host_;
    std::shared_ptr<HostSceneController> scene_;
    unsigned long xid_ = 0;
};

TEST_F(WindowHostTest, ClicksRightClicksTypingAndTheRotateKeyReachTheTree) {
    ASSERT_EQ(runWhilePumping(clickAt(centre(*scene_->button), 1)), 0);
    EXPECT_TRUE(pumpUntil([&] { return scene_->taps == 1; })) << scene_->taps;
    EXPECT_EQ(scene_->status->text(), "tapped 1");

    ASSERT_EQ(runWhilePumping(clickAt(centre(*scene_->row), 3)), 0);
    EXPECT_TRUE(pumpUntil([&] { return scene_->longPresses == 1; }));
    EXPECT_EQ(scene_->taps, 1);  // a long press is no tap
    // The pointer going on at once (to the menu the press opens) does not
    // drag the finger the press holds down.
    std::vector<std::string> andAway = clickAt(centre(*scene_->row), 3);
    for (const char* a : {"mousemove", "--window"}) andAway.push_back(a);
    andAway.push_back(window());
    andAway.push_back(std::to_string(int(centre(*scene_->row).x)));
    andAway.push_back(std::to_string(int(centre(*scene_->row).y + 120)));
    ASSERT_EQ(runWhilePumping(andAway), 0);
    EXPECT_TRUE(pumpUntil([&] { return scene_->longPresses == 2; })) << scene_->longPresses;
    EXPECT_EQ(scene_->taps, 1);

    ASSERT_EQ(runWhilePumping(clickAt(centre(*scene_->field), 1)), 0);
    ASSERT_TRUE(pumpUntil([&] { return scene_->field->isFirstResponder(); }));
    ASSERT_EQ(runWhilePumping({"xdotool", "windowfocus", "--sync", window()}), 0);
    pumpFor(0.2);
    ASSERT_EQ(runWhilePumping({"xdotool", "type", "--delay", "20", "hi there"}), 0);
    EXPECT_TRUE(pumpUntil([&] { return scene_->field->text() == "hi there"; })) << scene_->field->text();
    ASSERT_EQ(runWhilePumping({"xdotool", "key", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace"}), 0);
    EXPECT_TRUE(pumpUntil([&] { return scene_->field->text() == "hi "; })) << scene_->field->text();
    // Focus on the window made the application active.
    EXPECT_EQ(UIApplication::sharedApplication().applicationState(), UIApplicationState::Active);

    ASSERT_EQ(runWhilePumping({"xdotool", "key", "ctrl+r"}), 0);
    EXPECT_TRUE(pumpUntil([&] {
        return UIInterfaceOrientationIsLandscape(
            UIApplication::sharedApplication().keyWindow()->windowScene()->interfaceOrientation());
    }));
    EXPECT_EQ(UIScreen::mainScreen().bounds().width(), 844);
    EXPECT_TRUE(pumpUntil([&] { return gtk_widget_get_width(host_->canvas()) == 844; }))
        << gtk_widget_get_width(host_->canvas());
    // The laid-out scene follows: the row spans the landscape width.
    EXPECT_EQ(scene_->row->frame().width(), 844 - 40);
}

TEST_F(WindowHostTest, AnEdgeDragIsAnEdgePanCtrlWheelAPinchAndClosingEndsTheRun) {
    // From the left edge, below the controls.
    ASSERT_EQ(runWhilePumping({"xdotool", "mousemove", "--sync", "--window", window(), "2", "500", "mousedown", "1",
                               "mousemove", "--window", window(), "60", "500", "mousemove", "--window", window(), "150",
                               "500", "mouseup", "1"}),
              0);
    EXPECT_TRUE(pumpUntil([&] { return scene_->edgePans == 1; }));
    // The same drag away from the edge is no edge pan.
    ASSERT_EQ(runWhilePumping({"xdotool", "mousemove", "--sync", "--window", window(), "100", "500", "mousedown", "1",
                               "mousemove", "--window", window(), "160", "500", "mousemove", "--window", window(), "250",
                               "500", "mouseup", "1"}),
              0);
    pumpFor(0.3);
    EXPECT_EQ(scene_->edgePans, 1);

    ASSERT_EQ(runWhilePumping({"xdotool", "mousemove", "--sync", "--window", window(), "195", "600", "keydown", "ctrl",
                               "click", "4", "keyup", "ctrl"}),
              0);
    EXPECT_TRUE(pumpUntil([&] { return scene_->pinches == 1; }));

    // Closing the window ends run().
    g_idle_add([](gpointer w) -> gboolean {
        gtk_window_close(GTK_WINDOW(w));
        return G_SOURCE_REMOVE;
    }, host_->gtkWindow());
    EXPECT_EQ(host_->run(), 0);
    EXPECT_FALSE(host_->isOpen());
}

TEST_F(WindowHostTest, TheWindowShowsWhatTheHeadlessRenderShows) {
    scene_->status->setText("picture");
    host_->setNeedsRedraw();
    pumpFor(0.5);
    UIWindow& w = *UIApplication::sharedApplication().keyWindow();
    UIImage want = UIViewRenderer::imageOfView(w, 1);
    const Bitmap* bitmap = want.CGImage();
    ASSERT_TRUE(bitmap);

    double cx = 0, cy = 0;
    double nx = 0, ny = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(host_->gtkWindow()), &nx, &ny);
    ASSERT_TRUE(gtk_widget_translate_coordinates(host_->canvas(), GTK_WIDGET(host_->gtkWindow()), 0, 0, &cx, &cy));
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    int width = bitmap->width(), height = bitmap->height();
    XImage* shot = XGetImage(display, xid_, int(cx + nx), int(cy + ny), unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    ASSERT_TRUE(shot);
    double sum = 0;
    long outliers = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned long px = XGetPixel(shot, x, y);
            int r = int((px >> 16) & 0xff), g = int((px >> 8) & 0xff), b = int(px & 0xff);
            RGBA q = bitmap->pixel(x, y);
            // The window shows the tree over black.
            double a = q.a / 255.0;
            int d = std::abs(r - int(q.r * a + 0.5)) + std::abs(g - int(q.g * a + 0.5)) + std::abs(b - int(q.b * a + 0.5));
            sum += d / 3.0;
            if (d > 48) ++outliers;
        }
    XDestroyImage(shot);
    double n = double(width) * height;
    EXPECT_LT(sum / n, 2.0);
    EXPECT_LT(outliers / n, 0.01);
}

TEST_F(WindowHostTest, AChangeFromAGLibCallbackOrAnotherThreadShowsAtTheNextFrameWithoutInput) {
    CGPoint p = centre(*scene_->row);
    pumpFor(0.3);
    ASSERT_NE(shownAt(p), 0xff0000ul);
    // A GLib timeout of its own, as a WebKit signal or a GStreamer bus
    // callback would come: not through the run loop.
    struct Change {
        UIView* row;
    } change{scene_->row.get()};
    g_timeout_add(50, [](gpointer data) -> gboolean {
        static_cast<Change*>(data)->row->setBackgroundColor(UIColor::colorWithRGBA(1, 0, 0, 1));
        return G_SOURCE_REMOVE;
    }, &change);
    EXPECT_TRUE(showsWithin(p, 0xff0000)) << std::hex << shownAt(p);

    // A result posted from another thread.
    std::thread([row = scene_->row] {
        RunLoop::main().post([row] { row->setBackgroundColor(UIColor::colorWithRGBA(0, 0, 1, 1)); });
    }).join();
    EXPECT_TRUE(showsWithin(p, 0x0000ff)) << std::hex << shownAt(p);

    // With nothing changing, the frame clock rests: no frame is drawn.
    pumpFor(0.3);
    int draws = 0;
    gulong handler = g_signal_connect_swapped(gtk_widget_get_frame_clock(host_->canvas()), "paint",
                                              G_CALLBACK(+[](int* n) { ++*n; }), &draws);
    pumpFor(0.5);
    EXPECT_EQ(draws, 0);
    g_signal_handler_disconnect(gtk_widget_get_frame_clock(host_->canvas()), handler);
}

TEST_F(WindowHostTest, AFieldInANavigationBarKeepsItsEditingWhenTheBarPlacesItsItemsAgain) {
    auto top = std::make_shared<UIViewController>();
    auto field = std::make_shared<UITextField>();
    field->setAccessibilityIdentifier("address");
    field->setFrame({{0, 0}, {240, 30}});
    field->setBackgroundColor(UIColor::whiteColor());
    top->navigationItem()->titleView = field;
    auto nav = std::make_shared<UINavigationController>(top);
    UIWindow& w = *UIApplication::sharedApplication().keyWindow();
    w.setRootViewController(nav);
    pumpUntil([&] { return field->window() && field->frameInWindow().width() > 0; });
    pumpFor(0.3);

    ASSERT_EQ(runWhilePumping(clickAt(centre(*field), 1)), 0);
    ASSERT_TRUE(pumpUntil([&] { return field->isFirstResponder(); }));
    ASSERT_EQ(runWhilePumping({"xdotool", "windowfocus", "--sync", window()}), 0);
    pumpFor(0.2);
    ASSERT_EQ(runWhilePumping({"xdotool", "type", "--delay", "20", "ab"}), 0);
    ASSERT_TRUE(pumpUntil([&] { return field->text() == "ab"; })) << field->text();

    // The bar lays its items out again: a new right item, the title view set
    // again, the items re-set; each takes the field out and puts it back.
    top->navigationItem()->setRightBarButtonItem(UIBarButtonItem::withTitle("Go", UIBarButtonItemStyle::Plain, {}));
    nav->navigationBar().itemsChanged();
    nav->navigationBar().layoutIfNeeded();
    top->navigationItem()->titleView = field;
    nav->navigationBar().setItems(nav->navigationBar().items());
    field->removeFromSuperview();
    nav->navigationBar().layoutIfNeeded();
    RunLoop::main().dispatchPending();
    pumpFor(0.2);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(field->isEditing());

    ASSERT_EQ(runWhilePumping({"xdotool", "type", "--delay", "20", "cd"}), 0);
    EXPECT_TRUE(pumpUntil([&] { return field->text() == "abcd"; })) << field->text();

    // A field that really leaves the window ends its editing.
    top->navigationItem()->titleView = nullptr;
    nav->navigationBar().itemsChanged();
    pumpUntil([&] { return !field->isFirstResponder(); }, 2);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(field->isEditing());
    w.setRootViewController(scene_);
}

} // namespace
} // namespace lv::test
