/*
 * Compares two library snapshots and tells observers what differs. Fetch results are run again
 * against the later snapshot and compared with what they held; collections, lists and assets are
 * looked up by identifier. No value means no change to report, and an object gone from the later
 * snapshot is reported as deleted.
 */
#include "platform/media/PHChange.h"

#include <string>
#include <unordered_set>

namespace lv {
namespace {

// Order counts: [a, b] and [b, a] are different.
template <class T>
bool sameObjects(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

bool sameAssets(const std::vector<PHAsset>& a, const std::vector<PHAsset>& b) { return sameObjects(a, b); }

} // namespace

bool sameContents(const PhotoLibrarySnapshot& a, const PhotoLibrarySnapshot& b) {
    // With equal sizes, finding every identifier of `a` in `b` also proves that `b` has no extra
    // ones, so one direction is enough below.
    if (a.byId.size() != b.byId.size() || a.collectionAssets.size() != b.collectionAssets.size() ||
        a.listMembers.size() != b.listMembers.size())
        return false;
    for (const auto& [id, asset] : a.byId) {
        auto it = b.byId.find(id);
        if (it == b.byId.end() || !(it->second == asset)) return false;
    }
    for (const auto& [id, assets] : a.collectionAssets) {
        auto it = b.collectionAssets.find(id);
        if (it == b.collectionAssets.end() || !sameAssets(assets, it->second)) return false;
    }
    for (const auto& [id, members] : a.listMembers) {
        auto it = b.listMembers.find(id);
        if (it == b.listMembers.end() || !sameObjects(members, it->second)) return false;
    }
    return true;
}

namespace {

// Indexes are worked out by identifier: before [a, b, c] and after [b, d] give removed 0 and 2,
// inserted 1. A mere reordering still returns details, but with both index lists empty.
template <class T, class Id>
std::optional<PHFetchResultChangeDetails<T>> detailsFor(const PHFetchResult<T>& before, const PHFetchResult<T>& after,
                                                        Id idOf) {
    if (sameObjects(before.objects(), after.objects())) return std::nullopt;
    PHFetchResultChangeDetails<T> d{before, after, true, {}, {}};
    std::unordered_set<std::string> beforeIds, afterIds;
    for (const T& o : before) beforeIds.insert(idOf(o));
    for (const T& o : after) afterIds.insert(idOf(o));
    for (size_t i = 0; i < before.count(); ++i)
        if (!afterIds.count(idOf(before.objectAtIndex(i)))) d.removedIndexes.push_back(i);
    for (size_t i = 0; i < after.count(); ++i)
        if (!beforeIds.count(idOf(after.objectAtIndex(i)))) d.insertedIndexes.push_back(i);
    return d;
}

} // namespace

std::optional<PHFetchResultChangeDetails<PHAsset>> PHChange::changeDetailsForFetchResult(
    const PHFetchResult<PHAsset>& r) const {
    // The comparison starts from what `r` holds, not from the earlier snapshot. A result without a
    // query refetches to itself and so reports nothing.
    return detailsFor(r, r.refetch(*after_), [](const PHAsset& a) { return a.localIdentifier(); });
}

std::optional<PHFetchResultChangeDetails<PHAssetCollection>> PHChange::changeDetailsForFetchResult(
    const PHFetchResult<PHAssetCollection>& r) const {
    return detailsFor(r, r.refetch(*after_), [](const PHAssetCollection& c) { return c.localIdentifier(); });
}

std::optional<PHObjectChangeDetails> PHChange::changeDetailsForObject(const PHAssetCollection& c) const {
    if (!c) return std::nullopt;
    auto b = before_->collectionAssets.find(c.localIdentifier());
    auto a = after_->collectionAssets.find(c.localIdentifier());
    // An identifier in neither snapshot yields no details; one found only in the later snapshot
    // counts as changed.
    if (b == before_->collectionAssets.end() && a == after_->collectionAssets.end()) return std::nullopt;
    if (a == after_->collectionAssets.end()) return PHObjectChangeDetails{true, false};
    if (b != before_->collectionAssets.end() && sameAssets(b->second, a->second)) return std::nullopt;
    return PHObjectChangeDetails{false, true};
}

std::optional<PHObjectChangeDetails> PHChange::changeDetailsForObject(const PHCollectionList& l) const {
    if (!l) return std::nullopt;
    auto b = before_->listMembers.find(l.localIdentifier());
    auto a = after_->listMembers.find(l.localIdentifier());
    if (b == before_->listMembers.end() && a == after_->listMembers.end()) return std::nullopt;
    if (a == after_->listMembers.end()) return PHObjectChangeDetails{true, false};
    bool same = b != before_->listMembers.end() && sameObjects(b->second, a->second);
    // Collections compare equal by identifier alone, so an unchanged member list can hide changed
    // assets. Each member's assets are therefore compared too, and a member lacking an entry in
    // either snapshot counts as a change.
    if (same) {
        for (const auto& m : a->second) {
            auto mb = before_->collectionAssets.find(m.localIdentifier());
            auto ma = after_->collectionAssets.find(m.localIdentifier());
            if (mb == before_->collectionAssets.end() || ma == after_->collectionAssets.end() ||
                !sameAssets(mb->second, ma->second))
                same = false;
        }
    }
    if (same) return std::nullopt;
    return PHObjectChangeDetails{false, true};
}

std::optional<PHObjectChangeDetails> PHChange::changeDetailsForObject(const PHAsset& asset) const {
    if (!asset) return std::nullopt;
    auto a = after_->byId.find(asset.localIdentifier());
    if (a == after_->byId.end()) return PHObjectChangeDetails{true, false};
    // Compares with the caller's handle rather than the earlier snapshot, so the answer is
    // relative to the state that handle describes.
    if (a->second == asset) return std::nullopt;
    return PHObjectChangeDetails{false, true};
}
} // namespace lv
