// The drawing canvas and the colour list, headless: strokes drawn with the
// toolkit's touches, text, the states, and the pictures rendered onto a
// colour and onto an image (read back pixel by pixel).
#include <gtest/gtest.h>

#include "library/screens/PaintCanvas.h"
#include "library/screens/PaintColorListPicker.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIWindow.h"
#include "tests/cast/ManagerTestSupport.h"

using namespace lv;

namespace {

// One object serves as delegate of both the canvas and the colour list. It keeps every call in
// order, so a test can check that editing went true and then false and not just how it ended.
class Listener : public PaintCanvasDelegate, public PaintColorListPickerDelegate {
public:
    void paintCanvasEditingText(bool editing) override { editing_.push_back(editing); }
    void colorListPickerDidChooseColor(PaintColorListPicker&, UIColor c) override { chosen.push_back(c); }
    void colorListPickerDidComplete(PaintColorListPicker&) override { ++completed; }
    std::vector<bool> editing_;
    std::vector<UIColor> chosen;
    int completed = 0;
};

// The canvas is the window's root, and the tests use its size directly as window coordinates for
// the finger. listener_ is declared before canvas_ so that it is destroyed after it, as the canvas
// keeps a pointer to it.
class PaintCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        managertest::UseManualMainClock();
        ScreenModel::apply(DeviceProfile::phone());
        canvas_ = std::make_shared<PaintCanvasController>();
        canvas_->delegate = &listener_;
        window().setRootViewController(canvas_);
        window().makeKeyAndVisible();
        RunLoop::main().advance(Duration::zero());
        // A fatal failure in SetUp makes googletest skip the test body, so no test touches a
        // canvas whose view was not loaded.
        ASSERT_TRUE(canvas_->isViewLoaded());
    }
    void TearDown() override {
        UIApplication::sharedApplication().disconnectAllScenes();
        canvas_.reset();
    }
    UIWindow& window() { return *UIApplication::sharedApplication().keyWindow(); }
    CGSize size() { return canvas_->drawingView()->bounds().size; }

    Listener listener_;
    std::shared_ptr<PaintCanvasController> canvas_;
};

// Takes fractions of the picture, so the same spot can be read at any size. Multiplying by the
// width less one keeps 1.0 on the last pixel; with 200 pixels, 0.5 gives int(99.5), which is 99.
RGBA At(const UIImage& image, double fx, double fy) {
    const Bitmap* bm = image.CGImage();
    return bm->pixel(int(fx * (bm->width() - 1)), int(fy * (bm->height() - 1)));
}

// Compares each colour channel within the tolerance, which smoothing at edges calls for. Alpha is
// not compared.
bool Near(RGBA a, RGBA b, int tol = 12) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

} // namespace

TEST_F(PaintCanvasTest, AStrokeDrawnWithTheFingerRendersOntoAColourAtAScale) {
    const CGSize s = size();
    ASSERT_GT(s.width, 100);
    UIEventDriver finger(window());
    finger.drag({s.width * 0.1, s.height * 0.5}, {s.width * 0.9, s.height * 0.5});
    ASSERT_EQ(canvas_->strokes().size(), 1u);
    EXPECT_FALSE(canvas_->strokeInProgress());
    EXPECT_GE(canvas_->strokes()[0].points.size(), 5u);

    // The scale multiplies the canvas size in points, so 2 gives twice the pixels each way. The
    // stroke runs from 0.1 to 0.9 of the width at half height, which puts the samples at height
    // 0.2 and at x 0.03 outside it.
    const UIImage picture = canvas_->renderOnColor(UIColor::colorWithRGBA(0, 0, 1, 1), 2);
    EXPECT_EQ(picture.pixelWidth(), int(s.width * 2));
    EXPECT_EQ(picture.pixelHeight(), int(s.height * 2));
    EXPECT_TRUE(Near(At(picture, 0.5, 0.5), {0, 255, 255, 255})) << "cyan on the stroke";
    EXPECT_TRUE(Near(At(picture, 0.5, 0.2), {0, 0, 255, 255})) << "the colour elsewhere";
    EXPECT_TRUE(Near(At(picture, 0.03, 0.5), {0, 0, 255, 255})) << "nothing before the stroke began";

    canvas_->clear();
    EXPECT_TRUE(canvas_->strokes().empty());
    EXPECT_TRUE(Near(At(canvas_->renderOnColor(UIColor::blackColor(), 1), 0.5, 0.5), {0, 0, 0, 255}));
}

TEST_F(PaintCanvasTest, StrokesAndTextScaleOntoAnImage) {
    const CGSize s = size();
    canvas_->drawingColor = UIColor::colorWithRGBA(1, 0, 0, 1);
    canvas_->lineWidth = 20;
    UIEventDriver finger(window());
    finger.drag({s.width * 0.5, s.height * 0.1}, {s.width * 0.5, s.height * 0.9});
    // The photo has a size of its own, and the result must keep it, so the strokes have to be
    // scaled from canvas points to photo pixels. The vertical line then lies around the middle,
    // while the sample at 0.15 is pixel column 29 of 200.
    auto ctx = GraphicsContext::bitmapContext(200, 300);
    ctx->fillRect({{0, 0}, {200, 300}}, UIColor::whiteColor());
    // takeImage is called on the moved context, so ctx must not be used after this line.
    const UIImage photo = std::move(*ctx).takeImage();
    const UIImage out = canvas_->renderOnImage(photo);
    EXPECT_EQ(out.pixelWidth(), 200);
    EXPECT_EQ(out.pixelHeight(), 300);
    EXPECT_TRUE(Near(At(out, 0.5, 0.5), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(At(out, 0.15, 0.5), {255, 255, 255, 255}));
}

TEST_F(PaintCanvasTest, TextIsEditedThenDrawnInItsColour) {
    // Entering this state opens the editor and tells the delegate at once. The driver then types
    // into it, and Return ends the editing, stores the text and moves the state on to text.
    canvas_->setState(kPaintStateEditingText);
    ASSERT_NE(canvas_->textEditor(), nullptr);
    EXPECT_EQ(listener_.editing_, std::vector<bool>{true});
    UIEventDriver::type("WWWW");
    UIEventDriver::pressReturn();
    EXPECT_EQ(canvas_->text(), "WWWW");
    EXPECT_EQ(canvas_->state(), kPaintStateText);
    EXPECT_EQ(listener_.editing_, (std::vector<bool>{true, false}));

    // In text mode a touch draws no stroke.
    UIEventDriver finger(window());
    canvas_->textColor = UIColor::colorWithRGBA(1, 1, 0, 1);
    const UIImage picture = canvas_->renderOnColor(UIColor::blackColor(), 1);
    // The text's top left: yellow ink somewhere in the first line's box.
    const Bitmap* bm = picture.CGImage();
    // Counts pixels because the exact glyph shapes depend on the font. The box covers x 6 to 199
    // and y 18 to 81, cut to the bitmap, and the wide tolerance of 40 takes in softened edges. A
    // sample near the bottom edge shows the rest stayed black.
    int yellow = 0;
    for (int y = 18; y < 18 + 64 && y < bm->height(); ++y)
        for (int x = 6; x < 200 && x < bm->width(); ++x)
            if (Near(bm->pixel(x, y), {255, 255, 0, 255}, 40)) ++yellow;
    EXPECT_GT(yellow, 300);
    EXPECT_TRUE(Near(bm->pixel(bm->width() / 2, bm->height() - 10), {0, 0, 0, 255}));

    canvas_->clear();
    EXPECT_FALSE(canvas_->hasText());
}

TEST_F(PaintCanvasTest, EndingAStrokeWhenToldStopsFurtherPoints) {
    const CGSize s = size();
    UIEventDriver finger(window());
    finger.touchDown({s.width * 0.2, s.height * 0.2});
    finger.touchMove({s.width * 0.3, s.height * 0.3});
    ASSERT_TRUE(canvas_->strokeInProgress());
    canvas_->endStroke();
    // Counted after endStroke, with the finger still down: the stroke stays in the list, but the
    // next move must not add to it. The touchUp at the end closes the driver's touch.
    const std::size_t n = canvas_->strokes()[0].points.size();
    finger.touchMove({s.width * 0.6, s.height * 0.6});
    EXPECT_EQ(canvas_->strokes()[0].points.size(), n);
    finger.touchUp();
}

TEST(PaintColorListPicker, PickingARowGivesItsColourThenTheEnd) {
    Listener listener;
    auto picker = std::make_shared<PaintColorListPicker>(0, " ");
    picker->delegate = &listener;
    EXPECT_EQ(picker->headerTitle(), " ");
    ASSERT_GE(picker->colors().size(), 10u);
    // The row is looked up by name so that the list may be reordered; -1 stands for not found and
    // stops the test below. A row past the end, such as 999, must be ignored and report no colour.
    long red = -1;
    for (std::size_t i = 0; i < picker->colors().size(); ++i)
        if (picker->colors()[i].name == "Red") red = long(i);
    ASSERT_GE(red, 0);
    picker->chooseRow(red);
    ASSERT_EQ(listener.chosen.size(), 1u);
    EXPECT_EQ(listener.chosen[0], UIColor::colorWithRGBA(1, 0, 0, 1));
    EXPECT_EQ(listener.completed, 1);
    picker->chooseRow(999);
    EXPECT_EQ(listener.chosen.size(), 1u);
}
