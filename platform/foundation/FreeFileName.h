#pragma once
// Free names in a folder, by one numbered rule for every place that stores
// a file beside others: "name.ext" when the folder does not hold it, else
// "name(1).ext", "name(2).ext", ... (the first one free), the number after
// the name without its extension, and no "." added for a name without one.
//
// Thread-safe (no shared state). Another program may take a name between
// the look and the use: moveToFreeName never replaces a file.
#include <optional>
#include <string>

namespace lv {

// The first name of the rule that `folder` holds no entry of (a dangling
// link counts as an entry). `name` is one file-name component.
std::string freeFileName(const std::string& folder, const std::string& name);

// Moves `source` into `folder` under the first free name for `name`, copying
// it there when it cannot be moved (another file system). The stored path,
// or nullopt when neither worked.
std::optional<std::string> moveToFreeName(const std::string& source, const std::string& folder,
                                          const std::string& name);

// Gives `source` a second name in `folder`: a hard link under the first free
// name for `name`, or a copy there when it cannot be linked (another file
// system, a file system without links). `source` stays. The stored path, or
// nullopt when neither worked.
std::optional<std::string> linkToFreeName(const std::string& source, const std::string& folder,
                                          const std::string& name);

} // namespace lv
