#pragma once
// Where the WiFi transfer server's password lives: in the desktop's keyring
// (the Secret Service on the session bus), one entry per application folder.
// Only where no Secret Service answers (a console without a session bus, a
// desktop without a keyring) is it a file of its own instead, readable by
// the user only, in the sandbox's Library (never in the user-defaults file);
// a password found in that file once a keyring answers moves into the
// keyring. An empty password means none. The password is never logged.
//
// Threads: any; the keyring is asked on the caller's thread (it may wait
// for the user to unlock it). The answer is kept until the next server
// start (forget), so requests do not ask the keyring each time.
#include <string>

namespace lv {
class UserDefaults;
}

class WSPasswordStore {
public:
    enum class Place { Keyring, File };

    // The file used where no keyring answers.
    static std::string path();
    // The configured password; empty when none.
    static std::string password();
    // Stores `password` (an empty one removes it). False when it could not
    // be stored (the keyring refused, or the file could not be written).
    static bool setPassword(const std::string& password);
    // Where the password is kept now: the keyring when a Secret Service answers.
    static Place place();
    // A "Password" default (set from outside the application), an empty one
    // included, replaces the stored password and is removed from the
    // defaults once stored.
    static void takePasswordFromDefaults(lv::UserDefaults& defaults);
    // Drops the kept answer: the next password() asks the store again.
    static void forget();
};
