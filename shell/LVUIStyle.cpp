/*
 * Applies the look in two ways: the bar, banner, progress and alert functions write shared
 * appearance objects, while the cell, label and view functions change the one object they are
 * given. Both rely on the same helpers for named colours and theme fonts. Appearances hold fonts
 * that are already chosen, so isCJKLanguage has to be set before setNavBarStyle and setGlobalStyle
 * run. Image blending stands apart and composes a new image off screen with cairo.
 */
#include "shell/LVUIStyle.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Cairo.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/CAAnimation.h"
#include "platform/ui/CircularProgressView.h"
#include "platform/ui/DrawnNoticeBannerPresenter.h"
#include "platform/ui/ImageDrawing.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITabBar.h"
#include "platform/ui/UIToolbar.h"

namespace lv {

namespace {

enum class CellSize { Pad, Phone, SmallPhone };

// Takes the shorter side so that rotation does not change the result: 320 by 568 and 568 by 320
// both give SmallPhone, while a shorter side of 375 gives Phone. The pad test comes first and
// ignores the size.
CellSize cellSize() {
    if (UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad) return CellSize::Pad;
    CGRect b = UIScreen::mainScreen().bounds();
    return std::min(b.width(), b.height()) > 320 ? CellSize::Phone : CellSize::SmallPhone;
}

// The platform's blend modes in their order, as cairo's operators.
cairo_operator_t blendOperator(std::int32_t mode) {
    static const cairo_operator_t kModes[] = {
        CAIRO_OPERATOR_OVER,        CAIRO_OPERATOR_MULTIPLY,   CAIRO_OPERATOR_SCREEN,     CAIRO_OPERATOR_OVERLAY,
        CAIRO_OPERATOR_DARKEN,      CAIRO_OPERATOR_LIGHTEN,    CAIRO_OPERATOR_COLOR_DODGE, CAIRO_OPERATOR_COLOR_BURN,
        CAIRO_OPERATOR_SOFT_LIGHT,  CAIRO_OPERATOR_HARD_LIGHT, CAIRO_OPERATOR_DIFFERENCE, CAIRO_OPERATOR_EXCLUSION,
        CAIRO_OPERATOR_HSL_HUE,     CAIRO_OPERATOR_HSL_SATURATION, CAIRO_OPERATOR_HSL_COLOR,
        CAIRO_OPERATOR_HSL_LUMINOSITY,
    };
    // The table has 16 entries, so 0 to 15 index it directly, 3 giving OVERLAY; a negative or
    // larger number falls back to OVER.
    if (mode < 0 || mode >= std::int32_t(std::size(kModes))) return CAIRO_OPERATOR_OVER;
    return kModes[mode];
}

} // namespace

UIColor LVUIStyle::color(std::string_view name) {
    return UIColor::colorNamed(name).value_or(UIColor::grayColor());
}

void LVUIStyle::setNavBarStyle(bool systemDefault) {
    UIBarAppearance& bars = UINavigationBar::appearance();
    if (systemDefault) {
        bars.barTintColor.reset();
        bars.tintColor.reset();
        bars.titleColor.reset();
        bars.titleFont.reset();
        return;
    }
    // One appearance serves as the standard and the scroll-edge look.
    bars.barTintColor = color("Color.NavbarBarTint");
    bars.tintColor = color("Color.NavbarTint");
    bars.titleColor = color("Color.NavbarText");
    bars.titleFont = navbarTitleFont();
    bars.translucent = false;
}

void LVUIStyle::setBottomBarStyle() {
    for (UIBarAppearance* bars : {&UIToolbar::appearance(), &UITabBar::appearance()}) {
        bars->tintColor = color("Color.MainAppLight");
        bars->translucent = true;
    }
}

void LVUIStyle::setGlobalStyle() {
    NoticeBannerAppearance& banner = DrawnNoticeBannerPresenter::appearance();
    banner.backgroundColor = UIColor::colorWithWhite(0.25, 0.8);
    banner.textColor = UIColor::whiteColor();
    // The helpers' notices are shown for real from now on. The presenter
    // lives as long as the process (no teardown after the run loop's).
    static auto* presenter = new DrawnNoticeBannerPresenter;
    NoticeBanner::setPresenter(presenter);

    UIColor accent = color("Color.MainApp");
    CircularProgressViewAppearance& circular = CircularProgressView::appearance();
    circular.trackTintColor = accent.colorWithAlphaComponent(0.3);
    circular.progressTintColor = accent;

    AlertViewAppearance& alert = AlertView::appearance();
    alert.buttonColor = accent;
    alert.messageFont = fontOfSize(UIFont::labelFontSize());
    alert.buttonFont = fontOfSize(UIFont::buttonFontSize());
    alert.titleFont = boldFontOfSize(20);

    ProgressHUD::appearance().progressTintColor = UIColor::blackColor();
}

UIFont LVUIStyle::navbarTitleFont() {
    if (isCJKLanguage) return UIFont::boldSystemFontOfSize(UIFont::labelFontSize());
    return UIFont::fontWithName(kFontBold, UIFont::labelFontSize());
}

void LVUIStyle::clearStyleForNavbar(UINavigationBar& bar) {
    bar.barTintColor.reset();
    bar.setTintColor(std::nullopt);
    bar.titleColor.reset();
    bar.titleFont.reset();
    bar.itemsChanged();
}

void LVUIStyle::initTableCellStyle(UILabel* text, UILabel* detail) {
    CellSize size = cellSize();
    if (text) {
        // Sizes for pad, phone and small phone in turn. The detail label uses 15, 13 and 12, three
        // points less in each case.
        double pt = size == CellSize::Pad ? 18 : size == CellSize::Phone ? 16 : 15;
        text->setFont(UIFont::monospacedDigitSystemFontOfSize(pt, UIFontWeight::Regular));
        UIColor c = color("Color.TableCellText");
        text->setTextColor(c);
        // The same colour when highlighted, so selecting the row does not recolour the text.
        text->highlightedTextColor = c;
        text->adjustsFontSizeToFitWidth = false;
        // Cuts the middle, so a long name keeps both its start and its end, such as a file
        // extension.
        text->setLineBreakMode(NSLineBreakMode::ByTruncatingMiddle);
    }
    if (detail) {
        double pt = size == CellSize::Pad ? 15 : size == CellSize::Phone ? 13 : 12;
        detail->setFont(UIFont::monospacedDigitSystemFontOfSize(pt, UIFontWeight::Light));
        detail->setTextColor(UIColor::grayColor());
        detail->highlightedTextColor = UIColor::grayColor();
        detail->adjustsFontSizeToFitWidth = false;
        detail->setLineBreakMode(NSLineBreakMode::ByTruncatingTail);
    }
}

void LVUIStyle::initTableCellImageView(UIImageView* imageView, bool withBorder) {
    if (!imageView) return;
    CALayer& layer = imageView->layer();
    if (withBorder) {
        bool pad = UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad;
        layer.cornerRadius = pad ? 7 : 5;
        layer.masksToBounds = true;
        // One device pixel in points: at a scale of 3 this is about 0.33.
        layer.borderWidth = 1.0 / UIScreen::mainScreen().scale();
        layer.borderColor = color("Color.CellThumbBorder");
    } else {
        // Undoes an earlier call with a border, which matters when an image view is used again for
        // another row.
        layer.masksToBounds = false;
        layer.borderWidth = 0;
    }
}

UIFont LVUIStyle::fontOfSize(double size) { return UIFont::fontWithName(kFontRegular, size); }

UIFont LVUIStyle::boldFontOfSize(double size) {
    if (isCJKLanguage) return UIFont::systemFontOfSize(size, UIFontWeight::Semibold);
    return UIFont::fontWithName(kFontBold, size);
}

UIFont LVUIStyle::italicFontOfSize(double size) { return UIFont::fontWithName(kFontItalic, size); }

void LVUIStyle::pulseAnimationOnView(UIView* view) {
    if (!view) return;
    auto fade = CABasicAnimation::animationWithKeyPath("opacity");
    fade->fromValue = {1.0};
    fade->toValue = {0.0};
    fade->duration = 0.3;
    fade->repeatCount = 2;
    fade->autoreverses = true;
    fade->timingFunction = CAMediaTimingFunction(CAMediaTimingFunction::Name::EaseInEaseOut);
    view->layer().addAnimation(fade, "animateOpacity");
    // Weak, so the pending task does not keep the view alive; if the view is gone by then, lock
    // gives null and nothing is done.
    std::weak_ptr<UIView> weak = view->weak_from_this();
    RunLoop::main().schedule(seconds(1.0), [weak] {
        if (auto v = weak.lock()) v->layer().removeAnimationForKey("animateOpacity");
    });
}

void LVUIStyle::zoomInAnimationOnView(UIView* view) {
    if (!view) return;
    // Sets the start scale at once, even when the caller is inside an animation, so that the next
    // step animates from 0.01. It ends at identity, so a transform the view had before is lost.
    UIView::performWithoutAnimation(
        [view] { view->setTransform(CGAffineTransformScale(CGAffineTransformIdentity, 0.01, 0.01)); });
    UIView::animateWithDuration(0.3, [view] { view->setTransform(CGAffineTransformIdentity); });
}

UIImage LVUIStyle::blendImage(const UIImage& image, UIColor color, std::int32_t blendMode) {
    if (!image) return {};
    CGSize size = image.size();
    double scale = UIScreen::mainScreen().scale();
    CGRect rect{{0, 0}, size};
    // The image's alpha, at this context's pixels, is the mask of the fill.
    auto maskContext = GraphicsContext::imageContext(size, false, scale);
    auto ctx = GraphicsContext::imageContext(size, false, scale);
    // Both contexts get the same picture: one becomes the mask, the other is the backdrop for the
    // blend. If either cannot be made or drawn, the result is a nil image.
    if (!maskContext || !ctx || !maskContext->drawImage(image, rect) || !ctx->drawImage(image, rect)) return {};
    // Moves the picture out, so maskContext must not be used after this.
    UIImage mask = std::move(*maskContext).takeImage();
    CairoSurface maskSurface = wrapBitmap(*mask.CGImage());
    if (!maskSurface) return {};
    cairo_t* cr = ctx->cairo();
    cairo_save(cr);
    // The mask surface is measured in pixels but the context in points. At a scale of 2, a
    // 10-point image has a mask 20 units wide, and halving the units makes it cover 10 points
    // again, pixel on pixel.
    cairo_scale(cr, 1 / scale, 1 / scale);
    setSourceColor(cr, color.resolved(false));
    cairo_set_operator(cr, blendOperator(blendMode));
    // Fills through the mask's alpha: fully transparent pixels stay clear and soft edges are
    // tinted in proportion.
    cairo_mask_surface(cr, maskSurface.get(), 0, 0);
    cairo_restore(cr);
    ctx->markDirty();
    return ctx->makeImage();
}

} // namespace lv
