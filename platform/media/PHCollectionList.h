#pragma once
// Moment lists of the folder-backed photo library: the moments (days) of one
// calendar month make a cluster (subtype 1), those of one year a year list
// (subtype 2). Handles are immutable.
#include <memory>
#include <optional>
#include <string>

#include "platform/media/PHAssetCollection.h"

namespace lv {

enum class PHCollectionListType : int { MomentList = 1, Folder = 2, SmartFolder = 3 };

enum PHCollectionListSubtype : long {
    PHCollectionListSubtypeMomentListCluster = 1,
    PHCollectionListSubtypeMomentListYear = 2,
    PHCollectionListSubtypeAny = 0x7FFFFFFF,
};

struct PHCollectionListRecord {
    std::string localIdentifier;
    PHCollectionListType type = PHCollectionListType::MomentList;
    long subtype = PHCollectionListSubtypeMomentListCluster;
    std::optional<std::string> localizedTitle;
    std::optional<PHDate> startDate;
    std::optional<PHDate> endDate;
};

class PHCollectionList {
public:
    PHCollectionList() = default;
    explicit PHCollectionList(std::shared_ptr<const PHCollectionListRecord> r) : r_(std::move(r)) {}

    explicit operator bool() const { return r_ != nullptr; }
    bool operator==(const PHCollectionList& o) const {
        return r_ == o.r_ || (r_ && o.r_ && r_->localIdentifier == o.r_->localIdentifier);
    }

    const std::string& localIdentifier() const { return r_->localIdentifier; }
    PHCollectionListType collectionListType() const { return r_->type; }
    long collectionListSubtype() const { return r_->subtype; }
    const std::optional<std::string>& localizedTitle() const { return r_->localizedTitle; }
    const std::optional<PHDate>& startDate() const { return r_->startDate; }
    const std::optional<PHDate>& endDate() const { return r_->endDate; }

    // Shared photo library.
    static PHFetchResult<PHCollectionList> fetchMomentListsWithSubtype(long subtype, const PHFetchOptions* options);
    // The moments of a moment list, oldest first.
    static PHFetchResult<PHAssetCollection> fetchCollectionsInCollectionList(const PHCollectionList& list,
                                                                             const PHFetchOptions* options);

private:
    std::shared_ptr<const PHCollectionListRecord> r_;
};

} // namespace lv
