#pragma once
// Where the WiFi transfer server's password lives. A headless Linux machine
// has no credential store that always works, so it is a file of its own,
// readable by the user only, in the sandbox's Library (never in the
// user-defaults file); an empty or missing file means no password. The
// password is never logged. Thread-safe.
#include <string>

namespace lv {
class UserDefaults;
}

class WSPasswordStore {
public:
    static std::string path();
    // The configured password; empty when none.
    static std::string password();
    // Stores `password` (an empty one removes the file). False when the write failed.
    static bool setPassword(const std::string& password);
    // A "Password" default (set from outside the application), an empty one
    // included, replaces the stored password and is removed from the defaults.
    static void takePasswordFromDefaults(lv::UserDefaults& defaults);
};
