#pragma once
// Paths that WiFi transfer requests name are relative to a root folder (the
// documents folder, or the shared container behind "Sharing"): joined to
// it with "." and ".." resolved on the joined text, they must be the root or
// lie inside it. Then the real path is looked at, links followed: it must
// still lie inside the root's real folder, so that a link in the documents
// folder never lets a request read or change anything outside. The one link
// allowed to leave is "Sharing" at the top of the documents folder, whose
// paths may lie inside the application-group container. Names holding a
// NUL or another control character are refused. Thread-safe.
#include <optional>
#include <string>
#include <vector>

class WSClientPath {
public:
    // The joined absolute path (links not replaced, so paths through
    // "Sharing" keep their form), or nullopt when it leaves the root, its
    // real path leaves it, or it holds a control character.
    static std::optional<std::string> resolve(const std::string& root, const std::string& relative);
    // Only the check on the text: "." and ".." resolved, no control characters.
    static std::optional<std::string> resolveText(const std::string& root, const std::string& relative);
    // The real path of `path` (links followed) where it exists, else the
    // real path of its nearest existing folder with the rest appended;
    // nullopt when a link on the way leads nowhere.
    static std::optional<std::string> realPath(const std::string& path);
    // Whether `path` is `folder` or lies inside it (both absolute, no "..").
    static bool isInside(const std::string& path, const std::string& folder);
    // A raw (still percent-encoded) path split at "/" with each component
    // decoded ("+" as a space when `plusIsSpace`); nullopt when a component
    // decodes to a control character.
    static std::optional<std::string> decodeComponents(const std::string& raw, bool plusIsSpace);
    // A comma-joined list of encoded paths, each decoded by component.
    static std::vector<std::string> decodeList(const std::string& joined);
    static bool hasControlCharacter(const std::string& text);
};
