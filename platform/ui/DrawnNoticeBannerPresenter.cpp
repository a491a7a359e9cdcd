/*
 * Puts one banner at a time on the key window and forgets it when its slide ends. show replaces
 * the banner before it, and both show and the destructor cancel the run loop work registered under
 * this object before they remove the view.
 */
#include "platform/ui/DrawnNoticeBannerPresenter.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/NoticeViews.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/UIImageView.h"

namespace lv {

using notice::NoticeView;
using notice::slideInAndOut;
using notice::textLabel;

NoticeBannerAppearance& DrawnNoticeBannerPresenter::appearance() {
    // One shared, mutable instance: a change affects banners shown afterwards, since show copies
    // the colours into the views.
    static NoticeBannerAppearance a;
    return a;
}

DrawnNoticeBannerPresenter::~DrawnNoticeBannerPresenter() {
    RunLoop::main().cancelTarget(this);
    if (banner_) banner_->removeFromSuperview();
}

void DrawnNoticeBannerPresenter::show(const NoticeBannerContent& content) {
    UIWindow* w = UIApplication::sharedApplication().keyWindow();
    // Without a key window the call ends before it touches the current banner.
    if (!w) return;
    RunLoop::main().cancelTarget(this);
    if (banner_) banner_->removeFromSuperview();
    const NoticeBannerAppearance& a = appearance();
    double top = w->safeAreaInsets().top;
    auto banner = std::make_shared<NoticeView>("NoticeBannerView");
    banner->setFrame({{8, top + 4}, {w->bounds().width() - 16, 44}});
    banner->setBackgroundColor(a.backgroundColor);
    banner->layer().cornerRadius = 10;
    banner->layer().masksToBounds = true;
    double x = 12;
    if (content.accessoryImage) {
        auto icon = std::make_shared<UIImageView>(content.accessoryImage);
        icon->setFrame({{x, 10}, {24, 24}});
        icon->setContentMode(UIViewContentMode::ScaleAspectFit);
        icon->setTintColor(a.textColor);
        banner->addSubview(icon);
        x += 32;
    }
    auto label = textLabel(content.title, a.textColor, 15);
    // In a banner 359 wide, the label gets 359 - 12 - 12 = 335 points alone, or 359 - 44 - 12 =
    // 303 beside an icon.
    label->setFrame({{x, 0}, {banner->bounds().width() - x - 12, 44}});
    banner->addSubview(label);
    w->addSubview(banner);
    banner_ = banner;
    slideInAndOut(banner, content.duration, this, [this, raw = banner.get()] {
        // Compares the address so that the end of an older banner cannot clear a newer one.
        if (banner_.get() == raw) banner_.reset();
    });
}

} // namespace lv
