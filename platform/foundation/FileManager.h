#pragma once
// The file operations the file manager's commands run, with the rules users
// rely on: a move or copy never replaces an entry that already has the
// target's name; a move to another file system copies, then removes the
// source; a folder is copied with its contents, its symbolic links kept as
// links (never followed out of the folder); removing a link removes the
// link, never what it points to.
//
// Thread-safe (no shared state). Each call answers whether it did the whole
// job; a copy that fails part-way leaves no partial target behind.
#include <string>
#include <string_view>

namespace lv {

class FileManager {
public:
    // A name that stays one entry of its folder: not empty, not "." or "..",
    // without "/" and NUL.
    static bool isSingleComponentName(std::string_view name);

    // One new folder, without intermediate folders; false when the path is taken.
    static bool createDirectory(const std::string& path);
    // Moves (renames) `from` to `to`; false, and nothing changed, when `to` exists.
    static bool moveItem(const std::string& from, const std::string& to);
    // Copies `from` (a file, a link or a folder with its contents) to `to`;
    // false, and nothing made, when `to` exists or the copy failed.
    static bool copyItem(const std::string& from, const std::string& to);
    // Removes the entry (a folder with its contents, a link as itself).
    static bool removeItem(const std::string& path);
    // Whether `path` equals `folder` or lies inside it, component by
    // component, after "." and ".." are resolved in both (links are not followed).
    static bool isSameOrInside(const std::string& path, const std::string& folder);
};

} // namespace lv
