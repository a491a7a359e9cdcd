/*
 * Keeps sorted folder listings under a stamp of device, inode and times. A request stamps the
 * folder, looks for a listing with the same stamp, and otherwise reads the folder and stores the
 * result if it may last. The mutex guards the map and the clock but is not held while a folder is
 * read, so two threads may read the same one at once.
 */
#include "shell/FolderListingCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "shell/LVDataCenter.h"

namespace lv {

namespace {

constexpr std::int64_t kSettleNs = 2'000'000'000;

std::int64_t nanoseconds(const struct timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

} // namespace

// stat follows links, so a linked folder is stamped by its target.
std::optional<FolderListingCache::Stamp> FolderListingCache::stampOf(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return Stamp{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

// Takes the lock itself, so callers must not hold it. A listing with another stamp is dropped at
// once.
FolderListingCache::Names FolderListingCache::lookup(const std::string& folder, const Stamp& stamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = listings_.find(folder);
    if (it == listings_.end()) return nullptr;
    if (!(it->second.stamp == stamp)) {
        listings_.erase(it);
        return nullptr;
    }
    // Each hit renews the age, so the entry evicted first is the one unused longest.
    it->second.age = ++clock_;
    return it->second.names;
}

FolderListingCache::Names FolderListingCache::sortedContents(const std::string& folder) {
    // The folder's times are taken before it is read: a change while it is
    // read moves them past what is stored, and the next call reads again.
    std::optional<Stamp> stamp = stampOf(folder);
    if (stamp) {
        if (Names kept = lookup(folder, *stamp)) return kept;
    }
    bool lasting = false;
    auto names = LVDataCenter::getContentsOfFolder(folder, false, true, &lasting);
    if (!names) return nullptr;
    auto shared = std::make_shared<const std::vector<std::string>>(std::move(*names));
    std::int64_t now = 0;
    if (nowNs_) {
        now = nowNs_();
    } else {
        struct timespec t {};
        ::clock_gettime(CLOCK_REALTIME, &t);
        now = nanoseconds(t);
    }
    // A folder changed 1.5 seconds ago is not settled, nor is one whose times lie in the future,
    // as the difference is negative.
    const bool settled = stamp && now - std::max(stamp->mtimeNs, stamp->ctimeNs) >= kSettleNs;
    if (!lasting || !settled) return shared;
    std::lock_guard<std::mutex> lock(mutex_);
    // Replacing a folder already in the map needs no room.
    if (listings_.size() >= kMaxFolders && !listings_.count(folder)) {
        auto oldest = listings_.begin();
        for (auto it = listings_.begin(); it != listings_.end(); ++it)
            if (it->second.age < oldest->second.age) oldest = it;
        listings_.erase(oldest);
    }
    listings_[folder] = Listing{*stamp, shared, ++clock_};
    return shared;
}

// Reads unsorted on a miss and stores nothing, as a count needs no order.
long FolderListingCache::count(const std::string& folder) {
    if (std::optional<Stamp> stamp = stampOf(folder)) {
        if (Names kept = lookup(folder, *stamp)) return long(kept->size());
    }
    auto names = LVDataCenter::getContentsOfFolder(folder, false, false);
    return names ? long(names->size()) : 0;
}

void FolderListingCache::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    listings_.clear();
}

} // namespace lv
