#pragma once
// A photo-library collection of either kind: an album (asset collection) or
// a list of collections such as the moments of a cluster.
#include <optional>
#include <string>
#include <variant>

#include "platform/media/PHAssetCollection.h"
#include "platform/media/PHCollectionList.h"

namespace lv {

using PHCollection = std::variant<PHAssetCollection, PHCollectionList>;

inline std::optional<std::string> localizedTitleOf(const PHCollection& c) {
    return std::visit([](const auto& x) { return x ? x.localizedTitle() : std::optional<std::string>(); }, c);
}
inline std::optional<PHDate> startDateOf(const PHCollection& c) {
    return std::visit([](const auto& x) { return x ? x.startDate() : std::optional<PHDate>(); }, c);
}
inline std::optional<PHDate> endDateOf(const PHCollection& c) {
    return std::visit([](const auto& x) { return x ? x.endDate() : std::optional<PHDate>(); }, c);
}

} // namespace lv
