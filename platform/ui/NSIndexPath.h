#pragma once
// A row (or item) in a section of a table or collection view, ordered by
// section, then row.
#include <compare>
#include <string>

namespace lv {

struct NSIndexPath {
    long section = 0;
    long row = 0;
    static NSIndexPath indexPathForRow(long row, long section) { return {section, row}; }
    static NSIndexPath indexPathForItem(long item, long section) { return {section, item}; }
    long item() const { return row; }
    auto operator<=>(const NSIndexPath&) const = default;
    std::string description() const { return "[" + std::to_string(section) + "," + std::to_string(row) + "]"; }
};

} // namespace lv
