#pragma once
// The header over one moment of the photo grid: its title and, under it, its
// dates (or the dates alone as a taller title when the moment has no title).
// Main thread only.
#include <memory>
#include <string>

#include "platform/ui/UICollectionView.h"
#include "platform/ui/UILabel.h"

class LVAssetGridHeaderView : public lv::UICollectionReusableView {
public:
    static constexpr const char* kReuseIdentifier = "assetGridHeader";
    LVAssetGridHeaderView();
    std::string className() const override { return "LVAssetGridHeaderView"; }
    std::shared_ptr<lv::UILabel> title, subTitle;
};
