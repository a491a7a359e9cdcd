#pragma once
// The stat of documents files as last seen, kept while the kernel reports no
// change in their folder (inotify): a page of a large folder then needs no
// look at each of its files. A folder is watched from its first page on; any
// event that names an entry (written, truncated, its times or mode changed,
// created, removed, renamed) forgets that entry, and an event on the folder
// itself, a lost event or a folder that is no longer the one watched forgets
// the whole folder. Only files with a single link are kept (a change made
// through another of a file's names is reported to that name's folder), and
// only on local file systems (a change made elsewhere on a network file
// system reports nothing here).
//
// Bounded: kMaxFolders folders, the oldest dropped first, of kMaxEntries
// entries each. Thread: any.
#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace lv {

class DocumentFolderWatch {
public:
    static constexpr std::size_t kMaxFolders = 32;
    static constexpr std::size_t kMaxEntries = 100000;  // of one folder

    DocumentFolderWatch();
    ~DocumentFolderWatch();
    DocumentFolderWatch(const DocumentFolderWatch&) = delete;
    DocumentFolderWatch& operator=(const DocumentFolderWatch&) = delete;

    // Takes in the changes reported so far, then watches `folder` (a folder's
    // absolute path) if it is not yet; false when it cannot be watched (its
    // entries are then never kept).
    bool watch(const std::string& folder);
    // The stat of the entry `name` of `folder` kept since no change was reported.
    bool statOf(const std::string& folder, const std::string& name, struct stat& st) const;
    // What has been reported so far, taken before an entry is looked at.
    std::uint64_t mark() const { return events_.load(std::memory_order_acquire); }
    // Keeps `st`, the stat of the entry `name` of the watched `folder`, looked
    // at after `mark`: only if nothing was reported since (a change reported
    // in between may have come after the look).
    void remember(const std::string& folder, const std::string& name, const struct stat& st, std::uint64_t mark);
    // Forgets every folder and stops watching them.
    void clear();

private:
    struct Folder {
        int wd = -1;
        std::uint64_t device = 0, inode = 0;
        std::uint64_t age = 0;
        std::unordered_map<std::string, struct stat> entries;
    };
    void drainLocked();
    void forgetLocked(std::unordered_map<std::string, Folder>::iterator it, bool unwatch);

    int fd_ = -1;
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, Folder> folders_;
    std::unordered_map<int, std::string> byWatch_;
    std::uint64_t clock_ = 0;
    std::atomic<std::uint64_t> events_{0};
};

} // namespace lv
