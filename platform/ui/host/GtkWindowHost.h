#pragma once
// The GTK 4 window: one toplevel showing the key window at the screen
// model's size in points (GTK applies the monitor's scale). It draws at the
// frame after a view of the key window changed (UIWindow's display mark,
// whatever made the change), and every frame while an animation runs;
// otherwise the frame clock rests and the program sleeps.
//
// Input: button 1 is a finger, button 3 a long press, the wheel a drag (with
// Ctrl a pinch), all through UIApplication's sendEvent; keys and
// input-method text go to the first responder; Ctrl+R turns the device.
// States: focus in and out are active and inactive, minimized is
// background. idleTimerDisabled inhibits the screensaver while set. The
// desktop's dark preference sets the default interface style. Closing the
// window ends run().
//
// While the window is open the general pasteboard is the display's
// clipboard (GdkClipboardBackend); closing returns it to the in-process store.
//
// Views that are real widgets (UIHostedWidget) are placed in a layer below
// the drawn views, at their frames.
//
// Main thread only.
#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "platform/ui/host/UIHostOptions.h"
#include "platform/ui/host/UIHostTouches.h"

namespace lv {

class GLibRunLoopSource;
class PasteboardBackend;
class UIView;
class UIHostedWidget;

class GtkWindowHost {
public:
    // Whether GTK can open the display (DISPLAY or WAYLAND_DISPLAY); GTK
    // stays initialised when it could.
    static bool displayAvailable();
    // The host whose window is open, if any.
    static GtkWindowHost* current();
    // Quits `loop` from its own context's thread, whichever thread asks.
    static void quitSoon(GMainLoop* loop);

    explicit GtkWindowHost(const UIHostOptions& options);
    ~GtkWindowHost();
    GtkWindowHost(const GtkWindowHost&) = delete;
    GtkWindowHost& operator=(const GtkWindowHost&) = delete;

    // Shows the window (once).
    void open();
    // Runs until the window is closed or the main run loop is stopped; returns 0.
    int run();
    void close();
    bool isOpen() const { return window_ != nullptr; }

    GtkWindow* gtkWindow() const { return window_; }
    GtkWidget* canvas() const { return canvas_; }
    // Size of the canvas now, in points.
    void resizeToScreen();
    // Draws at the next frame; the widgets' places are updated there too
    // (views that change mark their window, which does the same).
    void setNeedsRedraw();
    // Updates the hosted widgets' places now.
    void placeHostedWidgets();
    // Turns a point of the toplevel's surface into window points.
    bool surfaceToPoints(double sx, double sy, double& x, double& y) const;

private:
    static void draw(GtkDrawingArea*, cairo_t* cr, int w, int h, gpointer self);
    static gboolean tick(GtkWidget*, GdkFrameClock*, gpointer self);
    static gboolean onEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer self);
    static gboolean onKey(GtkEventControllerKey*, guint keyval, guint keycode, GdkModifierType state, gpointer self);
    static void onCommit(GtkIMContext*, const char* text, gpointer self);
    static gboolean onCloseRequest(GtkWindow*, gpointer self);
    static void onActive(GObject*, GParamSpec*, gpointer self);
    static void onSurfaceState(GObject*, GParamSpec*, gpointer self);
    static void onThemeChanged(GObject*, GParamSpec*, gpointer self);
    bool handlePointer(GdkEvent* event);
    void updateState();
    void updateIdleInhibit();
    void updateStyle();
    void startFrames();

    UIHostOptions options_;
    GtkWindow* window_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    GtkWidget* fixed_ = nullptr;
    GtkWidget* canvas_ = nullptr;
    GtkIMContext* im_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::unique_ptr<GLibRunLoopSource> source_;
    UIHostTouches touches_;
    CGPoint pointer_;
    guint tick_ = 0;
    bool redraw_ = true;
    bool focused_ = false;
    bool minimized_ = false;
    GtkApplication* app_ = nullptr;
    guint inhibit_ = 0;
    gulong surfaceHandler_ = 0;
    PasteboardBackend* pasteboard_ = nullptr;
};

} // namespace lv
