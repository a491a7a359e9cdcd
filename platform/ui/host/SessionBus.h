#pragma once
// The desktop's session bus (D-Bus), looked up once at launch the way GLib
// finds it: DBUS_SESSION_BUS_ADDRESS, the user's bus socket, else an X11
// autolaunch. Notifications, keeping the screen awake and GTK's
// accessibility need it. Without one (a plain console, a build machine)
// they are off, which the log says once; GTK's accessibility is then kept
// from looking for the bus itself, as it would warn on the console.
namespace lv {

class SessionBus {
public:
    // Main thread, before any other thread starts: it may set GTK_A11Y
    // (unless the environment sets it), which GTK reads at its first widget.
    static void checkAtLaunch();
    // False once checkAtLaunch found no bus; true otherwise (found, or not looked for).
    static bool available();
};

} // namespace lv
