#include "files/WSPasswordStore.h"

#include <unistd.h>

#include <cerrno>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/SettingsKeys.h"

std::string WSPasswordStore::path() { return lv::Sandbox::libraryPath() + "/WiFiTransfer.password"; }

std::string WSPasswordStore::password() {
    auto text = lv::AtomicFile::read(path(), 4096, nullptr);
    return text ? *text : std::string();
}

bool WSPasswordStore::setPassword(const std::string& password) {
    if (password.empty()) return ::unlink(path().c_str()) == 0 || errno == ENOENT;
    std::string error;
    if (!lv::AtomicFile::write(path(), password, &error, 0600)) {
        lv::Log::error("WiFiTransfer", "cannot store the password: %s", error.c_str());
        return false;
    }
    return true;
}

void WSPasswordStore::takePasswordFromDefaults(lv::UserDefaults& defaults) {
    lv::Value stored = defaults.storedObjectForKey(lv::SettingsKey::Password);
    if (stored.isNull()) return;
    if (!setPassword(defaults.stringForKey(lv::SettingsKey::Password))) return;
    defaults.removeObjectForKey(lv::SettingsKey::Password);
    defaults.synchronize();
}
