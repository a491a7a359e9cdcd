#pragma once
// Where the rows (or items) of one section go in a batch of deletions (named
// by their old positions) and insertions (named by their new positions):
// the surviving rows keep their order and fill the places no insertion
// takes. Shared by tables and collection views.
#include <optional>
#include <set>
#include <vector>

namespace lv {

// old row -> new row, or -1 for a deleted one; nullopt when `newCount` is not
// what the batch leaves.
inline std::optional<std::vector<long>> rowMapping(long oldCount, long newCount, const std::set<long>& deletes,
                                                   const std::set<long>& inserts) {
    long dels = 0, ins = 0;
    for (long d : deletes) dels += d >= 0 && d < oldCount;
    for (long i : inserts) ins += i >= 0 && i < newCount;
    if (newCount != oldCount - dels + ins) return std::nullopt;
    std::vector<long> map(std::size_t(oldCount), -1);
    long next = 0;
    for (long old = 0; old < oldCount; ++old) {
        if (deletes.count(old)) continue;
        while (inserts.count(next)) ++next;
        map[std::size_t(old)] = next++;
    }
    return map;
}

} // namespace lv
