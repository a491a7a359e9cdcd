#pragma once
// One tile of the home screen: a symbol (on a coloured rounded square for
// the three large tiles) above its title. Main thread only.
#include <memory>

#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

class LVMainViewCell : public lv::UICollectionViewCell {
public:
    // `large`: the top row's tiles, whose symbol sits on `imageBackView`.
    explicit LVMainViewCell(bool large);
    std::string className() const override { return "LVMainViewCell"; }

    // The title takes the theme's font at its own size.
    void awakeFromNib();
    void prepareForReuse() override;
    void layoutSubviews() override;

    bool isLarge() const { return large_; }
    lv::UIView* imageBackView() const { return imageBackView_.get(); }
    lv::UIImageView* imageView() const { return imageView_.get(); }
    lv::UILabel* textLabel() const { return textLabel_.get(); }

private:
    bool large_;
    std::shared_ptr<lv::UIView> imageBackView_;
    std::shared_ptr<lv::UIImageView> imageView_;
    std::shared_ptr<lv::UILabel> textLabel_;
};
