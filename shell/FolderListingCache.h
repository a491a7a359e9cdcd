#pragma once
// The sorted listings of documents folders the media server pages through,
// kept while each folder stays as it was: a controller paging a folder of
// thousands of files would otherwise have it read, looked at entry by entry
// and sorted again for every page.
//
// A listing is reused only while the folder's identity and its modification
// and change times are the ones seen before it was read, and only when its
// order depends on nothing but its own entries (see
// LVDataCenter::getContentsOfFolder). A folder changed within the last two
// seconds is listed but not kept, since a second change in the same clock tick
// would leave its times as they were. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lv {

class FolderListingCache {
public:
    using Names = std::shared_ptr<const std::vector<std::string>>;
    // `nowNs`: the wall clock in nanoseconds since 1970 (tests set their own);
    // empty: the system's.
    explicit FolderListingCache(std::function<std::int64_t()> nowNs = {}) : nowNs_(std::move(nowNs)) {}

    // The visible entries of `folder` in getContentsOfFolder's sorted order
    // (hidden files left out); nullptr when it cannot be read.
    Names sortedContents(const std::string& folder);
    // How many visible entries `folder` has; 0 when it cannot be read.
    long count(const std::string& folder);
    // Forgets every listing.
    void clear();

    // How many folders are kept at most; past it the oldest go first.
    static constexpr std::size_t kMaxFolders = 32;

private:
    struct Stamp {
        std::uint64_t device = 0, inode = 0;
        std::int64_t mtimeNs = 0, ctimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Listing {
        Stamp stamp;
        Names names;
        std::uint64_t age = 0;
    };
    static std::optional<Stamp> stampOf(const std::string& folder);
    Names lookup(const std::string& folder, const Stamp& stamp);

    std::function<std::int64_t()> nowNs_;
    std::mutex mutex_;
    std::unordered_map<std::string, Listing> listings_;
    std::uint64_t clock_ = 0;
};

} // namespace lv
