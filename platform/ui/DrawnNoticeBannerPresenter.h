#pragma once
// Shows notice banners for real: a bar sliding down from the top of the key
// window with the icon and title, gone after its time (on the run loop's
// clock). Install it with NoticeBanner::setPresenter.
//
// Main thread only.
#include <memory>

#include "platform/ui/NoticeBanner.h"
#include "platform/ui/UIView.h"

namespace lv {

struct NoticeBannerAppearance {
    UIColor backgroundColor = UIColor::colorWithWhite(0.25, 0.8);
    UIColor textColor = UIColor::whiteColor();
};

class DrawnNoticeBannerPresenter final : public NoticeBannerPresenter {
public:
    ~DrawnNoticeBannerPresenter() override;
    static NoticeBannerAppearance& appearance();
    void show(const NoticeBannerContent& banner) override;
    // The banner on screen now, if any.
    UIView* bannerView() const { return banner_.get(); }

private:
    std::shared_ptr<UIView> banner_;
};

} // namespace lv
