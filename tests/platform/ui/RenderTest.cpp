/*
 * Draws small view trees off screen and checks the pixels. Most tests build a box with fixed
 * frames, compare its picture with a stored one through matchesStored, then read single pixels for
 * the one property that matters. Scale 1 is used for those shots, so a point in the layout is a
 * pixel in the bitmap. Later subviews lie above earlier ones, and several tests depend on the
 * order in which they are added.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITabBar.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIVisualEffectView.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::matchesStored;
using test::UITest;

class RenderTest : public UITest {};

// Four coloured quarters, so that scaling and clipping show.
UIImage quarters(int w, int h) {
    auto ctx = GraphicsContext::imageContext({double(w), double(h)}, true, 1);
    // Halves are computed as doubles: 160 x 90 gives four quarters of 80 x 45.
    ctx->fillRect({{0, 0}, {w / 2.0, h / 2.0}}, {0.9, 0.2, 0.2, 1});
    ctx->fillRect({{w / 2.0, 0}, {w / 2.0, h / 2.0}}, {0.2, 0.7, 0.2, 1});
    ctx->fillRect({{0, h / 2.0}, {w / 2.0, h / 2.0}}, {0.2, 0.3, 0.9, 1});
    ctx->fillRect({{w / 2.0, h / 2.0}, {w / 2.0, h / 2.0}}, {0.9, 0.8, 0.1, 1});
    // Taking the image uses up the context, hence the move.
    return std::move(*ctx).takeImage();
}

TEST_F(RenderTest, RoundedBorderedImage) {
    auto box = std::make_shared<UIView>(CGRect{{0, 0}, {120, 90}});
    box->setBackgroundColor(UIColor::whiteColor());
    auto image = std::make_shared<UIImageView>(quarters(160, 90));
    image->setFrame({{10, 10}, {100, 70}});
    // Filling 100 x 70 from 160 x 90 scales by 70 / 90, which makes the picture about 124 wide.
    // Some 12 points stick out on either side, so the clipping has something to cut.
    image->setContentMode(UIViewContentMode::ScaleAspectFill);
    image->layer().cornerRadius = 12;
    image->layer().masksToBounds = true;
    image->layer().borderWidth = 2;
    image->layer().borderColor = UIColor::blackColor();
    box->addSubview(image);
    EXPECT_TRUE(matchesStored(*box, "rounded-image"));
    // A corner outside the rounding stays the background.
    UIImage shot = UIViewRenderer::imageOfView(*box, 1);
    // The rounding's centre is at (22, 22). The middle of pixel (11, 11) is about 14.8 away from
    // it, more than the radius of 12, so neither picture nor border may reach it.
    EXPECT_EQ(shot.CGImage()->pixel(11, 11), (RGBA{255, 255, 255, 255}));
}

TEST_F(RenderTest, TruncatedLabels) {
    auto box = std::make_shared<UIView>(CGRect{{0, 0}, {160, 70}});
    box->setBackgroundColor(UIColor::whiteColor());
    auto tail = std::make_shared<UILabel>(CGRect{{5, 5}, {150, 20}});
    tail->setText("A rather long title that cannot fit");
    auto middle = std::make_shared<UILabel>(CGRect{{5, 25}, {150, 20}});
    middle->setText("Another long name of a file.mp4");
    middle->setLineBreakMode(NSLineBreakMode::ByTruncatingMiddle);
    auto shrunk = std::make_shared<UILabel>(CGRect{{5, 45}, {150, 20}});
    shrunk->setText("Shrinks to fit its width");
    shrunk->adjustsFontSizeToFitWidth = true;
    // The factor sets the lower limit: 17 * 0.5 = 8.5. The text must become smaller than 17 but
    // fit before it gets there, so nothing is cut off.
    shrunk->minimumScaleFactor = 0.5;
    for (auto& l : {tail, middle, shrunk}) box->addSubview(l);
    EXPECT_TRUE(tail->isTruncated());
    EXPECT_TRUE(middle->isTruncated());
    EXPECT_LT(shrunk->effectiveFontSize(), 17);
    EXPECT_GE(shrunk->effectiveFontSize(), 8.5);
    EXPECT_FALSE(shrunk->isTruncated());
    EXPECT_TRUE(matchesStored(*box, "truncated-labels"));
}

TEST_F(RenderTest, ALabelOfAnyNumberOfLinesWrapsOverTheLinesItsHeightHolds) {
    const std::string text(
        "Transfer files from your computer: open the address below in a web browser on the same WiFi network, "
        "then drop files.");
    const std::string message = text + " Then more.";
    // The heights and the truncated flags below belong to this very text, so a changed message
    // stops the test here.
    ASSERT_EQ(message.size(), 128u);
    struct Case {
        const char* name;
        int lines;
        NSLineBreakMode mode;
        double height;
        bool truncated;
    };
    // Zero lines stands for any number, leaving the height as the limit: 108 holds the whole text
    // and 44 doesn't. In the last row both limits apply, and the smaller one, the height, wins.
    const Case cases[] = {
        {"as many lines as needed, room for all", 0, NSLineBreakMode::ByTruncatingTail, 108, false},
        {"as many lines as needed, cut at the last line that fits", 0, NSLineBreakMode::ByTruncatingTail, 44, true},
        {"word wrapping", 0, NSLineBreakMode::ByWordWrapping, 108, false},
        {"three lines asked, two fit", 3, NSLineBreakMode::ByTruncatingTail, 44, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = std::make_shared<UILabel>(CGRect{{0, 0}, {268, c.height}});
        label->setBackgroundColor(UIColor::whiteColor());
        label->setTextColor(UIColor::blackColor());
        label->setText(message);
        label->setNumberOfLines(c.lines);
        label->setLineBreakMode(c.mode);
        EXPECT_EQ(label->isTruncated(), c.truncated);
        // The rows with ink: more than one line's height of them.
        UIImage shot = UIViewRenderer::imageOfView(*label, 1);
        const Bitmap& b = *shot.CGImage();
        // -1 means no ink found yet. The first dark row sets top once, and each dark row moves
        // bottom down: ink in rows 5 to 60 gives an extent of 56.
        int top = -1, bottom = -1;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                if (b.pixel(x, y).r < 128) {
                    if (top < 0) top = y;
                    bottom = y;
                    // One dark pixel is enough for a row, so the rest of it is skipped.
                    break;
                }
        ASSERT_GE(top, 0);
        double line = label->font().lineHeight();
        // A single line can't fill one and a half line heights, so passing this takes at least two
        // lines.
        EXPECT_GT(bottom - top + 1, 1.5 * line) << top << "..." << bottom;
        EXPECT_LE(bottom, int(c.height));
        if (c.height >= 108) EXPECT_GT(bottom - top + 1, 2.5 * line);  // three lines or more
    }
    // Measured for a width, the text of any number of lines takes all its lines.
    UILabel measure;
    measure.setText(message);
    measure.setNumberOfLines(0);
    // The height of 0 passed in is no limit: the answer still covers more than two and a half
    // lines.
    EXPECT_GT(measure.sizeThatFits({268, 0}).height, 2.5 * measure.font().lineHeight());
}

TEST_F(RenderTest, SliderSwitchAndProgress) {
    auto box = std::make_shared<UIView>(CGRect{{0, 0}, {220, 110}});
    box->setBackgroundColor(UIColor::whiteColor());
    auto slider = std::make_shared<UISlider>();
    slider->setFrame({{10, 5}, {200, 31}});
    slider->maximumValue = 100;
    // The range is set first, so 25 lies inside it when it arrives and the thumb stands at a
    // quarter of the track.
    slider->setValue(25);
    slider->minimumTrackTintColor = UIColor{0.9, 0.3, 0.1, 1};
    auto toggle = std::make_shared<UISwitch>();
    toggle->setFrame({{10, 45}, {51, 31}});
    toggle->setOn(true);
    auto progress = std::make_shared<UIProgressView>();
    progress->setFrame({{10, 90}, {200, 4}});
    progress->setProgress(0.6f);
    auto ring = std::make_shared<RoundProgressView>();
    ring->setFrame({{80, 40}, {40, 40}});
    ring->trackTintColor = UIColor::colorWithWhite(0.5, 0.3);
    ring->progressTintColor = UIColor{0.1, 0.5, 0.9, 1};
    ring->setProgress(0.25);
    // The controls have different types, so the vector names the common pointer type the loop
    // needs.
    for (UIViewRef v : std::vector<UIViewRef>{slider, toggle, progress, ring}) box->addSubview(v);
    EXPECT_TRUE(matchesStored(*box, "controls"));
}

TEST_F(RenderTest, BlurOverStripes) {
    auto box = std::make_shared<UIView>(CGRect{{0, 0}, {120, 80}});
    // Stripe i covers x from 20 * i to 20 * i + 20, yellow for even i and black for odd. The blur
    // spans x 20 to 100 and so lies over stripes 1 to 4.
    for (int i = 0; i < 6; ++i) {
        auto stripe = std::make_shared<UIView>(CGRect{{i * 20.0, 0}, {20, 80}});
        stripe->setBackgroundColor(i % 2 ? UIColor::blackColor() : UIColor{1, 0.8, 0, 1});
        box->addSubview(stripe);
    }
    auto blur = std::make_shared<UIVisualEffectView>(UIBlurEffect::effectWithStyle(UIBlurEffectStyle::Light));
    blur->setFrame({{20, 20}, {80, 40}});
    blur->layer().cornerRadius = 8;
    // Added after the stripes, so they lie beneath it and can be blurred.
    box->addSubview(blur);
    EXPECT_TRUE(matchesStored(*box, "blur"));
    // Inside the blur the stripes run into each other: no pure black is left.
    UIImage shot = UIViewRenderer::imageOfView(*box, 1);
    RGBA mid = shot.CGImage()->pixel(50, 40);
    EXPECT_GT(int(mid.r) + mid.g + mid.b, 150);
}

// A translucent bar over a row of text hides it as a blurred material: under
// the bar the text's sharp edges are gone (neighbouring pixels differ little),
// though its dark shows through as a soft shade; the same row beside the bar
// stays sharp.
TEST_F(RenderTest, TranslucentBarBlursTheTextUnderIt) {
    auto box = std::make_shared<UIView>(CGRect{{0, 0}, {300, 60}});
    box->setBackgroundColor(UIColor::whiteColor());
    // The same text twice, each starting at its label's left edge. The bar covers x 150 to 300 and
    // with it only the second label.
    for (double x : {10.0, 160.0}) {
        auto label = std::make_shared<UILabel>(CGRect{{x, 0}, {140, 60}});
        label->setText("Write a Review");
        label->setFont(UIFont::boldSystemFontOfSize(22));
        label->setTextColor(UIColor::blackColor());
        box->addSubview(label);
    }
    auto bar = std::make_shared<UITabBar>();
    bar->setFrame({{150, 0}, {150, 60}});
    box->addSubview(bar);
    const UIImage shot = UIViewRenderer::imageOfView(*box, 1);
    const Bitmap* bm = shot.CGImage();
    ASSERT_NE(bm, nullptr);
    // The largest step between horizontal neighbours, and the darkest pixel.
    auto measure = [&](int x0, int x1) {
        // Both start at the value any pixel can beat: no step at all, and full white.
        int step = 0, darkest = 255;
        for (int y = 5; y < 55; ++y)
            for (int x = x0; x < x1; ++x) {
                // Looks one pixel to the right, so x1 has to stay below the bitmap's width. Black
                // text on white has equal channels, and green alone is enough to tell its
                // brightness.
                step = std::max(step, std::abs(int(bm->pixel(x + 1, y).g) - int(bm->pixel(x, y).g)));
                darkest = std::min(darkest, int(bm->pixel(x, y).g));
            }
        return std::pair{step, darkest};
    };
    // Both spans are 135 wide and begin at their label's left edge, so they cover the same
    // letters. The uncovered one proves that the text is sharp and dark to begin with.
    auto [plainStep, plainDark] = measure(10, 145);
    auto [barStep, barDark] = measure(160, 295);
    EXPECT_GT(plainStep, 150);
    EXPECT_LT(plainDark, 60);
    EXPECT_LT(barStep, 6) << "the text under the bar keeps sharp edges";
    // Two limits hold the shade in a band: above 150 the letters aren't plainly visible, and below
    // 246 the bar isn't simply opaque.
    EXPECT_GT(barDark, 150) << "the text under the bar stays dark";
    EXPECT_LT(barDark, 246) << "nothing of the text shows through";
}

TEST_F(RenderTest, ABufferBarSentBehindTheSliderShowsBehindItsParts) {
    // A player's slider with a buffer bar behind it: the filled track and
    // the thumb stay on top of the bar, and the bar shows where the empty
    // track is clear.
    auto box = std::make_shared<UIView>(CGRect{{0, 0}, {300, 31}});
    box->setBackgroundColor(UIColor::whiteColor());
    auto slider = std::make_shared<UISlider>();
    slider->setFrame({{0, 0}, {300, 31}});
    slider->minimumValue = 0;
    slider->maximumValue = 100;
    slider->setValue(50);
    slider->minimumTrackTintColor = UIColor{1, 0, 0, 1};
    slider->maximumTrackTintColor = UIColor::clearColor();
    box->addSubview(slider);
    auto bar = std::make_shared<UIProgressView>();
    bar->setFrame({{0, 14}, {300, 4}});
    bar->progressTintColor = UIColor{0, 0, 1, 1};
    bar->trackTintColor = UIColor{0, 0, 1, 1};
    // The bar is full and blue along its whole length, so a blue pixel at the filled track would
    // mean that it lies on top.
    bar->setProgress(1);
    slider->addSubview(bar);
    // addSubview puts the bar above the slider's own parts, so it has to be sent behind them
    // afterwards.
    slider->sendSubviewToBack(bar.get());
    UIImage image = UIViewRenderer::imageOfView(*box, 1);
    const Bitmap* bitmap = image.CGImage();
    ASSERT_NE(bitmap, nullptr);
    auto at = [&](int x, int y) { return bitmap->pixel(x, y); };
    // At 50 of 100 the thumb stands in the middle, x 150. The other two samples are well clear of
    // it, and y 15 lies within the bar, which spans 14 to 18.
    RGBA thumb = at(150, 15), filled = at(60, 15), empty = at(250, 15);
    EXPECT_GT(thumb.r, 240);  // the white thumb
    EXPECT_GT(thumb.g, 240);
    EXPECT_GT(filled.r, 200);  // the red filled track
    EXPECT_LT(filled.b, 60);
    EXPECT_GT(empty.b, 200);  // the blue bar through the clear empty track
    EXPECT_LT(empty.r, 60);
    // The parts are the slider's own subviews, above the bar.
    ASSERT_EQ(slider->subviews().size(), 4u);
    EXPECT_EQ(slider->subviews().front().get(), bar.get());
    EXPECT_EQ(slider->subviews().back()->className(), "UISliderThumb");
}

TEST_F(RenderTest, TemplateSymbolTakesTheTint) {
    UIImage trash = UIImage::systemImageNamed("trash", {30});
    ASSERT_TRUE(trash);
    EXPECT_TRUE(trash.isTemplate());
    EXPECT_EQ(trash.size(), (CGSize{30, 30}));
    // An unknown name gives an empty image and a message naming it on the error stream. Capturing
    // starts before the call so that the message can be read back.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(UIImage::systemImageNamed("no.such.symbol"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no.such.symbol"), std::string::npos);

    auto box = std::make_shared<UIView>(CGRect{{0, 0}, {80, 40}});
    box->setBackgroundColor(UIColor::whiteColor());
    auto red = std::make_shared<UIImageView>(trash);
    red->setFrame({{5, 5}, {30, 30}});
    red->setTintColor(UIColor{1, 0, 0, 1});
    // Both views share one image, so each colour has to come from its view's tint and not from the
    // picture.
    auto blue = std::make_shared<UIImageView>(trash);
    blue->setFrame({{45, 5}, {30, 30}});
    blue->setTintColor(UIColor{0, 0, 1, 1});
    box->addSubview(red);
    box->addSubview(blue);
    EXPECT_TRUE(matchesStored(*box, "template-symbol"));
}

// A see-through view's shadow follows what it draws (here a small square in
// its middle), not its bounds; a view with a background keeps the box shadow.
TEST_F(RenderTest, ShadowOfASeeThroughViewFollowsItsContent) {
    // The same tree is drawn twice and differs only in the glyph view's background. That view
    // covers 20 to 80 of the box, and the blue square inside it 40 to 60.
    for (bool withBackground : {false, true}) {
        SCOPED_TRACE(withBackground);
        auto box = std::make_shared<UIView>(CGRect{{0, 0}, {100, 100}});
        box->setBackgroundColor(UIColor::whiteColor());
        auto glyph = std::make_shared<UIView>(CGRect{{20, 20}, {60, 60}});
        if (withBackground) glyph->setBackgroundColor({1, 1, 1, 1});
        auto dot = std::make_shared<UIView>(CGRect{{20, 20}, {20, 20}});
        dot->setBackgroundColor({0, 0, 1, 1});
        glyph->addSubview(dot);
        glyph->layer().shadowOpacity = 0.8;
        glyph->layer().shadowRadius = 3;
        // Without an offset the shadow spreads evenly, so one side of the square can stand for the
        // others.
        glyph->layer().shadowOffset = {0, 0};
        glyph->layer().shadowColor = UIColor::blackColor();
        box->addSubview(glyph);
        const UIImage shot = UIViewRenderer::imageOfView(*box, 1);
        const Bitmap* bm = shot.CGImage();
        // Just outside the glyph view's corner: shaded only for the box shadow;
        // just outside the blue square (inside the see-through view): shaded.
        if (withBackground) {
            // (18, 18) is two pixels outside the view's corner but far from the blue square, so
            // only a shadow of the whole box can darken it.
            EXPECT_LT(bm->pixel(18, 18).r, 245);
        } else {
            EXPECT_EQ(bm->pixel(18, 18).r, 255);
            EXPECT_LT(bm->pixel(50, 38).r, 235);
            // Soft, and never darker than black at the shadow's opacity: the
            // square (40..60) has no darker ring around it.
            int darkest = 255;
            // Walks the surroundings of the square and leaves out x and y from 38 to 61, which is
            // the square with a margin of two pixels.
            for (int y = 30; y < 70; ++y)
                for (int x = 30; x < 70; ++x)
                    if (x < 38 || x >= 62 || y < 38 || y >= 62) darkest = std::min(darkest, int(bm->pixel(x, y).r));
            // Black at 0.8 over white leaves 255 * 0.2 = 51. The extra 1 allows for rounding.
            EXPECT_GE(darkest, int(255 * (1 - 0.8)) - 1);
            // Pixel 36 is farther from the square's edge at 40 than pixel 39, and so must be
            // lighter.
            EXPECT_GT(bm->pixel(36, 50).r, bm->pixel(39, 50).r);  // fading outwards
        }
        EXPECT_EQ(bm->pixel(50, 50).b, 255);
    }
}

TEST_F(RenderTest, NamedAndDynamicColors) {
    auto main = UIColor::colorNamed("Color.MainApp");
    ASSERT_TRUE(main.has_value());
    EXPECT_TRUE(main->isDynamic());
    // An unknown name gives an empty optional, not some default colour.
    EXPECT_FALSE(UIColor::colorNamed("Color.Nothing"));

    auto v = std::make_shared<UIView>(CGRect{{0, 0}, {10, 10}});
    window().addSubview(v);
    struct Watcher : UIView {
        int changes = 0;
        void traitCollectionDidChange(const UITraitCollection&) override { ++changes; }
    };
    auto w = std::make_shared<Watcher>();
    // The watcher sits below the view whose style changes, so the count shows that the change is
    // passed down to subviews.
    v->addSubview(w);
    v->setBackgroundColor(*main);
    // The colour is set once and drawn twice. Its red goes from 0x1E to 0x42 after the override
    // alone, so a dynamic colour is resolved when it is drawn and not when it is set.
    EXPECT_EQ(UIViewRenderer::imageOfView(*v, 1).CGImage()->pixel(5, 5).r, 0x1E);
    v->setOverrideUserInterfaceStyle(UIUserInterfaceStyle::Dark);
    // Exactly one: neither joining the tree nor the drawing above may count as a change.
    EXPECT_EQ(w->changes, 1);
    EXPECT_EQ(UIViewRenderer::imageOfView(*v, 1).CGImage()->pixel(5, 5).r, 0x42);
}

TEST_F(RenderTest, InspectorDumpAndFind) {
    auto root = std::make_shared<UIView>(window().bounds());
    root->setBackgroundColor(UIColor::whiteColor());
    root->setAccessibilityIdentifier("root");
    window().addSubview(root);
    auto title = std::make_shared<UILabel>(CGRect{{16, 60}, {200, 24}});
    title->setText("Devices");
    auto play = UIButton::buttonWithType(UIButtonType::System);
    play->setTitle("Play");
    play->setImage(UIImage::systemImageNamed("play.fill"));
    play->setFrame({{16, 100}, {100, 44}});
    play->setAccessibilityIdentifier("play");
    // The controls are put into different states, such as disabled, on, part-way, hidden or
    // badged, so that the dump has more than frames to describe.
    play->setEnabled(false);
    auto toggle = std::make_shared<UISwitch>();
    toggle->setFrame({{300, 100}, {51, 31}});
    toggle->setOn(true);
    auto slider = std::make_shared<UISlider>();
    slider->setFrame({{16, 160}, {300, 31}});
    slider->setValue(0.5f);
    auto hidden = std::make_shared<UILabel>(CGRect{{0, 0}, {10, 10}});
    hidden->setText("secret");
    hidden->setHidden(true);
    auto toolbar = std::make_shared<UIToolbar>();
    // Every frame here is a fixed number, which keeps the dump the same from run to run and lets
    // it be compared as text.
    toolbar->setFrame({{0, 766}, {390, 44}});
    toolbar->setItems({UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Trash), UIBarButtonItem::flexibleSpace(),
                       UIBarButtonItem::withTitle("Edit", UIBarButtonItemStyle::Plain, {})});
    auto tabs = std::make_shared<UITabBar>();
    tabs->setFrame({{0, 200}, {390, 49}});
    auto home = UITabBarItem::withTitle("Home", UIImage::systemImageNamed("house"), UIImage::systemImageNamed("house.fill"));
    auto files = UITabBarItem::withTitle("Files", UIImage::systemImageNamed("folder"), {});
    files->badgeValue = "3";
    tabs->setItems({home, files});
    tabs->setSelectedItem(home.get());
    for (UIViewRef v : std::vector<UIViewRef>{title, play, toggle, slider, hidden, toolbar, tabs}) root->addSubview(v);

    EXPECT_TRUE(test::matchesStoredText(UIInspector::dump(*root), "inspector-dump.txt"));
    EXPECT_EQ(UIInspector::findByIdentifier(*root, "play"), play.get());
    EXPECT_EQ(UIInspector::findByText(*root, "Devices"), title.get());
    // One button view for each of the two items. The bar makes them itself from setItems, so they
    // are found by class name.
    EXPECT_EQ(UIInspector::findAllByClass(*root, "UITabBarButton").size(), 2u);
    EXPECT_TRUE(matchesStored(*root, "inspector-screen"));
}

} // namespace
} // namespace lv
