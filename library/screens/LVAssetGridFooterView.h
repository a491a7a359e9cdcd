#pragma once
// The footer under the photo grid's last section: how many photos and videos it holds.
// Main thread only.
#include <memory>
#include <string>

#include "platform/ui/UICollectionView.h"
#include "platform/ui/UILabel.h"

class LVAssetGridFooterView : public lv::UICollectionReusableView {
public:
    static constexpr const char* kReuseIdentifier = "assetGridFooter";
    LVAssetGridFooterView();
    std::string className() const override { return "LVAssetGridFooterView"; }
    void layoutSubviews() override;
    std::shared_ptr<lv::UILabel> title;
};
