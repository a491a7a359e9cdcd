/*
 * Exercises the application's look through LVUIStyle: fonts, named colours, appearance defaults,
 * table cell styling, image tinting and two animations. Much of it is process-wide state, so a
 * test sets a style or device first and only then creates the views whose values it reads, and the
 * fixture puts the shared parts back afterwards. Animations are stepped with advance(), which lets
 * a test look at a chosen moment of them.
 */
#include <gtest/gtest.h>

#include "platform/ui/AlertView.h"
#include "platform/ui/CircularProgressView.h"
#include "platform/ui/DrawnNoticeBannerPresenter.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITabBar.h"
#include "platform/ui/UIToolbar.h"
#include "shell/LVUIStyle.h"
#include "tests/shell/FontTestSupport.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::UITest;

class ThemeTest : public UITest {
protected:
    void TearDown() override {
        // The language flag, the bar style and the banner presenter are shared by the whole
        // process. Without these lines a themed or Chinese run would colour whichever test comes
        // next.
        isCJKLanguage = false;
        LVUIStyle::setNavBarStyle(true);
        NoticeBanner::setPresenter(nullptr);
        UITest::TearDown();
    }
};

// Lays the text out with Pango and returns how many characters found no glyph, in the font itself
// or in its fallbacks. Zero means the whole text can be drawn.
int unknownGlyphs(const std::string& text, const UIFont& font) {
    PangoLayout* layout = pango_layout_new(sharedPangoContext());
    PangoFontDescription* d = font.pangoDescription();
    pango_layout_set_font_description(layout, d);
    // The layout keeps its own copy of the description, so this one can be freed before the text
    // is set.
    pango_font_description_free(d);
    pango_layout_set_text(layout, text.c_str(), -1);
    int unknown = pango_layout_get_unknown_glyphs_count(layout);
    g_object_unref(layout);
    return unknown;
}

TEST_F(ThemeTest, GothicFamilyDrawsWithTeXGyreAdventorAndCJKUsersGetSystemFonts) {
    isCJKLanguage = false;
    EXPECT_EQ(LVUIStyle::fontOfSize(14).fontName(), "CenturyGothic");
    EXPECT_EQ(LVUIStyle::boldFontOfSize(14).fontName(), "CenturyGothic-Bold");
    EXPECT_EQ(LVUIStyle::italicFontOfSize(14).fontName(), "CenturyGothic-Italic");
    EXPECT_EQ(LVUIStyle::navbarTitleFont().fontName(), "CenturyGothic-Bold");
    EXPECT_EQ(LVUIStyle::navbarTitleFont().pointSize(), UIFont::labelFontSize());
    // The font keeps its theme name while the laid out text uses another family, so the name and
    // the drawn family are checked separately.
    EXPECT_EQ(test::layoutFamily(LVUIStyle::fontOfSize(14)), "TeX Gyre Adventor");
    EXPECT_EQ(test::layoutFamily(LVUIStyle::boldFontOfSize(14)), "TeX Gyre Adventor");
    EXPECT_EQ(test::layoutFamily(LVUIStyle::italicFontOfSize(14)), "TeX Gyre Adventor");

    // "zh-Hans" first: bar titles and bold text in system fonts, the regular
    // and italic theme fonts unchanged.
    isCJKLanguage = true;
    UIFont title = LVUIStyle::navbarTitleFont(), bold = LVUIStyle::boldFontOfSize(15);
    EXPECT_EQ(title.familyName(), "sans-serif");
    EXPECT_GE(title.weight(), UIFontWeight::Bold);
    EXPECT_EQ(bold.familyName(), "sans-serif");
    EXPECT_DOUBLE_EQ(bold.weight(), UIFontWeight::Semibold);
    EXPECT_DOUBLE_EQ(bold.pointSize(), 15);
    EXPECT_EQ(LVUIStyle::fontOfSize(15).fontName(), "CenturyGothic");
    EXPECT_EQ(LVUIStyle::italicFontOfSize(15).fontName(), "CenturyGothic-Italic");
    // The system font has every character of Chinese, Japanese and Korean text.
    EXPECT_EQ(unknownGlyphs("投屏到电视 テレビ 텔레비전", title), 0);
    // The regular font keeps its Latin theme name even for these users, so the Chinese characters
    // have to come from Pango's fallback fonts.
    EXPECT_EQ(unknownGlyphs("投屏到电视", LVUIStyle::fontOfSize(15)), 0);
}

TEST_F(ThemeTest, NamedColoursHaveLightAndDarkValues) {
    for (const char* name : {"Color.MainApp", "Color.MainAppLight", "Color.NavbarBarTint", "Color.NavbarTint",
                             "Color.NavbarText", "Color.TableCellText", "Color.CellThumbBorder",
                             "Color.SelectedCellText"}) {
        auto c = UIColor::colorNamed(name);
        ASSERT_TRUE(c) << name;
        // Being dynamic is not enough: the next check also fails a colour whose light and dark
        // values are the same.
        EXPECT_TRUE(c->isDynamic()) << name;
        EXPECT_NE(c->resolved(false), c->resolved(true)) << name;
    }
}

TEST_F(ThemeTest, LaunchInstallsTheAppearanceDefaults) {
    // False selects the themed bar and true the system look. All three calls come before any bar
    // is built, because the checks read what a new bar picks up.
    LVUIStyle::setNavBarStyle(false);
    LVUIStyle::setBottomBarStyle();
    LVUIStyle::setGlobalStyle();
    UIColor accent = LVUIStyle::color("Color.MainApp");

    UINavigationBar bar;
    EXPECT_EQ(bar.barTintColor, LVUIStyle::color("Color.NavbarBarTint"));
    EXPECT_EQ(bar.titleColor, LVUIStyle::color("Color.NavbarText"));
    EXPECT_EQ(bar.titleFont, LVUIStyle::navbarTitleFont());
    EXPECT_FALSE(bar.translucent);
    EXPECT_EQ(bar.tintColor(), LVUIStyle::color("Color.NavbarTint"));
    UIToolbar toolbar;
    UITabBar tabBar;
    EXPECT_EQ(toolbar.tintColor(), LVUIStyle::color("Color.MainAppLight"));
    EXPECT_EQ(tabBar.tintColor(), LVUIStyle::color("Color.MainAppLight"));
    EXPECT_TRUE(toolbar.translucent && tabBar.translucent);

    CircularProgressView circle;
    EXPECT_EQ(circle.progressTintColor, accent);
    // The track is the accent colour at 0.3 alpha, so both parts of the ring follow one named
    // colour.
    EXPECT_EQ(circle.trackTintColor, accent.colorWithAlphaComponent(0.3));
    EXPECT_EQ(AlertView::appearance().buttonColor, accent);
    EXPECT_EQ(AlertView::appearance().titleFont, LVUIStyle::boldFontOfSize(20));
    EXPECT_EQ(AlertView::appearance().messageFont, LVUIStyle::fontOfSize(UIFont::labelFontSize()));
    EXPECT_EQ(AlertView::appearance().buttonFont, LVUIStyle::fontOfSize(UIFont::buttonFontSize()));
    EXPECT_EQ(ProgressHUD::appearance().progressTintColor, UIColor::blackColor());
    EXPECT_EQ(DrawnNoticeBannerPresenter::appearance().backgroundColor, UIColor::colorWithWhite(0.25, 0.8));

    // The helpers' banner now draws on the key window.
    window().makeKeyAndVisible();
    // The banner view is searched for in the window, which proves that a drawing presenter is in
    // place and not one that merely records.
    NoticeBanner::show({"Renderer found", "", UIImage(), 2});
    EXPECT_FALSE(UIInspector::findAllByClass(window(), "NoticeBannerView").empty());

    // The system look again, and one bar cleared by hand.
    LVUIStyle::setNavBarStyle(true);
    UINavigationBar plain;
    // Switching back must empty the earlier defaults; a bar created now would otherwise still
    // carry the theme.
    EXPECT_FALSE(plain.barTintColor || plain.titleColor || plain.titleFont);
    LVUIStyle::setNavBarStyle(false);
    UINavigationBar cleared;
    // This bar is built under the theme, so it has colours to lose. Clearing changes the one bar,
    // whose tint falls back to the system blue.
    LVUIStyle::clearStyleForNavbar(cleared);
    EXPECT_FALSE(cleared.barTintColor || cleared.titleColor || cleared.titleFont);
    EXPECT_EQ(cleared.tintColor(), UIColor::systemBlueColor());
}

TEST_F(ThemeTest, CellTextSizesOnPadPhoneAndSmallPhone) {
    struct Case {
        DeviceProfile device;
        double text, detail, corner;
    };
    const Case cases[] = {
        {DeviceProfile::pad(), 18, 15, 7},
        {DeviceProfile::phone(), 16, 13, 5},
        {DeviceProfile::smallPhone(), 15, 12, 5},
    };
    for (const Case& c : cases) {
        // The device is applied before the labels are styled, since the sizes are chosen from it:
        // 18 and 15 points on a pad, 16 and 13 on a phone.
        ScreenModel::apply(c.device);
        UILabel text, detail;
        LVUIStyle::initTableCellStyle(&text, &detail);
        EXPECT_EQ(text.font().pointSize(), c.text);
        EXPECT_TRUE(text.font().hasMonospacedDigits());
        EXPECT_DOUBLE_EQ(text.font().weight(), UIFontWeight::Regular);
        EXPECT_EQ(text.textColor(), LVUIStyle::color("Color.TableCellText"));
        EXPECT_EQ(text.highlightedTextColor, LVUIStyle::color("Color.TableCellText"));
        EXPECT_EQ(text.lineBreakMode(), NSLineBreakMode::ByTruncatingMiddle);
        EXPECT_EQ(detail.font().pointSize(), c.detail);
        EXPECT_DOUBLE_EQ(detail.font().weight(), UIFontWeight::Light);
        EXPECT_EQ(detail.textColor(), UIColor::grayColor());
        EXPECT_EQ(detail.lineBreakMode(), NSLineBreakMode::ByTruncatingTail);
        EXPECT_FALSE(text.adjustsFontSizeToFitWidth || detail.adjustsFontSizeToFitWidth);

        // Border off after on keeps the rounded corners.
        UIImageView thumb;
        LVUIStyle::initTableCellImageView(&thumb, true);
        EXPECT_EQ(thumb.layer().cornerRadius, c.corner);
        EXPECT_TRUE(thumb.layer().masksToBounds);
        // The border is one physical pixel wide whatever the screen: at scale 2 that is 0.5
        // points, at scale 3 a third of a point.
        EXPECT_DOUBLE_EQ(thumb.layer().borderWidth, 1.0 / c.device.scale);
        EXPECT_EQ(thumb.layer().borderColor, LVUIStyle::color("Color.CellThumbBorder"));
        // The same view is styled a second time, as happens with a reused cell, so border and
        // clipping from the first call have to be undone.
        LVUIStyle::initTableCellImageView(&thumb, false);
        EXPECT_EQ(thumb.layer().cornerRadius, c.corner);
        EXPECT_FALSE(thumb.layer().masksToBounds);
        EXPECT_EQ(thumb.layer().borderWidth, 0);
    }
    // Missing labels and image views are accepted; these calls only have to return.
    LVUIStyle::initTableCellStyle(nullptr, nullptr);
    LVUIStyle::initTableCellImageView(nullptr, true);
}

TEST_F(ThemeTest, BlendKeepsTheShapeInTheColour) {
    // A half-transparent grey square on the left, nothing on the right.
    auto bitmap = Bitmap::create(20, 10);
    ASSERT_TRUE(bitmap);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) bitmap->setPixel(x, y, {128, 128, 128, 255});
    // At scale 1 the 20 by 10 pixels are also 20 by 10 points, with the painted square covering x
    // from 0 to 9.
    UIImage image = UIImage::imageWithBitmap(std::move(*bitmap), 1);
    UIColor orange = UIColor::colorWithRGBA(1, 0.5, 0, 1);

    UIImage normal = LVUIStyle::blendImage(image, orange, 0);
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal.size(), image.size());
    EXPECT_EQ(normal.scale(), UIScreen::mainScreen().scale());
    // Takes a position in points and reads the matching pixel. The blended image has the screen's
    // scale, so at scale 3 the point (5, 5) is pixel (15, 15).
    auto at = [](const UIImage& img, double x, double y) {
        return img.CGImage()->pixel(int(x * img.scale()), int(y * img.scale()));
    };
    RGBA inside = at(normal, 5, 5), outside = at(normal, 15, 5);
    // In normal mode the source grey vanishes and its shape remains: orange inside, with green at
    // 0.5 of 255, about 128, and full transparency where nothing was painted.
    EXPECT_EQ(inside.a, 255);
    EXPECT_EQ(inside.r, 255);
    EXPECT_NEAR(inside.g, 128, 2);
    EXPECT_EQ(inside.b, 0);
    EXPECT_EQ(outside.a, 0);

    // Overlay on mid grey: the colour's channels pulled toward the grey.
    UIImage overlay = LVUIStyle::blendImage(image, orange, 3);
    RGBA o = at(overlay, 5, 5);
    EXPECT_EQ(o.a, 255);
    // The bounds are loose because only the direction matters: still clearly orange, yet not equal
    // to the normal blend, which shows that the mode argument has an effect.
    EXPECT_GT(o.r, 200);
    EXPECT_LT(o.b, 60);
    EXPECT_NE(o, inside);
    EXPECT_EQ(at(overlay, 15, 5).a, 0);

    // An empty image has nothing to tint and gives an empty image back.
    EXPECT_FALSE(LVUIStyle::blendImage(UIImage(), orange, 0));
}

TEST_F(ThemeTest, PulseAndZoomIn) {
    // Both helpers take a null view and do nothing.
    LVUIStyle::pulseAnimationOnView(nullptr);
    LVUIStyle::zoomInAnimationOnView(nullptr);
    auto view = UIView::make();
    view->setFrame({{0, 0}, {100, 100}});
    window().addSubview(view);
    LVUIStyle::pulseAnimationOnView(view.get());
    auto fade = std::dynamic_pointer_cast<CABasicAnimation>(view->layer().animationForKey("animateOpacity"));
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->keyPath, "opacity");
    EXPECT_EQ(fade->repeatCount, 2);
    EXPECT_TRUE(fade->autoreverses);
    advance(0.3);
    EXPECT_NEAR(view->presentationAlpha(), 0, 0.01);
    advance(0.7);
    // One second in all has passed, so the pulse has ended, its key is gone from the layer and the
    // view is fully opaque again.
    EXPECT_EQ(view->layer().animationForKey("animateOpacity"), nullptr);
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 1);

    LVUIStyle::zoomInAnimationOnView(view.get());
    // The view's own transform is the identity from the start and only the presented one begins at
    // 0.01. When the animation ends, the view therefore stays at full size.
    EXPECT_TRUE(view->transform().isIdentity());
    EXPECT_NEAR(view->presentationTransform().a, 0.01, 1e-9);
    advance(0.3);
    EXPECT_NEAR(view->presentationTransform().a, 1, 1e-9);
}

} // namespace
} // namespace lv
