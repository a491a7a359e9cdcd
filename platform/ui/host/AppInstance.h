#pragma once
// One running program per sandbox: the first start owns the application's
// name on the session bus (a GApplication, a GtkApplication when GTK is in
// use so that the window host shares it); a later start finds it there,
// hands its command line over and ends with the status the running one
// answers. The name is "org.lumivo.Lumivo" for the default sandbox and gets
// a suffix of the sandbox root's digest otherwise, so programs on other
// sandboxes (tests) never meet.
//
// Without a session bus every start runs alone. A command line handed over
// reaches the handler on the main loop (GLib's main context, which the
// hosts run), with the other start's working folder.
//
// Main thread only.
#include <functional>
#include <string>
#include <vector>

#include <gio/gio.h>

namespace lv {

class AppInstance {
public:
    enum class Role { Primary, Remote, Alone };
    using Handler = std::function<int(const std::vector<std::string>& arguments, const std::string& workingFolder)>;

    // The bus name for the sandbox `root` (the default sandbox `defaultRoot`).
    static std::string ApplicationId(const std::string& root, const std::string& defaultRoot);

    // Registers on the session bus under ApplicationId of the current
    // sandbox (`withGtk`: as a GtkApplication; GTK must be initialised).
    static Role start(bool withGtk);
    // Remote: hands `argv` (the program name first) to the running program
    // and returns the status it answered; the call waits for the answer.
    static int forward(const std::vector<std::string>& argv);
    // Primary: what a later start's arguments (without the program name) are
    // given to; its result is that start's exit status.
    static void setHandler(Handler handler);
    static Role role();
    // The registered application (null when alone).
    static GApplication* application();
    // Leaves the bus name.
    static void stop();
};

} // namespace lv
