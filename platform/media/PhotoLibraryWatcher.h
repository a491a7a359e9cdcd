#pragma once
// Watches a folder tree with inotify and calls `changed` on its own thread
// once the tree has been quiet for `quietTime` after a burst of changes.
// New sub-folders are watched as they appear; hidden ones (but the trash) are
// not. Stops (and joins) when destroyed.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>

namespace lv {

class PhotoLibraryWatcher {
public:
    PhotoLibraryWatcher(std::string root, std::chrono::milliseconds quietTime, std::function<void()> changed);
    ~PhotoLibraryWatcher();
    PhotoLibraryWatcher(const PhotoLibraryWatcher&) = delete;
    PhotoLibraryWatcher& operator=(const PhotoLibraryWatcher&) = delete;

    bool ok() const { return inotify_ >= 0; }

private:
    void run();
    void watchTree(const std::string& dir);
    bool watched(const std::string& parent, const std::string& name) const;

    std::string root_;
    std::chrono::milliseconds quietTime_;
    std::function<void()> changed_;
    int inotify_ = -1;
    int wake_ = -1;  // eventfd that stops the thread
    std::unordered_map<int, std::string> dirs_;  // watch descriptor -> folder
    std::thread thread_;
};

} // namespace lv
