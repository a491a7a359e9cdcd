#pragma once
// Paths that WiFi transfer requests name are relative to a root folder (the
// documents folder, or the shared container behind "Sharing"): joined to
// it with "." and ".." resolved on the joined text, they must be the root or
// lie inside it. The check is on the text, not on link targets, so paths
// through the "Sharing" link stay valid. Thread-safe.
#include <optional>
#include <string>

class WSClientPath {
public:
    // The absolute path, or nullopt when the path leaves the root (or holds a NUL).
    static std::optional<std::string> resolve(const std::string& root, const std::string& relative);
};
