/*
 * Layers persisted settings over in-memory fallbacks and reads the persisted ones from a property
 * list the first time they are needed. The typed getters go through objectForKey, which copies a
 * Value out under the value lock, and they convert that copy with no lock held. Setters change
 * values_ and raise dirty_; synchronize turns that flag into a file write made outside the value
 * lock, so readers need not wait for the disk. Methods ending in Locked expect the caller to hold
 * mutex_, which is not recursive.
 */
#include "platform/foundation/UserDefaults.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"

namespace lv {
namespace {

constexpr const char* kTag = "UserDefaults";

// lstat looks at the link itself, so a dangling symbolic link counts as present: asidePath does
// not reuse its name, and loadLocked tries to read it.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// "<path>.corrupt-20240501T123000Z", with a counter when that is taken.
std::string asidePath(const std::string& path) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    std::string base = path + ".corrupt-" + stamp;
    std::string candidate = base;
    // rename would silently replace an existing file, so a free name is sought first. The stamp
    // counts whole seconds; a second file in the same second ends in "Z-1", the next in "Z-2".
    for (int n = 1; exists(candidate); ++n) candidate = base + "-" + std::to_string(n);
    return candidate;
}

// isNumber covers booleans too, so a stored true reads as "1". Dates, data and containers give an
// empty string, not their description.
std::string numberText(const Value& v) {
    if (v.isString()) return v.asString();
    if (v.isNumber()) return v.description();
    return {};
}

} // namespace

UserDefaults& UserDefaults::standard() {
    // Never destroyed: threads may read settings while the process exits.
    static UserDefaults* defaults = new UserDefaults();
    return *defaults;
}

void UserDefaults::resetStandard() {
    UserDefaults& d = standard();
    // Same lock order as synchronize, so a reset waits for a running write to end.
    std::lock_guard<std::mutex> fileLock(d.fileMutex_);
    std::lock_guard<std::mutex> lock(d.mutex_);
    d.path_.clear();
    d.loaded_ = false;
    d.readOnly_ = false;
    d.values_.clear();
    d.registered_.clear();
    d.dirty_ = false;
}

UserDefaults::UserDefaults() : followsSandbox_(true) {}

UserDefaults::UserDefaults(std::string path) : followsSandbox_(false), path_(std::move(path)) {}

UserDefaults::~UserDefaults() = default;

void UserDefaults::loadLocked() const {
    if (loaded_) return;
    // Set before the file is touched, so a missing or unreadable file also counts as the one load.
    // Loading again would replace values_ and drop changes not yet saved.
    loaded_ = true;
    if (followsSandbox_ && path_.empty())
        path_ = Sandbox::preferencesPath() + "/" + Bundle::mainBundle().bundleIdentifier() + ".plist";
    // No file means empty settings; readOnly_ stays false, so synchronize may create it.
    if (!exists(path_)) return;
    std::string error;
    auto root = PropertyList::readFile(path_, &error);
    if (root && root->isDictionary()) {
        values_ = root->asDictionary();
        return;
    }
    if (root) error = "the top level is not a dictionary";
    std::string aside = asidePath(path_);
    // Moving the file away frees path_ for the next save and keeps the unreadable content.
    if (::rename(path_.c_str(), aside.c_str()) == 0) {
        Log::warning(kTag, "cannot read %s (%s); moved it to %s and started with empty settings", path_.c_str(),
                     error.c_str(), aside.c_str());
    } else {
        readOnly_ = true;
        Log::error(kTag, "cannot read %s (%s) nor move it aside (%s); settings will not be saved", path_.c_str(),
                   error.c_str(), std::strerror(errno));
    }
}

// Presence decides, not content: a stored 0 wins over a registered 5. The result is a copy because
// the found pointers are only good while the lock is held.
Value UserDefaults::lookupLocked(std::string_view key) const {
    loadLocked();
    if (const Value* v = values_.find(key)) return *v;
    if (const Value* v = registered_.find(key)) return *v;
    return Value();
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, value] : defaults) registered_.set(key, value);
}

Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lookupLocked(key);
}

Value UserDefaults::storedObjectForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    const Value* v = values_.find(key);
    return v ? *v : Value();
}

bool UserDefaults::boolForKey(std::string_view key) const { return objectForKey(key).asBool(); }
std::int64_t UserDefaults::integerForKey(std::string_view key) const { return objectForKey(key).asInteger(); }
double UserDefaults::doubleForKey(std::string_view key) const { return objectForKey(key).asDouble(); }
std::string UserDefaults::stringForKey(std::string_view key) const { return numberText(objectForKey(key)); }
// asArray refers into the temporary Value, so returning by value copies the elements before that
// temporary dies; the dictionary and data getters rely on the same.
Array UserDefaults::arrayForKey(std::string_view key) const { return objectForKey(key).asArray(); }
Dictionary UserDefaults::dictionaryForKey(std::string_view key) const { return objectForKey(key).asDictionary(); }
Data UserDefaults::dataForKey(std::string_view key) const { return objectForKey(key).asData(); }

void UserDefaults::setObject(Value value, std::string_view key) {
    // Handled before locking, because removeObjectForKey takes mutex_ itself and would deadlock.
    if (value.isNull()) {
        removeObjectForKey(key);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Must come before the change: the first load assigns values_ as a whole and would wipe a
    // value set earlier.
    loadLocked();
    values_.set(std::string(key), std::move(value));
    dirty_ = true;
}

void UserDefaults::removeObjectForKey(std::string_view key) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    // Removing a key that was not stored causes no write. A registered value under the same key
    // becomes visible again.
    if (values_.remove(key)) dirty_ = true;
}

bool UserDefaults::synchronize() {
    // Held through the whole write, so that an older snapshot cannot land on top of a newer one.
    std::lock_guard<std::mutex> fileLock(fileMutex_);
    Dictionary snapshot;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loadLocked();
        // Tested before readOnly_, so with nothing to save the call succeeds even when the file
        // may not be written.
        if (!dirty_) return true;
        if (readOnly_) return false;
        snapshot = values_;
        path = path_;
        // Cleared together with taking the snapshot. A value set during the write raises the flag
        // again and goes out next time; clearing it after the write would lose that.
        dirty_ = false;
    }
    std::string error;
    auto slash = path.rfind('/');
    // "/a/b/x.plist" needs "/a/b"; a bare "x.plist" or "/x.plist" has no directory to create.
    if (slash != std::string::npos && slash > 0) Sandbox::ensureDirectory(path.substr(0, slash));
    // Private to the user: settings may hold credentials.
    if (PropertyList::writeFile(path, Value(std::move(snapshot)), &error, 0600)) return true;
    Log::error(kTag, "cannot save settings: %s", error.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    dirty_ = true;
    return false;
}

Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    // Registered values go in first so that the stored ones replace them.
    Dictionary out = registered_;
    for (const auto& [key, value] : values_) out.set(key, value);
    return out;
}

std::string UserDefaults::path() const {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    return path_;
}

} // namespace lv
