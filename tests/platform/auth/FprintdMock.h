/*
 * Starts a private bus, then a Python process that takes the fingerprint service's name on it, and
 * waits until the bus reports that name as owned. The process writes its log into the bus's
 * folder, and calls() reads the file afresh each time, so the log can be read only while the
 * object lives. A test has to check ready() first, since a failure at any of these steps shows
 * only there.
 */
#pragma once
// The fingerprint service for a test: a private bus given as the system bus
// (DBUS_SYSTEM_BUS_ADDRESS) and our fprintd stand-in (python3-dbus) on it,
// ended by its PID. `calls()` reads its log of method calls.
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/PrivateBus.h"

namespace authtest {

class FprintdMock {
public:
    // `parameters`: the stand-in's JSON parameters.
    explicit FprintdMock(const std::string& parameters = "{}") : bus_("DBUS_SYSTEM_BUS_ADDRESS") {
        if (!bus_.running()) return;
        log_ = bus_.folder() + "/fprintd.log";
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         LUMIVO_SOURCE_DIR "/tests/platform/auth/fprintd-stand-in.py", log_,
                                         parameters};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        // The child finds the private bus through environ, which bus_ changed when it was
        // constructed.
        if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
        ready_ = pid_ > 0 && waitForName();
    }
    ~FprintdMock() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    FprintdMock(const FprintdMock&) = delete;
    FprintdMock& operator=(const FprintdMock&) = delete;

    bool ready() const { return ready_; }
    // The names of the methods called so far, in order.
    std::vector<std::string> calls() const {
        // A log that cannot be opened gives an empty list, the same as a service that was never
        // called.
        std::ifstream in(log_);
        std::vector<std::string> out;
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && line != "ready") out.push_back(line);
        return out;
    }

private:
    // Polls the bus daemon itself, which answers whether or not the service is up. With 200 rounds
    // and a 50 ms pause after each miss, it gives up after about 10 seconds of pauses, plus the
    // time the calls take.
    bool waitForName() {
        GDBusConnection* c = g_dbus_connection_new_for_address_sync(
            bus_.address().c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!c) return false;
        bool owned = false;
        for (int i = 0; i < 200 && !owned; ++i) {
            GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner",
                                                      g_variant_new("(s)", "net.reactivated.Fprint"),
                                                      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
                                                      nullptr);
            // A failed call counts as "not owned yet" and is simply tried again.
            if (r) {
                gboolean has = FALSE;
                g_variant_get(r, "(b)", &has);
                g_variant_unref(r);
                owned = has;
            }
            if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
        return owned;
    }

    // Declared first, so it is built before the members that depend on it and destroyed after the
    // destructor's body: the service ends first, then the bus, and the folder with the log goes
    // last.
    bustest::PrivateBus bus_;
    std::string log_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

} // namespace authtest
