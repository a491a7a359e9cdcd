#pragma once
// A session bus of the test's own: dbus-daemon with a session configuration
// in a temporary folder, started by the test and ended by its PID. While it
// runs DBUS_SESSION_BUS_ADDRESS names it, for the process and the tools it
// starts (playerctl, gdbus); the MPRIS player is reset to use it.
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/media/MprisPlayer.h"

extern char** environ;

namespace bustest {

class PrivateSessionBus {
public:
    PrivateSessionBus() {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/lumivo-mpris-XXXXXX";
        dir_ = g_mkdtemp(tmpl.data()) ? tmpl : std::string();
        if (dir_.empty()) return;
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
        std::vector<std::string> argv = {"dbus-daemon", "--config-file=" + dir_ + "/bus.conf", "--nofork",
                                         "--print-address"};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        char c;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
        close(fds[0]);
        if (address_.empty()) return;
        const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (old) oldAddress_ = old;
        hadAddress_ = old != nullptr;
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        lv::MprisPlayer::shared().reset();
    }
    ~PrivateSessionBus() {
        lv::MprisPlayer::shared().reset();
        if (hadAddress_) setenv("DBUS_SESSION_BUS_ADDRESS", oldAddress_.c_str(), 1);
        else unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool running() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    std::string dir_, address_, oldAddress_;
    bool hadAddress_ = false;
    pid_t pid_ = -1;
};

// Runs a shell command and returns what it printed (stdout), without the
// trailing newline; `status` gets its exit status.
inline std::string Run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 512> buf{};
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// playerctl on the lumivo player (any instance), its errors dropped.
inline std::string Playerctl(const std::string& args, int* status = nullptr) {
    return Run("playerctl --player=lumivo " + args + " 2>/dev/null", status);
}

} // namespace bustest
