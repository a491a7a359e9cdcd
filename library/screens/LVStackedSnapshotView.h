#pragma once
// A poster of a collection: its picture either as a small stack of
// snapshots (two cards peeking out above the front one, as a pile of
// photos) or as a single snapshot filling the view.
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIView.h"

namespace lv {

class LVStackedSnapshotView : public UIView {
public:
    LVStackedSnapshotView();
    explicit LVStackedSnapshotView(CGRect frame);
    std::string className() const override { return "LVStackedSnapshotView"; }

    const UIImage& image() const { return image_; }
    void setImage(const UIImage& image);
    // YES: the picture as a stack of snapshots; NO: one snapshot.
    bool stackDisplay() const { return stackDisplay_; }
    void setStackDisplay(bool stacked);

    // The front snapshot and the cards behind it (back first).
    UIImageView& frontView() { return *front_; }
    UIImageView& cardView(int i) { return *cards_[i == 0 ? 0 : 1]; }

    void layoutSubviews() override;

private:
    void build();

    UIImage image_;
    bool stackDisplay_ = true;
    std::shared_ptr<UIImageView> front_;
    std::shared_ptr<UIImageView> cards_[2];
};

} // namespace lv
