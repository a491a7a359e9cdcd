/*
 * Lets one process per data root act as the primary instance and hands it the command lines of
 * later starts. start() registers a GApplication on the session bus and settles the role, on which
 * the other calls depend: a remote instance uses forward(), and the primary receives those
 * arguments in OnCommandLine and passes them to the handler. One State object holds the
 * application, role and handler.
 */
#include "platform/ui/host/AppInstance.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <functional>

#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/host/SessionBus.h"

namespace lv {

namespace {

constexpr const char* kBaseId = "org.lumivo.Lumivo";

struct State {
    GApplication* app = nullptr;
    AppInstance::Role role = AppInstance::Role::Alone;
    AppInstance::Handler handler;
};

State& state() {
    static State s;
    return s;
}

int OnCommandLine(GApplication*, GApplicationCommandLine* line, gpointer) {
    gchar** argv = g_application_command_line_get_arguments(line, nullptr);
    std::vector<std::string> args;
    // Skips the program name, so the handler gets only the arguments. Its result becomes the exit
    // status of the start that sent them.
    for (gchar** a = argv && argv[0] ? argv + 1 : argv; a && *a; ++a) args.emplace_back(*a);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(line);
    int status = 0;
    if (state().handler) status = state().handler(args, cwd ? cwd : "");
    return status;
}

} // namespace

std::string AppInstance::ApplicationId(const std::string& root, const std::string& defaultRoot) {
    if (root == defaultRoot) return kBaseId;
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, root.c_str(), -1);
    // Another root gets its own id from the first 16 hex digits of its hash. The "h" is needed
    // because a part of a bus name may not begin with a digit.
    std::string id = std::string(kBaseId) + ".h" + std::string(digest).substr(0, 16);
    g_free(digest);
    return id;
}

AppInstance::Role AppInstance::start(bool withGtk) {
    State& s = state();
    // A repeated call keeps the first registration. After a failure app is null, so a later call
    // tries again.
    if (s.app) return s.role;
    if (!SessionBus::available()) return s.role = Role::Alone;
    std::string id = ApplicationId(Sandbox::root(), std::string(g_get_user_data_dir()) + "/lumivo");
    GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
    s.app = withGtk ? G_APPLICATION(gtk_application_new(id.c_str(), flags)) : g_application_new(id.c_str(), flags);
    g_signal_connect(s.app, "command-line", G_CALLBACK(OnCommandLine), nullptr);
    GError* error = nullptr;
    if (!g_application_register(s.app, nullptr, &error)) {
        Log::warning("AppInstance", "a second start cannot reach this one: %s", error ? error->message : "?");
        if (error) g_error_free(error);
        g_object_unref(s.app);
        s.app = nullptr;
        return s.role = Role::Alone;
    }
    s.role = g_application_get_is_remote(s.app) ? Role::Remote : Role::Primary;
    if (s.role == Role::Primary) g_application_set_default(s.app);
    return s.role;
}

int AppInstance::forward(const std::vector<std::string>& argv) {
    State& s = state();
    if (!s.app || s.role != Role::Remote) return 1;
    // These pointers borrow from argv, which must stay unchanged until the run returns. It must
    // include the program name, since the receiver drops the first entry.
    std::vector<char*> raw;
    for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    return g_application_run(s.app, static_cast<int>(argv.size()), raw.data());
}

void AppInstance::setHandler(Handler handler) { state().handler = std::move(handler); }

AppInstance::Role AppInstance::role() { return state().role; }

GApplication* AppInstance::application() { return state().app; }

void AppInstance::stop() {
    State& s = state();
    if (!s.app) return;
    // The default application holds no reference of its own, so it is cleared before the object is
    // released. The handler stays set for a later start.
    if (g_application_get_default() == s.app) g_application_set_default(nullptr);
    g_object_unref(s.app);
    s.app = nullptr;
    s.role = Role::Alone;
}

} // namespace lv
