/*
 * Walks the tree with an explicit stack instead of recursion. Each folder popped is listed in one
 * pass, its entries go to the caller's visitor, and the subfolders the visitor accepts are pushed
 * for later. A listing error ends that folder alone and puts its relative path into the result.
 */
#include "platform/media/FolderWalk.h"

#include <utility>

#include "platform/foundation/Log.h"

namespace fs = std::filesystem;

namespace lv {

std::vector<std::string> walkFolders(const std::string& root, const std::function<bool(const FolderWalkEntry&)>& visit,
                                     const std::function<bool()>& stop, const char* logTag) {
    std::vector<std::string> unlisted;
    struct Pending {
        fs::path path;
        std::string relative;
        int depth;
    };
    std::vector<Pending> pending{{fs::path(root), std::string(), 0}};
    auto stopped = [&] { return stop && stop(); };
    while (!pending.empty() && !stopped()) {
        Pending folder = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        // A folder we may not read counts as one that could not be listed, not as
        // an empty one.
        fs::directory_iterator it(folder.path, ec), end;
        for (; !ec && it != end && !stopped(); it.increment(ec)) {
            const fs::directory_entry& e = *it;
            std::string name = e.path().filename().string();
            // "b.jpg" in folder "a" becomes "a/b.jpg"; in the root it stays "b.jpg", without a
            // leading slash.
            std::string relative = folder.relative.empty() ? name : folder.relative + "/" + name;
            // A separate error code: an entry whose type cannot be read does not end the listing.
            std::error_code sec;
            bool isLink = e.is_symlink(sec);
            bool isDir = e.is_directory(sec);
            if (isDir && isLink) continue;
            if (visit(FolderWalkEntry{e, name, relative, folder.depth, isDir}) && isDir)
                pending.push_back({e.path(), relative, folder.depth + 1});
        }
        // An error part way through also lands here; subfolders pushed before it are still walked.
        if (ec) {
            Log::warning(logTag, "cannot list %s: %s", folder.path.c_str(), ec.message().c_str());
            unlisted.push_back(folder.relative);
        }
    }
    return unlisted;
}

} // namespace lv
