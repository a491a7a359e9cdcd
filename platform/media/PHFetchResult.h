#pragma once
// An immutable snapshot of a fetch, as the photo library answered it. It
// remembers how it was fetched so that a library change can tell what moved.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/media/PHAsset.h"

namespace lv {

struct PhotoLibrarySnapshot;

class PHFetchOptions {
public:
    bool includeHiddenAssets = false;
    bool includeAllBurstAssets = false;  // the folder library has no bursts
    std::size_t fetchLimit = 0;          // 0: no limit
    std::optional<PHAssetMediaType> mediaType;  // only assets of this type
};

template <class T>
class PHFetchResult {
public:
    using Query = std::function<std::vector<T>(const PhotoLibrarySnapshot&)>;

    PHFetchResult() : items_(std::make_shared<const std::vector<T>>()) {}
    PHFetchResult(std::vector<T> items, Query query)
        : items_(std::make_shared<const std::vector<T>>(std::move(items))), query_(std::move(query)) {}

    std::size_t count() const { return items_->size(); }
    bool empty() const { return items_->empty(); }
    // Out of range gives an empty handle.
    T objectAtIndex(std::size_t i) const { return i < items_->size() ? (*items_)[i] : T(); }
    T firstObject() const { return objectAtIndex(0); }
    T lastObject() const { return items_->empty() ? T() : items_->back(); }
    const std::vector<T>& objects() const { return *items_; }
    typename std::vector<T>::const_iterator begin() const { return items_->begin(); }
    typename std::vector<T>::const_iterator end() const { return items_->end(); }

    // Fetches again against another state of the library.
    PHFetchResult refetch(const PhotoLibrarySnapshot& snapshot) const {
        if (!query_) return *this;
        return PHFetchResult(query_(snapshot), query_);
    }

private:
    std::shared_ptr<const std::vector<T>> items_;
    Query query_;
};

} // namespace lv
