#pragma once
// User defaults: persistent settings under string keys, with a registration
// domain of fallback values.
//
// - Reads look at the persisted values first, then at the registration
//   domain; an absent key reads as NO, 0, an empty string or null.
// - The registration domain lives in memory only and is never written.
// - Writes change memory at once; synchronize() writes every persisted value
//   to one XML property-list file atomically (temporary file, fsync, rename),
//   readable by the user only.
//   Values that were set and not synchronized are lost when the process ends.
// - A file that cannot be read or parsed is moved aside (".corrupt-<time>"),
//   with a warning in the log, and the defaults start empty; when it cannot be
//   moved, nothing is ever written over it.
//
// Threads: every method may be called from any thread. Lock order: the file
// lock (held while writing) before the value lock.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace lv {

class UserDefaults {
public:
    // The application's defaults: "<identifier>.plist" in
    // Sandbox::preferencesPath(), read on first use.
    static UserDefaults& standard();
    // For tests: empties the standard defaults (registration domain included)
    // without writing them, so that the next use reads the file of the
    // sandbox in force then (after Sandbox::setRoot). References to
    // standard() stay valid.
    static void resetStandard();

    // Defaults persisted in `path`, read on first use.
    explicit UserDefaults(std::string path);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Merges `defaults` into the registration domain.
    void registerDefaults(const Dictionary& defaults);

    Value objectForKey(std::string_view key) const;
    // The persisted value only, ignoring the registration domain: null when
    // nothing was ever stored (or it was removed).
    Value storedObjectForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    // A string as it is, a number in decimal; otherwise empty.
    std::string stringForKey(std::string_view key) const;
    Array arrayForKey(std::string_view key) const;
    Dictionary dictionaryForKey(std::string_view key) const;
    Data dataForKey(std::string_view key) const;

    // setObject:forKey: — a null value removes the key.
    void setObject(Value value, std::string_view key);
    void setBool(bool value, std::string_view key) { setObject(Value(value), key); }
    void setInteger(std::int64_t value, std::string_view key) { setObject(Value(value), key); }
    void setDouble(double value, std::string_view key) { setObject(Value(value), key); }
    void removeObjectForKey(std::string_view key);

    // Writes the persisted values when they changed. False when the write
    // failed (logged; the values stay in memory and are written next time).
    bool synchronize();

    // The persisted values merged over the registration domain.
    Dictionary dictionaryRepresentation() const;
    // The file, resolved on first use.
    std::string path() const;

private:
    UserDefaults();  // the standard defaults: path from the sandbox
    void loadLocked() const;
    Value lookupLocked(std::string_view key) const;

    mutable std::mutex fileMutex_;  // serializes writes of the file
    mutable std::mutex mutex_;      // guards everything below
    const bool followsSandbox_;
    mutable std::string path_;
    mutable bool loaded_ = false;
    mutable bool readOnly_ = false;  // the file could not be moved aside
    mutable Dictionary values_;
    Dictionary registered_;
    bool dirty_ = false;
};

} // namespace lv
