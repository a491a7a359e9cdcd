/*
 * Shows the key UIWindow in a GTK window of the screen's size and turns GTK's input into touches
 * and text. open() stacks a drawing area over a container for hosted widgets, and run() then turns
 * the GLib loop, in which the main RunLoop is served as well. A request to redraw starts a tick
 * callback that lays out, places the hosted widgets, queues the drawing and removes itself once
 * nothing changes. Focus and minimising set the application's state. close() takes the window and
 * its handlers down and quits the loop.
 */
#include "platform/ui/host/GtkWindowHost.h"

#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDispatcher.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/host/ConsoleInput.h"
#include "platform/ui/host/GLibRunLoopSource.h"
#include "platform/ui/host/GdkClipboardBackend.h"
#include "platform/ui/host/HeadlessConsole.h"
#include "platform/ui/host/SessionBus.h"
#include "platform/ui/host/UIHost.h"
#include "platform/ui/host/UIHostedWidget.h"

namespace lv {

namespace {

// The host whose open() ran last; close() clears it only if it is still that one.
GtkWindowHost* gCurrent = nullptr;

// Visits parents before their children. Hidden views are visited too, but with `visible` false,
// and so is everything below them: a child that is not hidden itself still gets false under a
// hidden parent.
void eachView(UIView& v, const std::function<void(UIView&, bool visible)>& f, bool visible = true) {
    bool shown = visible && !v.isHidden() && v.alpha() > 0.001;
    f(v, shown);
    for (const auto& s : v.subviews()) eachView(*s, f, shown);
}

// Starts with the view itself, so a hit on the hosted view counts as well as one on a view inside
// it. Null in, null out.
UIHostedWidget* hostedAncestor(UIView* v) {
    for (; v; v = v->superview())
        if (auto* h = dynamic_cast<UIHostedWidget*>(v)) return h;
    return nullptr;
}

// The step a wheel notch moves, in points.
constexpr double kWheelStep = 40;

} // namespace

bool GtkWindowHost::displayAvailable() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    // GTK is not initialised at all unless one of the two variables names a display.
    if ((!x || !*x) && (!w || !*w)) return false;
    return gtk_init_check();
}

GtkWindowHost* GtkWindowHost::current() { return gCurrent; }

void GtkWindowHost::quitSoon(GMainLoop* loop) {
    // Stop may come from any thread, and before the loop runs: an idle
    // source quits it from inside, holding the loop meanwhile. At a high
    // priority: at the idle one it waited for a moment when nothing else was
    // due, which a busy run loop (a slow machine drawing the screen every
    // second) may not give for many seconds, and SIGINT seemed ignored.
    g_idle_add_full(G_PRIORITY_HIGH, [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
    }, g_main_loop_ref(loop), reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
}

GtkWindowHost::GtkWindowHost(const UIHostOptions& options) : options_(options) {
    loop_ = g_main_loop_new(nullptr, FALSE);
}

GtkWindowHost::~GtkWindowHost() {
    close();
    // Takes the stop function off the run loop while the GLib loop it captured still exists.
    source_.reset();
    if (app_) {
        // close() leaves the inhibitor in place, so it is given back here, before the reference to
        // its application goes.
        if (inhibit_) gtk_application_uninhibit(app_, inhibit_);
        g_object_unref(app_);
    }
    g_main_loop_unref(loop_);
}

void GtkWindowHost::open() {
    if (window_) return;
    gCurrent = this;
    source_ = std::make_unique<GLibRunLoopSource>(RunLoop::main(), [loop = loop_] { quitSoon(loop); });

    window_ = GTK_WINDOW(gtk_window_new());
    // A reference of our own beside GTK's: the pointer stays valid through gtk_window_destroy()
    // until close() releases it.
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, "Lumivo");
    gtk_window_set_resizable(window_, FALSE);
    overlay_ = gtk_overlay_new();
    fixed_ = gtk_fixed_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), fixed_);
    canvas_ = gtk_drawing_area_new();
    // Input goes to the widgets below; the overlay's controller sees it first.
    gtk_widget_set_can_target(canvas_, FALSE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(canvas_), &GtkWindowHost::draw, this, nullptr);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), canvas_);
    gtk_window_set_child(window_, overlay_);
    resizeToScreen();

    GtkEventController* legacy = gtk_event_controller_legacy_new();
    // The capture phase runs from the outside in, so handlePointer() decides before a hosted
    // widget's own controllers; when it returns true the event goes no further.
    gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
    g_signal_connect(legacy, "event", G_CALLBACK(&GtkWindowHost::onEvent), this);
    gtk_widget_add_controller(overlay_, legacy);

    GtkEventController* keys = gtk_event_controller_key_new();
    im_ = gtk_im_multicontext_new();
    gtk_im_context_set_client_widget(im_, GTK_WIDGET(window_));
    // The input method gets each key first: text it produces arrives in onCommit(), and onKey()
    // sees only the keys it left.
    gtk_event_controller_key_set_im_context(GTK_EVENT_CONTROLLER_KEY(keys), im_);
    g_signal_connect(im_, "commit", G_CALLBACK(&GtkWindowHost::onCommit), this);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(&GtkWindowHost::onKey), this);
    gtk_widget_add_controller(GTK_WIDGET(window_), keys);

    g_signal_connect(window_, "close-request", G_CALLBACK(&GtkWindowHost::onCloseRequest), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(&GtkWindowHost::onActive), this);
    // Frames only when the key window changed or animates.
    UIWindow::setDisplayObserver([this](UIWindow& w) {
        if (w.isKeyWindow()) startFrames();
    });
    startFrames();

    GtkSettings* settings = gtk_settings_get_default();
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(&GtkWindowHost::onThemeChanged), this);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(&GtkWindowHost::onThemeChanged), this);
    updateStyle();

    gtk_window_present(window_);
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    auto pasteboard = std::make_unique<GdkClipboardBackend>(gdk_display_get_clipboard(display));
    // Not owned: the pasteboard owns the backend, and close() needs this pointer only to recognise
    // it.
    pasteboard_ = pasteboard.get();
    UIPasteboard::generalPasteboard().setBackend(std::move(pasteboard));
    // Comes after gtk_window_present(), since a window has no surface before it is realised.
    if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_)))
        surfaceHandler_ = g_signal_connect(surface, "notify::state", G_CALLBACK(&GtkWindowHost::onSurfaceState), this);
}

void GtkWindowHost::close() {
    if (!window_) return;
    // The sources of new frames go first, so that nothing starts another tick while the window is
    // taken apart.
    UIWindow::setDisplayObserver({});
    if (tick_) gtk_widget_remove_tick_callback(canvas_, tick_);
    tick_ = 0;
    GtkSettings* settings = gtk_settings_get_default();
    // The settings object outlives the window. Handlers left on it would call this host after its
    // end at the next theme change.
    g_signal_handlers_disconnect_by_data(settings, this);
    if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_)))
        if (surfaceHandler_) g_signal_handler_disconnect(surface, surfaceHandler_);
    surfaceHandler_ = 0;
    // Only the backend installed here: a test may have put another in since.
    UIPasteboard& board = UIPasteboard::generalPasteboard();
    if (pasteboard_ && &board.backend() == pasteboard_) board.setBackend(nullptr);
    pasteboard_ = nullptr;
    // Hosted widgets belong to their views: take them out before the window goes.
    while (GtkWidget* child = gtk_widget_get_first_child(fixed_)) gtk_fixed_remove(GTK_FIXED(fixed_), child);
    // Destroying the window can still change its active state, which must not reach onActive() any
    // more.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_window_destroy(window_);
    g_object_unref(window_);
    if (im_) g_object_unref(im_);
    im_ = nullptr;
    window_ = nullptr;
    // These nulls turn later calls into no-ops: startFrames() checks canvas_, placeHostedWidgets()
    // checks fixed_ and resizeToScreen() checks window_.
    overlay_ = fixed_ = canvas_ = nullptr;
    if (gCurrent == this) gCurrent = nullptr;
    if (g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
}

int GtkWindowHost::run() {
    open();
    // With LUMIVO_INSPECTOR=1, tests read the view tree of the program in
    // its window: "tree" and "find" on standard input, the answers on
    // standard output. What they do, they do through the X server.
    std::unique_ptr<HeadlessConsole> inspector;
    // Declared after the console and so destroyed before it, because it keeps a reference to it.
    std::unique_ptr<ConsoleInput> input;
    if (const char* e = std::getenv("LUMIVO_INSPECTOR"); e && std::strcmp(e, "1") == 0) {
        inspector = HeadlessConsole::reading(&HeadlessConsole::printLine);
        input = std::make_unique<ConsoleInput>(0, *inspector);
    }
    g_main_loop_run(loop_);
    return 0;
}

void GtkWindowHost::resizeToScreen() {
    if (!window_) return;
    CGRect b = UIScreen::mainScreen().bounds();
    // Rounds to the nearest pixel: 390.4 gives 390 and 390.5 gives 391. tick() compares with the
    // same rounding; if the two differed, it would ask for a resize on every frame.
    int w = int(b.width() + 0.5), h = int(b.height() + 0.5);
    gtk_widget_set_size_request(fixed_, w, h);
    gtk_widget_set_size_request(canvas_, w, h);
    gtk_window_set_default_size(window_, w, h);
    setNeedsRedraw();
}

void GtkWindowHost::setNeedsRedraw() {
    redraw_ = true;
    startFrames();
}

void GtkWindowHost::startFrames() {
    // One tick callback at a time, since tick_ holds a single id. Without a canvas nothing starts,
    // but redraw_ stays set for the first tick after open().
    if (tick_ || !canvas_) return;
    tick_ = gtk_widget_add_tick_callback(canvas_, &GtkWindowHost::tick, this, nullptr);
}

void GtkWindowHost::placeHostedWidgets() {
    if (!fixed_) return;
    std::vector<GtkWidget*> shown;
    if (UIWindow* w = UIApplication::sharedApplication().keyWindow()) {
        // The frames read below are only right after layout.
        w->layoutIfNeeded();
        eachView(*w, [&](UIView& v, bool visible) {
            auto* hosted = dynamic_cast<UIHostedWidget*>(&v);
            if (!hosted || !visible) return;
            GtkWidget* widget = hosted->hostedWidget();
            if (!widget) return;
            CGRect frame = v.frameInWindow(), part = hosted->hostedWidgetRect();
            // `part` is relative to the view: a view at (20, 100) with a part at (0, 10) puts its
            // widget at (20, 110).
            CGRect f{{frame.minX() + part.minX(), frame.minY() + part.minY()}, part.size};
            GtkWidget* parent = gtk_widget_get_parent(widget);
            if (parent != fixed_) {
                if (parent) return;  // someone else's widget
                gtk_fixed_put(GTK_FIXED(fixed_), widget, f.minX(), f.minY());
            } else {
                gtk_fixed_move(GTK_FIXED(fixed_), widget, f.minX(), f.minY());
            }
            // Never below one pixel: a width of 0.3 rounds to 0 and is raised to 1.
            gtk_widget_set_size_request(widget, std::max(1, int(f.width() + 0.5)), std::max(1, int(f.height() + 0.5)));
            shown.push_back(widget);
        });
    }
    // Collected first and removed afterwards, because removing a child while walking the siblings
    // would break the walk. Without a key window `shown` is empty and every widget is taken out.
    // The views still own theirs and can be placed again.
    std::vector<GtkWidget*> gone;
    for (GtkWidget* c = gtk_widget_get_first_child(fixed_); c; c = gtk_widget_get_next_sibling(c))
        if (std::find(shown.begin(), shown.end(), c) == shown.end()) gone.push_back(c);
    for (GtkWidget* c : gone) gtk_fixed_remove(GTK_FIXED(fixed_), c);
}

bool GtkWindowHost::surfaceToPoints(double sx, double sy, double& x, double& y) const {
    if (!window_) return false;
    double nx = 0, ny = 0;
    // Surface coordinates also cover the shadow and border around the window's content. With a
    // transform of (14, 12), the surface point (40, 60) is (26, 48) in the window, which is then
    // translated to the canvas.
    gtk_native_get_surface_transform(GTK_NATIVE(window_), &nx, &ny);
    return gtk_widget_translate_coordinates(GTK_WIDGET(window_), canvas_, sx - nx, sy - ny, &x, &y);
}

void GtkWindowHost::draw(GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
    (void)data;
    // Black lies under everything and is all there is to see while no window is key.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    UIWindow* w = UIApplication::sharedApplication().keyWindow();
    if (!w) return;
    w->layoutIfNeeded();
    // Raised only around this rendering, so hosted views can tell the frame on screen from a
    // rendering made elsewhere.
    UIHostedWidget::setDrawingOnScreen(true);
    cairo_save(cr);
    w->renderContentInContext(cr);
    cairo_restore(cr);
    UIHostedWidget::setDrawingOnScreen(false);
}

gboolean GtkWindowHost::tick(GtkWidget*, GdkFrameClock*, gpointer data) {
    auto* self = static_cast<GtkWindowHost*>(data);
    CGRect b = UIScreen::mainScreen().bounds();
    if (gtk_widget_get_width(self->canvas_) != int(b.width() + 0.5) ||
        gtk_widget_get_height(self->canvas_) != int(b.height() + 0.5)) {
        int rw = 0, rh = 0;
        // The allocated size lags behind the requested one until GTK has laid the window out. Only
        // a request that differs from the screen calls for a resize; otherwise each tick in
        // between would ask again.
        gtk_widget_get_size_request(self->canvas_, &rw, &rh);
        if (rw != int(b.width() + 0.5) || rh != int(b.height() + 0.5)) self->resizeToScreen();
    }
    UIWindow* w = UIApplication::sharedApplication().keyWindow();
    bool animating = w && w->hasRunningAnimations();
    if (self->redraw_ || (w && w->needsDisplayInWindow()) || animating) {
        // Cleared before the work below, so a redraw asked for during it survives to the check at
        // the end and gets a frame of its own.
        self->redraw_ = false;
        // Lays the window out first: what that moves is in this frame.
        if (w) w->prepareToDraw();
        self->placeHostedWidgets();
        // Taken after layout and placement, whose own marks are covered by this frame.
        if (w) w->takeNeedsDisplay();
        gtk_widget_queue_draw(self->canvas_);
    }
    // idleTimerDisabled is looked at here, so a change to it takes hold at the next tick.
    self->updateIdleInhibit();
    // Nothing changing: the frame clock rests until the next change.
    if (animating || self->redraw_ || (w && w->needsDisplayInWindow())) return G_SOURCE_CONTINUE;
    // The return value removes the callback; with the id cleared, startFrames() can add a new one.
    self->tick_ = 0;
    return G_SOURCE_REMOVE;
}

bool GtkWindowHost::handlePointer(GdkEvent* event) {
    GdkEventType type = gdk_event_get_event_type(event);
    double sx = 0, sy = 0, x = 0, y = 0;
    // Scrolling falls back to the last known position, while other events without one are left to
    // GTK.
    CGPoint p = pointer_;
    // Wheel events may come without a position: they happen where the pointer is.
    if (gdk_event_get_position(event, &sx, &sy) && surfaceToPoints(sx, sy, x, y)) p = pointer_ = {x, y};
    else if (type != GDK_SCROLL) return false;
    // Decided before the touch is delivered, because handling it may change what lies under the
    // pointer.
    bool overWidget = false;
    if (UIWindow* w = UIApplication::sharedApplication().keyWindow()) overWidget = hostedAncestor(w->hitTest(p, nullptr));
    switch (type) {
    case GDK_BUTTON_PRESS: {
        // The primary button acts as a finger and the secondary one as a long press. Other buttons
        // return early, without a redraw, and pass on to the widgets.
        guint button = gdk_button_event_get_button(event);
        if (button == GDK_BUTTON_PRIMARY) touches_.down(p);
        else if (button == GDK_BUTTON_SECONDARY) touches_.longPressDown(p);
        else return false;
        break;
    }
    case GDK_BUTTON_RELEASE: {
        guint button = gdk_button_event_get_button(event);
        if (button == GDK_BUTTON_PRIMARY) touches_.up();
        else if (button == GDK_BUTTON_SECONDARY) touches_.longPressUp();
        else return false;
        break;
    }
    case GDK_MOTION_NOTIFY:
        // Moving without a touch down is no touch, so it passes on and hosted widgets still see
        // the pointer hover.
        if (!touches_.isDown()) return false;
        touches_.move(p);
        break;
    case GDK_TOUCH_BEGIN: touches_.down(p); break;
    case GDK_TOUCH_UPDATE: touches_.move(p); break;
    case GDK_TOUCH_END: touches_.up(); break;
    case GDK_TOUCH_CANCEL: touches_.cancel(); break;
    case GDK_SCROLL: {
        double dx = 0, dy = 0;
        GdkScrollDirection dir = gdk_scroll_event_get_direction(event);
        // Smooth scrolling brings its own, possibly fractional steps, the other directions count
        // as one: a notch down moves 40 points, a smooth dy of 0.25 moves 10.
        if (dir == GDK_SCROLL_SMOOTH) gdk_scroll_event_get_deltas(event, &dx, &dy);
        else if (dir == GDK_SCROLL_UP) dy = -1;
        else if (dir == GDK_SCROLL_DOWN) dy = 1;
        else if (dir == GDK_SCROLL_LEFT) dx = -1;
        else if (dir == GDK_SCROLL_RIGHT) dx = 1;
        if (gdk_event_get_modifier_state(event) & GDK_CONTROL_MASK) {
            // The factors are each other's inverse, so a step up and a step down cancel out. Only
            // the sign of dy counts, and purely sideways scrolling does not zoom.
            if (dy != 0) touches_.pinch(p, dy < 0 ? 1.1 : 1 / 1.1);
        } else {
            touches_.wheel(p, dx * kWheelStep, dy * kWheelStep);
        }
        break;
    }
    default: return false;
    }
    setNeedsRedraw();
    // Over a web view the widget gets the event too.
    return !overWidget;
}

gboolean GtkWindowHost::onEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    return static_cast<GtkWindowHost*>(data)->handlePointer(event);
}

gboolean GtkWindowHost::onKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
    auto* self = static_cast<GtkWindowHost*>(data);
    self->setNeedsRedraw();
    // Both letters are tested because Shift and Caps Lock change the key value. The key is
    // consumed even when rotate() returns false.
    if ((state & GDK_CONTROL_MASK) && (keyval == GDK_KEY_r || keyval == GDK_KEY_R)) {
        if (UIHost::rotate()) self->resizeToScreen();
        return TRUE;
    }
    // Only editing keys are translated here; a printable character reaches the dispatcher through
    // onCommit().
    if (keyval == GDK_KEY_BackSpace) {
        UIEventDispatcher::deleteBackward();
        return TRUE;
    }
    if (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter) {
        UIEventDispatcher::insertText("\n");
        return TRUE;
    }
    return FALSE;
}

void GtkWindowHost::onCommit(GtkIMContext*, const char* text, gpointer data) {
    if (!text || !*text) return;
    UIEventDispatcher::insertText(text);
    static_cast<GtkWindowHost*>(data)->setNeedsRedraw();
}

gboolean GtkWindowHost::onCloseRequest(GtkWindow*, gpointer data) {
    auto* self = static_cast<GtkWindowHost*>(data);
    UIApplication& app = UIApplication::sharedApplication();
    // The delegate hears of the end while the window and its views are still up.
    if (app.delegate()) app.delegate()->applicationWillTerminate(app);
    self->close();
    // TRUE keeps GTK's default handler from destroying the window, which close() has already done.
    return TRUE;
}

void GtkWindowHost::onActive(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkWindowHost*>(data);
    self->focused_ = gtk_window_is_active(self->window_);
    // The input method must know when the window has the keyboard, so its context follows the
    // window's focus.
    if (self->im_) {
        if (self->focused_) gtk_im_context_focus_in(self->im_);
        else gtk_im_context_focus_out(self->im_);
    }
    self->updateState();
}

void GtkWindowHost::onSurfaceState(GObject* surface, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkWindowHost*>(data);
    GdkToplevelState state = gdk_toplevel_get_state(GDK_TOPLEVEL(surface));
    bool minimized = state & GDK_TOPLEVEL_STATE_MINIMIZED;
    // The surface's state also changes for other reasons, such as focus or tiling; only a flip of
    // the minimised bit matters here.
    if (minimized == self->minimized_) return;
    self->minimized_ = minimized;
    self->updateState();
}

void GtkWindowHost::updateState() {
    // Minimised outranks focused: a minimised window that still counts as active gives Background.
    // One that is merely unfocused gives Inactive.
    UIApplicationState want = minimized_ ? UIApplicationState::Background
                              : focused_ ? UIApplicationState::Active
                                         : UIApplicationState::Inactive;
    UIApplication& app = UIApplication::sharedApplication();
    if (app.applicationState() != want) app.setApplicationState(want);
    updateIdleInhibit();
    setNeedsRedraw();
}

void GtkWindowHost::updateIdleInhibit() {
    UIApplication& app = UIApplication::sharedApplication();
    // An unfocused window may still keep the screen awake; a minimised one may not.
    bool want = app.idleTimerDisabled && app.applicationState() != UIApplicationState::Background;
    // Without a session bus the launch said that this is off.
    static bool unavailable = !SessionBus::available();
    if (want && !inhibit_ && !unavailable) {
        // The program's own application on the bus, when it registered one.
        if (!app_ && GTK_IS_APPLICATION(g_application_get_default()))
            app_ = GTK_APPLICATION(g_object_ref(g_application_get_default()));
        if (!app_) {
            // Non-unique, so it does not claim the name and cannot end up as the remote end of
            // another running program.
            app_ = gtk_application_new("org.lumivo.Lumivo", G_APPLICATION_NON_UNIQUE);
            GError* error = nullptr;
            if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
                Log::warning("GtkWindowHost", "cannot keep the screen awake: %s", error ? error->message : "?");
                if (error) g_error_free(error);
                // Remembered for the whole process: tick() comes here again and again, and each
                // call would otherwise retry and log the failure.
                unavailable = true;
                return;
            }
        }
        // A result of 0 means refusal. Any other value is needed to undo the request, and while it
        // is held no second request is made.
        inhibit_ = gtk_application_inhibit(app_, window_, GTK_APPLICATION_INHIBIT_IDLE, "Lumivo is playing");
        if (!inhibit_) {
            Log::warning("GtkWindowHost", "the desktop does not let the screen stay awake");
            unavailable = true;
        }
    } else if (!want && inhibit_) {
        gtk_application_uninhibit(app_, inhibit_);
        inhibit_ = 0;
    }
}

void GtkWindowHost::onThemeChanged(GObject*, GParamSpec*, gpointer data) {
    static_cast<GtkWindowHost*>(data)->updateStyle();
}

void GtkWindowHost::updateStyle() {
    gboolean preferDark = FALSE;
    gchar* theme = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name",
                 &theme, nullptr);
    // Dark if any one of three says so: the preference, a theme name such as "Adwaita-dark", or a
    // GTK_THEME such as "Adwaita:dark". The theme name and the variable may be null, so each is
    // tested before the search.
    const char* env = std::getenv("GTK_THEME");
    bool dark = preferDark || (theme && (std::strstr(theme, "-dark") || std::strstr(theme, "-Dark"))) ||
                (env && std::strstr(env, ":dark"));
    // g_object_get() hands out a copy of the string, which must be freed here, after its last use.
    g_free(theme);
    UIWindow::setDefaultUserInterfaceStyle(dark ? UIUserInterfaceStyle::Dark : UIUserInterfaceStyle::Light);
    setNeedsRedraw();
}

} // namespace lv
