#include "files/WSPasswordStore.h"

#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/SettingsKeys.h"

namespace {

constexpr const char* kTag = "WiFiTransfer";

// One entry per application folder, so that two folders keep two passwords.
const SecretSchema* passwordSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.lumivo.Lumivo.WiFiTransfer";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

std::string folder() { return lv::Sandbox::root(); }

// Errors of the Secret Service itself (it answered, and refused); any
// other error means no service answered on the session bus.
bool answered(const GError* error) {
    return error->domain == SECRET_ERROR || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

enum class Outcome { Done, Refused, NoService };

Outcome result(GError* error, const char* what) {
    if (!error) return Outcome::Done;
    const bool refused = answered(error);
    if (refused) lv::Log::error(kTag, "the keyring did not %s the password: %s", what, error->message);
    g_error_free(error);
    return refused ? Outcome::Refused : Outcome::NoService;
}

// The keyring's entry ("" when it has none); nullopt when no service answered.
std::optional<std::string> keyringLookup() {
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(passwordSchema(), nullptr, &error, "folder", folder().c_str(), nullptr);
    std::string value = found ? found : "";
    if (found) secret_password_free(found);
    if (result(error, "give") == Outcome::NoService) return std::nullopt;
    return value;
}

Outcome keyringStore(const std::string& password) {
    GError* error = nullptr;
    if (password.empty()) {
        secret_password_clear_sync(passwordSchema(), nullptr, &error, "folder", folder().c_str(), nullptr);
        return result(error, "remove");
    }
    const std::string label = "Lumivo WiFi transfer (" + folder() + ")";
    secret_password_store_sync(passwordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr,
                               &error, "folder", folder().c_str(), nullptr);
    return result(error, "store");
}

bool removeFile() { return ::unlink(WSPasswordStore::path().c_str()) == 0 || errno == ENOENT; }

std::optional<std::string> readFile() { return lv::AtomicFile::read(WSPasswordStore::path(), 4096, nullptr); }

bool writeFile(const std::string& password) {
    if (password.empty()) return removeFile();
    std::string error;
    if (!lv::AtomicFile::write(WSPasswordStore::path(), password, &error, 0600)) {
        lv::Log::error(kTag, "cannot store the password: %s", error.c_str());
        return false;
    }
    return true;
}

// The kept answer and the store itself: one caller at a time.
std::mutex& storeMutex() {
    static std::mutex m;
    return m;
}
std::optional<std::string>& kept() {
    static std::optional<std::string> value;
    return value;
}

// With storeMutex held.
bool store(const std::string& password) {
    switch (keyringStore(password)) {
    case Outcome::Done:
        // Nothing of it stays in the clear.
        removeFile();
        return true;
    case Outcome::Refused:
        return false;
    case Outcome::NoService:
        break;
    }
    return writeFile(password);
}

} // namespace

std::string WSPasswordStore::path() { return lv::Sandbox::libraryPath() + "/WiFiTransfer.password"; }

std::string WSPasswordStore::password() {
    std::lock_guard<std::mutex> lock(storeMutex());
    if (kept()) return *kept();
    std::optional<std::string> value = keyringLookup();
    if (!value) {
        value = readFile().value_or("");
    } else if (value->empty()) {
        // A password kept in the file before a keyring answered moves into it.
        if (std::optional<std::string> old = readFile(); old && !old->empty()) {
            value = old;
            if (keyringStore(*old) == Outcome::Done) removeFile();
        }
    }
    kept() = value;
    return *value;
}

bool WSPasswordStore::setPassword(const std::string& password) {
    std::lock_guard<std::mutex> lock(storeMutex());
    const bool ok = store(password);
    if (ok)
        kept() = password;
    else
        kept().reset();
    return ok;
}

WSPasswordStore::Place WSPasswordStore::place() {
    std::lock_guard<std::mutex> lock(storeMutex());
    return keyringLookup() ? Place::Keyring : Place::File;
}

void WSPasswordStore::takePasswordFromDefaults(lv::UserDefaults& defaults) {
    lv::Value stored = defaults.storedObjectForKey(lv::SettingsKey::Password);
    if (stored.isNull()) return;
    // Left in the defaults until it is stored: a password is never lost
    // into "none".
    if (!setPassword(defaults.stringForKey(lv::SettingsKey::Password))) return;
    defaults.removeObjectForKey(lv::SettingsKey::Password);
    defaults.synchronize();
}

void WSPasswordStore::forget() {
    std::lock_guard<std::mutex> lock(storeMutex());
    kept().reset();
}
