/*
 * Runs a daemon as a child process and learns its address from the first line it prints. The
 * constructor goes in a fixed order: folder, configuration, daemon, address, environment variable.
 * A step that fails ends it early and leaves address_ empty, which is what running() reports. The
 * environment is shared by the whole process, so objects for the same variable must be destroyed
 * in the reverse order of their creation.
 */
#pragma once
// A D-Bus message bus of the test's own: dbus-daemon with a permissive
// configuration in a temporary folder, started by the test and ended by its
// PID. While it runs, the environment variable given (DBUS_SESSION_BUS_ADDRESS
// or DBUS_SYSTEM_BUS_ADDRESS) names it, for the process and the tools it starts.
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace bustest {

class PrivateBus {
public:
    explicit PrivateBus(const char* variable) : variable_(variable) {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/lumivo-bus-XXXXXX";
        // g_mkdtemp fills in the X's in place, so tmpl holds the real path afterwards; an empty
        // dir_ marks the failure.
        dir_ = g_mkdtemp(tmpl.data()) ? tmpl : std::string();
        if (dir_.empty()) return;
        // The stream is a temporary, flushed and closed at the end of this statement, so the
        // configuration is complete before the daemon starts.
        std::ofstream(dir_ + "/bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
            << dir_
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // With --nofork the daemon stays in the spawned process, so pid_ is the process the
        // destructor has to signal and wait for.
        std::vector<std::string> argv = {"dbus-daemon", "--config-file=" + dir_ + "/bus.conf", "--nofork",
                                         "--print-address"};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Our copy of the write end has to go before the loop below: while it is open, a daemon
        // that dies without printing would leave read waiting instead of meeting the end of the
        // file.
        close(fds[1]);
        char c;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
        close(fds[0]);
        if (address_.empty()) return;
        const char* old = std::getenv(variable_);
        if (old) oldAddress_ = old;
        hadAddress_ = old != nullptr;
        setenv(variable_, address_.c_str(), 1);
    }
    ~PrivateBus() {
        if (hadAddress_) setenv(variable_, oldAddress_.c_str(), 1);
        else unsetenv(variable_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waiting reaps the child and makes sure the daemon has ended before its folder is
            // removed.
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const { return !address_.empty(); }
    const std::string& address() const { return address_; }
    const std::string& folder() const { return dir_; }

private:
    const char* variable_;
    std::string dir_, address_, oldAddress_;
    bool hadAddress_ = false;
    pid_t pid_ = -1;
};

} // namespace bustest
