#pragma once
// A session bus of the test's own (PrivateBus): while it runs
// DBUS_SESSION_BUS_ADDRESS names it, for the process and the tools it starts
// (playerctl, gdbus); the MPRIS player is reset to use it.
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
#include "tests/platform/PrivateBus.h"

extern char** environ;

namespace bustest {

class PrivateSessionBus : public PrivateBus {
public:
    PrivateSessionBus() : PrivateBus("DBUS_SESSION_BUS_ADDRESS") {
        if (running()) lv::MprisPlayer::shared().reset();
    }
    ~PrivateSessionBus() { lv::MprisPlayer::shared().reset(); }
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
