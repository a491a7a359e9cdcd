/*
 * Turns item counts and sizes into frames in one top-to-bottom pass, then answers lookups from the
 * stored result. prepareLayout asks the data source for counts, lets the flow delegate override
 * the layout's own sizes and spacings, and moves a running y down through the sections while
 * filling sections_ and contentSize_. The query methods read only those, so they describe the last
 * prepareLayout and find nothing before the first. invalidateLayout merely clears the flag; old
 * frames stay readable until the next pass.
 */
#include "platform/ui/UICollectionViewFlowLayout.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/UICollectionView.h"

namespace lv {

namespace {
// Strict comparisons, so frames that only share an edge do not meet: an item spanning y 0 to 50 is
// left out of a rect starting at y 50.
bool meets(const CGRect& a, const CGRect& b) {
    return a.minX() < b.maxX() && a.maxX() > b.minX() && a.minY() < b.maxY() && a.maxY() > b.minY();
}
} // namespace

long UICollectionViewFlowLayout::numberOfItemsInSection(long s) const {
    return s >= 0 && s < long(sections_.size()) ? long(sections_[std::size_t(s)].items.size()) : 0;
}

void UICollectionViewFlowLayout::prepareLayout(UICollectionView& cv) {
    // Set before the callbacks below, so an invalidateLayout made from one of them leaves the
    // layout stale instead of being overwritten at the end.
    valid_ = true;
    sections_.clear();
    UICollectionViewDataSource* ds = cv.dataSource();
    UICollectionViewDelegateFlowLayout* fd = cv.flowDelegate();
    long n = ds ? std::max(0L, ds->numberOfSectionsInCollectionView(cv)) : 0;
    std::vector<long> counts;
    // All counts are read before the first delegate call; a negative one becomes an empty section.
    for (long s = 0; s < n; ++s) counts.push_back(std::max(0L, ds->collectionViewNumberOfItemsInSection(cv, s)));
    double width = cv.bounds().width();
    double y = 0;
    for (long s = 0; s < n; ++s) {
        Section sec;
        UIEdgeInsets inset = sectionInset;
        double lineSpacing = minimumLineSpacing, itemSpacing = minimumInteritemSpacing;
        CGSize header = headerReferenceSize, footer = footerReferenceSize;
        if (fd) {
            inset = fd->collectionViewLayoutInsetForSectionAtIndex(cv, *this, s).value_or(inset);
            lineSpacing = fd->collectionViewLayoutMinimumLineSpacingForSectionAtIndex(cv, *this, s).value_or(lineSpacing);
            itemSpacing =
                fd->collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(cv, *this, s).value_or(itemSpacing);
            header = fd->collectionViewLayoutReferenceSizeForHeaderInSection(cv, *this, s).value_or(header);
            footer = fd->collectionViewLayoutReferenceSizeForFooterInSection(cv, *this, s).value_or(footer);
        }
        if (header.height > 0)
            sec.header = UICollectionViewLayoutAttributes{UICollectionElementCategory::SupplementaryView,
                                                          UICollectionElementKindSectionHeader, {s, 0},
                                                          {{0, y}, {width, header.height}}};
        // Insets count even with no items, so an empty section still takes up its header, both
        // vertical insets and its footer.
        y += header.height + inset.top;
        std::vector<CGSize> sizes;
        for (long i = 0; i < counts[std::size_t(s)]; ++i)
            sizes.push_back(fd ? fd->collectionViewLayoutSizeForItemAtIndexPath(cv, *this, {s, i}).value_or(itemSize)
                               : itemSize);
        double available = width - inset.left - inset.right;
        std::size_t i = 0;
        bool first = true;
        std::optional<double> fullSpacing;  // a partial last line keeps the full lines' columns
        while (i < sizes.size()) {
            // As many items as fit with the minimum spacing (at least one).
            std::size_t end = i + 1;
            double used = sizes[i].width;
            // At a width of 320 with 100-wide items and 10 spacing, 100, 210 and 320 all fit, so
            // the line takes three. The 0.001 lets through a line that rounding makes a hair too
            // wide.
            while (end < sizes.size() && used + itemSpacing + sizes[end].width <= available + 0.001) {
                used += itemSpacing + sizes[end].width;
                ++end;
            }
            std::size_t count = end - i;
            double spacing = itemSpacing;
            // True when items remain after this line, not when the line itself is filled.
            bool full = end < sizes.size();
            // With 320 available and 90-wide items, three use 290; the spare 30 over two gaps
            // turns 10 into 25, giving x 0, 115 and 230. A last line reuses that 25, or the
            // minimum if no earlier line set it.
            if (count > 1 && full) fullSpacing = spacing = itemSpacing + (available - used) / double(count - 1);
            else if (fullSpacing) spacing = *fullSpacing;
            if (!first) y += lineSpacing;
            first = false;
            double lineHeight = 0;
            for (std::size_t k = i; k < end; ++k) lineHeight = std::max(lineHeight, sizes[k].height);
            double x = inset.left;
            for (std::size_t k = i; k < end; ++k) {
                // Items shorter than the line are centred in it.
                CGRect f{{x, y + (lineHeight - sizes[k].height) / 2}, sizes[k]};
                sec.items.push_back({UICollectionElementCategory::Cell, "", {s, long(k)}, f});
                x += sizes[k].width + spacing;
            }
            y += lineHeight;
            i = end;
        }
        y += inset.bottom;
        if (footer.height > 0) {
            sec.footer = UICollectionViewLayoutAttributes{UICollectionElementCategory::SupplementaryView,
                                                          UICollectionElementKindSectionFooter, {s, 0},
                                                          {{0, y}, {width, footer.height}}};
            y += footer.height;
        }
        sections_.push_back(std::move(sec));
    }
    contentSize_ = {width, y};
}

std::vector<UICollectionViewLayoutAttributes> UICollectionViewFlowLayout::layoutAttributesForElementsInRect(
    CGRect rect) const {
    std::vector<UICollectionViewLayoutAttributes> out;
    for (const Section& sec : sections_) {
        if (sec.header && meets(sec.header->frame, rect)) out.push_back(*sec.header);
        for (const auto& a : sec.items)
            if (meets(a.frame, rect)) out.push_back(a);
        if (sec.footer && meets(sec.footer->frame, rect)) out.push_back(*sec.footer);
    }
    return out;
}

std::optional<UICollectionViewLayoutAttributes> UICollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(
    NSIndexPath ip) const {
    if (ip.section < 0 || ip.section >= long(sections_.size())) return std::nullopt;
    const auto& items = sections_[std::size_t(ip.section)].items;
    if (ip.row < 0 || ip.row >= long(items.size())) return std::nullopt;
    return items[std::size_t(ip.row)];
}

std::optional<UICollectionViewLayoutAttributes> UICollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(
    const std::string& kind, NSIndexPath ip) const {
    // Only the section is checked; the row is ignored. Any kind but the header's gets the footer,
    // and a section lacking the requested view gives nullopt.
    if (ip.section < 0 || ip.section >= long(sections_.size())) return std::nullopt;
    const Section& sec = sections_[std::size_t(ip.section)];
    return kind == UICollectionElementKindSectionHeader ? sec.header : sec.footer;
}

} // namespace lv
