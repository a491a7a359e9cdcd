#pragma once
// The grid layout of a collection view, scrolling vertically: per section a
// header across the width, the section inset, items in lines (as many as fit
// with the minimum spacing between them, the spare width shared between the
// gaps; a line's height is its tallest item), the line spacing between
// lines, the bottom inset and a footer. Sizes and spacings come from the
// flow-layout delegate when it gives them, else from the layout's values.
//
// Main thread only.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/NSIndexPath.h"

namespace lv {

class UICollectionView;

inline const std::string UICollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
inline const std::string UICollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

enum class UICollectionElementCategory { Cell = 0, SupplementaryView = 1 };

struct UICollectionViewLayoutAttributes {
    UICollectionElementCategory representedElementCategory = UICollectionElementCategory::Cell;
    std::string representedElementKind;  // empty for cells
    NSIndexPath indexPath;
    CGRect frame;
};

enum class UICollectionViewScrollDirection { Vertical = 0, Horizontal = 1 };

class UICollectionViewFlowLayout {
public:
    CGSize itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    UIEdgeInsets sectionInset;
    CGSize headerReferenceSize;
    CGSize footerReferenceSize;
    UICollectionViewScrollDirection scrollDirection = UICollectionViewScrollDirection::Vertical;

    // Marks the attributes stale; the next layout asks the delegate again.
    void invalidateLayout() { valid_ = false; }
    bool isValid() const { return valid_; }
    // Computes every element's frame for `view` (asks its data source and flow delegate).
    void prepareLayout(UICollectionView& view);
    CGSize collectionViewContentSize() const { return contentSize_; }
    // In the layout's order: per section the header, the items, the footer.
    std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(CGRect rect) const;
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(NSIndexPath ip) const;
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                                           NSIndexPath ip) const;
    long numberOfSections() const { return long(sections_.size()); }
    long numberOfItemsInSection(long s) const;

private:
    struct Section {
        std::optional<UICollectionViewLayoutAttributes> header, footer;
        std::vector<UICollectionViewLayoutAttributes> items;
    };
    bool valid_ = false;
    std::vector<Section> sections_;
    CGSize contentSize_;
};

} // namespace lv
