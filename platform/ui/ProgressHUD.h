#pragma once
// The progress HUD: a rounded box in the middle of a view showing a spinner,
// a determinate bar or ring, a custom view or text only, with a label and a
// detail label, over a background dimmed black at 0.5. It zooms in and out,
// can hide after a delay (on the run loop's clock) and removes itself when
// hidden. A tap recogniser can be added to it like to any view.
//
// Main thread only.
#include <functional>
#include <memory>

#include "platform/ui/UILabel.h"
#include "platform/ui/UIProgressView.h"

namespace lv {

enum class ProgressHUDMode { Indeterminate, Determinate, DeterminateHorizontalBar, AnnularDeterminate, CustomView, Text };
enum class ProgressHUDAnimation { Fade, Zoom, ZoomOut, ZoomIn };

struct ProgressHUDAppearance {
    UIColor contentColor = UIColor::colorWithWhite(0, 0.7);
    UIColor bezelColor = UIColor::colorWithWhite(0.9, 0.96);
    UIColor progressTintColor = UIColor::colorWithWhite(0, 0.7);
};

class ProgressHUD : public UIView {
public:
    ProgressHUD();
    ~ProgressHUD() override;
    std::string className() const override { return "ProgressHUD"; }
    static ProgressHUDAppearance& appearance();

    // A new HUD over `view`, shown.
    static std::shared_ptr<ProgressHUD> showHUDAddedTo(UIView& view, bool animated);
    // The topmost HUD in `view`, if any.
    static ProgressHUD* HUDForView(UIView& view);

    ProgressHUDMode mode() const { return mode_; }
    void setMode(ProgressHUDMode m);
    ProgressHUDAnimation animationType = ProgressHUDAnimation::Zoom;
    UILabel& label() { return *label_; }
    UILabel& detailsLabel() { return *details_; }
    double progress() const { return progress_; }
    void setProgress(double p);
    void setCustomView(std::shared_ptr<UIView> v);
    UIView* customView() const { return custom_.get(); }
    bool removeFromSuperViewOnHide = true;
    // The dimmed background (black, alpha 0.5 when dimmed).
    void setDimBackground(bool dim);
    UIColor contentColor;
    std::function<void()> completionBlock;

    void showAnimated(bool animated);
    void hideAnimated(bool animated);
    void hideAnimated(bool animated, double afterDelay);
    bool isShown() const { return shown_; }
    UIView& bezelView() { return *bezel_; }

    void layoutSubviews() override;
    std::string inspectorText() const override { return label_->text(); }

private:
    void finishHide();
    ProgressHUDMode mode_ = ProgressHUDMode::Indeterminate;
    double progress_ = 0;
    bool shown_ = false;
    std::shared_ptr<UIView> bezel_;
    std::shared_ptr<UIActivityIndicatorView> spinner_;
    std::shared_ptr<RoundProgressView> ring_;
    std::shared_ptr<UIProgressView> bar_;
    std::shared_ptr<UIView> custom_;
    std::shared_ptr<UILabel> label_;
    std::shared_ptr<UILabel> details_;
};

} // namespace lv
