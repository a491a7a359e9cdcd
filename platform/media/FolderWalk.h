#pragma once
// Walks a folder tree folder by folder, so that a folder that cannot be
// listed (replaced or gone while the walk looks, no descriptor left, a path
// too long) is left out alone and the rest of the tree is still read.
// Folder links are not followed (no loops). Runs on the caller's thread.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lv {

struct FolderWalkEntry {
    const std::filesystem::directory_entry& entry;
    const std::string& name;      // file name
    const std::string& relative;  // below the root, '/'-separated
    int depth;                    // of the folder holding the entry (0: the root)
    bool isDirectory;             // a folder, not a link to one
};

// `visit` sees every entry except links to folders; for a folder its answer
// says whether to walk into it. `stop`, when given, ends the walk early.
// Answers the folders (relative to the root, "" for the root itself) that
// could not be listed, each logged under `logTag`.
std::vector<std::string> walkFolders(const std::string& root, const std::function<bool(const FolderWalkEntry&)>& visit,
                                     const std::function<bool()>& stop = {}, const char* logTag = "FolderWalk");

} // namespace lv
