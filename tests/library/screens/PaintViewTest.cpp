// The paint view in an LVNavigationController presented over a root screen,
// on the main loop's manual clock, with the media manager's recording
// control point: saves (files read back with python3-pil and our decoder),
// the no-renderer message and the panel, leaving and returning, the
// backgrounds, the button colours, the modes and the stored colours.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "library/screens/LVPaintViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/ToastMessage.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/LVNavigationController.h"
#include "tests/cast/ManagerTestSupport.h"
#include "tests/server/ServerTestWorld.h"

using namespace lv;
namespace fs = std::filesystem;

namespace {

// Returns the text of the toast's first label. The result is empty when no toast is showing, which
// the casting test uses to check that no message appeared.
std::string ToastText(UIView& view) {
    UIView* toast = ToastMessage::current(view);
    if (!toast) return {};
    for (const auto& sub : toast->subviews())
        if (auto* label = dynamic_cast<UILabel*>(sub.get())) return label->text();
    return {};
}

// "W H" of a picture as python3-pil reads it.
std::string PilSize(const std::string& path) {
    // The path goes to Python as an argument inside single quotes, so it must not contain one
    // itself. If Python or the imaging module fails, nothing is printed and the result is empty,
    // which the caller's sscanf count then catches.
    const std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                            "print(im.format, im.size[0], im.size[1])\" '" + path + "'";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A picture of a single colour, so that what is later read back, or worked out as its dominant
// colour, is known beforehand. The context is used up by takeImage.
UIImage Plain(int w, int h, UIColor c) {
    auto ctx = GraphicsContext::bitmapContext(w, h);
    ctx->fillRect({{0, 0}, {double(w), double(h)}}, c);
    return std::move(*ctx).takeImage();
}

// The default tolerance is wide because most pictures compared here were saved as JPEG, which
// changes colours slightly. Alpha is left out.
bool Near(RGBA a, RGBA b, int tol = 30) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// Each test starts with a bare root screen and opens the paint view over it with Open; Leave
// closes it again while paint_ still holds the controller. There is no renderer until WithRenderer
// is called. The defaults and the paint folder outlast a test, so SetUp clears them.
class PaintViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::World::get();
        managertest::UseManualMainClock();
        ScreenModel::apply(DeviceProfile::phone());
        // Without a stored count the numbering starts over, so the first save is paint_1.jpg, and
        // without stored colours the canvas has its defaults.
        for (const char* k : {"paintCount", "paintColor", "paintTextColor", "PhotoSizeType"})
            UserDefaults::standard().removeObjectForKey(k);
        // A picture left by an earlier run would let the checks for an existing file pass without
        // a save.
        fs::remove_all(LVDataCenter::paintPath());
        // Set before shareInstance so that the manager is built with the recording control point,
        // to which cp_ then points.
        LVMediaManager::setParts(managertest::RecordingParts(log_, &cp_));
        LVMediaManager::shareInstance().start();
        root_ = std::make_shared<UIViewController>();
        window().setRootViewController(root_);
        window().makeKeyAndVisible();
        Settle();
    }
    // The panel is detached first, then 30 s on the manual clock let delayed work finish while the
    // view and the manager still exist. The controllers are released before the manager is
    // removed, and the parts are cleared so that a later manager does not write to this test's
    // log.
    void TearDown() override {
        if (auto panel = LVControlView::sharedInstance()) panel->detach();
        LVControlView::resetSharedInstance();
        Advance(30);
        UIApplication::sharedApplication().disconnectAllScenes();
        paint_.reset();
        root_.reset();
        LVMediaManager::removeInstance();
        LVMediaManager::setParts({});
    }
    UIWindow& window() { return *UIApplication::sharedApplication().keyWindow(); }
    void Advance(double s) { RunLoop::main().advance(seconds(s)); }
    void Settle() { RunLoop::main().advance(Duration::zero()); }

    // Makes a new controller each time, so opening again after Leave shows what was really stored.
    // The 1.5 s cover loading and the presentation. A failed ASSERT returns only from this helper,
    // not from the test.
    void Open() {
        paint_ = std::make_shared<LVPaintViewController>();
        auto nav = LVNavigationController::sceneWithRoot(paint_);
        nav->modalPresentationStyle = UIModalPresentationStyle::FullScreen;
        root_->presentViewController(nav, false);
        Advance(1.5);
        ASSERT_TRUE(paint_->isViewLoaded());
    }
    // Calls the close button's action directly, then gives the dismissal and the work on leaving 2
    // s to finish.
    void Leave() {
        paint_->onClose(nullptr);
        Advance(2);
    }
    // The device list is filled before index 0 is selected, since the index refers to it. The
    // tests call this before Open.
    void WithRenderer() {
        LVMediaManager::shareInstance().addServer();
        cp_->renderers = {managertest::Device("Living room TV", "u1")};
        LVMediaManager::shareInstance().setMediaRenderer(0);
        Settle();
    }
    // A photo picked in the image picker the background menu presents.
    void Pick(const UIImage& image) {
        // The action at index 1 is the one that presents the image picker. Its handler is run
        // directly, and the clock is moved so that the presentation is complete before the picker
        // is looked up.
        auto* action = paint_->bkgrdButton->menu->allActions()[1];
        action->handler(*action);
        Advance(1);
        auto* picker = dynamic_cast<UIImagePickerController*>(paint_->presentedViewController());
        ASSERT_TRUE(picker);
        UIImagePickerInfo info;
        info.mediaType = "public.image";
        info.originalImage = image;
        // Plays the picker's part by handing the photo to the paint view as its delegate. The view
        // must then dismiss the picker itself, which is checked after another second.
        paint_->imagePickerController(*picker, info);
        Advance(1);
        EXPECT_FALSE(paint_->presentedViewController());
    }
    // The drawing view's size in points. It does not start at the window's corner, so the tests
    // add its converted origin before moving the finger.
    CGSize CanvasSize() { return paint_->canvas->drawingView()->bounds().size; }

    managertest::Log log_ = std::make_shared<std::vector<std::string>>();
    managertest::RecordingCtrlPoint* cp_ = nullptr;
    std::shared_ptr<UIViewController> root_;
    std::shared_ptr<LVPaintViewController> paint_;
};

} // namespace

TEST_F(PaintViewTest, LoadingSetsTheCanvasButtonsAndMessage) {
    paint_ = std::make_shared<LVPaintViewController>();
    auto nav = LVNavigationController::sceneWithRoot(paint_);
    nav->modalPresentationStyle = UIModalPresentationStyle::FullScreen;
    root_->presentViewController(nav, false);
    // The steps of Open are repeated here because the opening message has to be read after 0.5 s,
    // while it is still up, and not after the 1.5 s Open waits.
    Advance(0.5);
    EXPECT_EQ(ToastText(paint_->view()), NSLocalizedString("Paint on TV"));
    Advance(1);
    EXPECT_EQ(paint_->mediaType, MediaType::Photo);
    EXPECT_EQ(paint_->canvas->state(), kPaintStateDrawing);
    EXPECT_EQ(paint_->canvas->drawingColor, UIColor::colorWithRGBA(0, 1, 1, 1));
    EXPECT_EQ(paint_->canvas->textColor, UIColor::whiteColor());
    EXPECT_EQ(paint_->bkgrdButton->currentTitle(), "\uF03E");
    EXPECT_EQ(paint_->clearButton->currentTitle(), "\uF016");
    EXPECT_EQ(paint_->colorButton->currentTitle(), "\uF111");
    EXPECT_EQ(paint_->saveButton->currentTitle(), "\uF144");
    EXPECT_EQ(paint_->toggleDrawingButton->currentTitle(), "\uF031");
    EXPECT_EQ(paint_->colorButton->titleColorForState(UIControlStateNormal), paint_->canvas->drawingColor);
    EXPECT_TRUE(paint_->bkgrdButton->showsMenuAsPrimaryAction);
    ASSERT_TRUE(paint_->bkgrdButton->menu);
    EXPECT_EQ(paint_->bkgrdButton->menu->allActions().size(), 2u);
    EXPECT_DOUBLE_EQ(paint_->saveButton->layer().shadowOpacity, 0.8);
    EXPECT_FALSE(paint_->navigationController()->interactivePopGestureRecognizer().isEnabled());
}

TEST_F(PaintViewTest, SavesAreNumberedAndOnlyOurPicturesGoWhenLeaving) {
    // Stored before the view is opened and the picture saved; this value selects the 720p size
    // that the height check below relies on.
    UserDefaults::standard().setInteger(3, "PhotoSizeType");
    Open();
    paint_->onSave(nullptr);
    const std::string first = LVDataCenter::paintPath() + "/paint_1.jpg";
    ASSERT_TRUE(fs::exists(first));
    const CGSize s = CanvasSize();
    const std::string pil = PilSize(first);
    int w = 0, h = 0;
    char fmt[16] = {};
    // The width of 15 leaves room in fmt for the closing zero. A result other than 3 means the
    // picture could not be read, and the output is shown.
    ASSERT_EQ(std::sscanf(pil.c_str(), "%15s %d %d", fmt, &w, &h), 3) << pil;
    EXPECT_STREQ(fmt, "JPEG");
    EXPECT_EQ(h, 720);  // portrait, in the 720p box
    // The height fills the box and the width follows the canvas's shape: a canvas twice as high as
    // wide would give 360. The margin of 1.5 allows for rounding to whole pixels.
    EXPECT_NEAR(w, 720 * s.width / s.height, 1.5);

    // Without a renderer: the message, and the panel still told.
    EXPECT_EQ(ToastText(paint_->view()), NSLocalizedString("MSG_NO_RENDERER"));
    ASSERT_TRUE(ToastMessage::current(paint_->view()));
    EXPECT_EQ(ToastMessage::current(paint_->view())->backgroundColor(), UIColor::whiteColor());
    EXPECT_EQ(paint_->controlPanel->title(), NSLocalizedString("BTN_TEXT_PAINT"));
    EXPECT_FALSE(paint_->controlPanel->thumbnail().isNil());
    EXPECT_EQ(paint_->controlPanel->mediaType(), MediaType::Photo);
    EXPECT_FALSE(paint_->controlPanel->mediaAuthor());

    // A file the paint view did not make, in the same folder. It has to survive leaving, which
    // shows that the folder is not simply emptied.
    std::ofstream(LVDataCenter::paintPath() + "/notes.txt") << "keep me";
    Leave();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(LVDataCenter::paintPath() + "/notes.txt"));
    // The count stays stored after the pictures are deleted, so the next visit goes on with
    // paint_2.jpg and does not use a name again.
    EXPECT_EQ(UserDefaults::standard().integerForKey("paintCount"), 1);

    Open();
    EXPECT_EQ(paint_->paintCount, 1);
    paint_->onSave(nullptr);
    EXPECT_TRUE(fs::exists(LVDataCenter::paintPath() + "/paint_2.jpg"));
    EXPECT_FALSE(fs::exists(first));
    fs::remove(LVDataCenter::paintPath() + "/notes.txt");
    Leave();
    EXPECT_FALSE(fs::exists(LVDataCenter::paintPath() + "/paint_2.jpg"));
}

TEST_F(PaintViewTest, AStrokeAndATextShowInTheSavedPicture) {
    Open();
    const CGSize s = CanvasSize();
    const CGPoint origin = paint_->canvas->drawingView()->convertPointToWindow({0, 0});
    UIEventDriver finger(window());
    finger.drag({origin.x + s.width * 0.1, origin.y + s.height * 0.4}, {origin.x + s.width * 0.9, origin.y + s.height * 0.4});
    ASSERT_EQ(paint_->canvas->strokes().size(), 1u);

    // The canvas has no text yet, so the switch goes straight into editing. The save button is
    // hidden until Return ends the editing.
    paint_->onTaggleDrawingMode(nullptr);
    ASSERT_EQ(paint_->canvas->state(), kPaintStateEditingText);
    EXPECT_TRUE(paint_->saveButton->isHidden());
    UIEventDriver::type("MMMM");
    UIEventDriver::pressReturn();
    EXPECT_EQ(paint_->canvas->state(), kPaintStateText);
    EXPECT_FALSE(paint_->saveButton->isHidden());

    paint_->onSave(nullptr);
    const UIImage saved = UIImage::imageWithContentsOfFile(LVDataCenter::paintPath() + "/paint_1.jpg");
    ASSERT_FALSE(saved.isNil());
    const Bitmap* bm = saved.CGImage();
    // Pixels per point. The saved picture keeps the canvas's shape, so one factor serves both
    // directions: the stroke at 0.4 of the height is found in pixel row s.height * 0.4 * k.
    const double k = bm->width() / s.width;
    EXPECT_TRUE(Near(bm->pixel(bm->width() / 2, int(s.height * 0.4 * k)), {0, 255, 255, 255})) << "the cyan stroke";
    EXPECT_TRUE(Near(bm->pixel(bm->width() / 2, int(s.height * 0.7 * k)), {0, 0, 0, 255})) << "black elsewhere";
    int white = 0;
    // Counts near-white pixels in the box around the first line of text, 6 to 200 points across
    // and 18 to 90 down, turned into pixels and cut to the bitmap. A count does not depend on the
    // exact letter shapes.
    for (int y = int(18 * k); y < int(90 * k) && y < bm->height(); ++y)
        for (int x = int(6 * k); x < int(200 * k) && x < bm->width(); ++x)
            if (Near(bm->pixel(x, y), {255, 255, 255, 255}, 40)) ++white;
    EXPECT_GT(white, 200) << "the white text";
}

TEST_F(PaintViewTest, BackgroundsClearThePainting) {
    Open();
    // Gives the canvas something to lose, so the check after the new background shows that it was
    // cleared.
    paint_->canvas->setText("hello");
    Pick(Plain(300, 200, UIColor::colorWithRGBA(1, 0, 0, 1)));
    ASSERT_TRUE(paint_->backgrdView);
    EXPECT_FALSE(paint_->backgrdView->image().isNil());
    EXPECT_FALSE(paint_->canvas->hasText());
    EXPECT_EQ(paint_->view().backgroundColor(), UIColor::blackColor());

    paint_->canvas->setText("again");
    PaintColorListPicker bg(0, " ");
    // The picker is never put on screen; the delegate method is called directly. Choosing a plain
    // colour must also remove the photo view left by the pick above, or the photo would still
    // cover it.
    paint_->colorListPickerDidChooseColor(bg, UIColor::colorWithRGBA(0, 0, 1, 1));
    EXPECT_FALSE(paint_->backgrdView);
    EXPECT_FALSE(paint_->canvas->hasText());
    EXPECT_EQ(paint_->view().backgroundColor(), UIColor::colorWithRGBA(0, 0, 1, 1));

    // The pen picker colours the pen, or the text in text mode.
    PaintColorListPicker pen(0, "");
    paint_->colorListPickerDidChooseColor(pen, UIColor::redColor());
    EXPECT_EQ(paint_->canvas->drawingColor, UIColor::redColor());
    EXPECT_EQ(paint_->colorButton->titleColorForState(UIControlStateNormal), UIColor::redColor());
}

TEST_F(PaintViewTest, ButtonColoursFollowThePhotosDominantColour) {
    Open();
    struct Case {
        const char* what;
        double grey;
        UIColor close, buttons;
    };
    // The greys lie on either side of two limits. At 0.95 everything turns black, at 0.65 the
    // close button is already white while the others stay black, and at 0.2 the others turn light
    // grey.
    const Case cases[] = {
        {"near white", 0.95, UIColor::blackColor(), UIColor::blackColor()},
        {"mid grey", 0.65, UIColor::whiteColor(), UIColor::blackColor()},
        {"dark", 0.2, UIColor::whiteColor(), UIColor::lightGrayColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pick(Plain(640, 480, UIColor::colorWithWhite(c.grey, 1)));
        EXPECT_EQ(paint_->closeButton->tintColor(), c.close);
        // The colour button is left out on purpose of this list, as its title shows the pen or
        // text colour and not a contrast to the photo.
        for (UIButton* b : {paint_->bkgrdButton.get(), paint_->clearButton.get(), paint_->toggleDrawingButton.get(),
                            paint_->saveButton.get()})
            EXPECT_EQ(b->titleColorForState(UIControlStateNormal), c.buttons);
    }
}

TEST_F(PaintViewTest, ModeSwitching) {
    Open();
    // With no text yet the switch leads into editing. Once a text exists it only goes back and
    // forth between drawing and text, as the last steps show, and the button's glyph changes with
    // the mode.
    paint_->onTaggleDrawingMode(nullptr);
    EXPECT_EQ(paint_->canvas->state(), kPaintStateEditingText);
    EXPECT_EQ(paint_->toggleDrawingButton->currentTitle(), "\uF1FC");
    paint_->onTaggleDrawingMode(nullptr);  // in 3 nothing happens
    EXPECT_EQ(paint_->canvas->state(), kPaintStateEditingText);
    UIEventDriver::type("hi");
    UIEventDriver::pressReturn();
    ASSERT_EQ(paint_->canvas->state(), kPaintStateText);
    paint_->onTaggleDrawingMode(nullptr);
    EXPECT_EQ(paint_->canvas->state(), kPaintStateDrawing);
    EXPECT_EQ(paint_->toggleDrawingButton->currentTitle(), "\uF031");
    paint_->onTaggleDrawingMode(nullptr);  // with text: straight to 2
    EXPECT_EQ(paint_->canvas->state(), kPaintStateText);
    EXPECT_EQ(paint_->colorButton->titleColorForState(UIControlStateNormal), paint_->canvas->textColor);
}

TEST_F(PaintViewTest, ColoursComeBackAndADamagedValueLeavesThemUnset) {
    Open();
    paint_->canvas->drawingColor = UIColor::colorWithRGBA(1, 0.5, 0, 1);
    paint_->canvas->textColor = UIColor::colorWithRGBA(0, 0, 1, 1);
    paint_->onSave(nullptr);
    Leave();
    EXPECT_TRUE(UserDefaults::standard().synchronize());
    // This is a new controller with a new canvas, so the two colours can only come from the stored
    // values.
    Open();
    EXPECT_EQ(paint_->canvas->drawingColor, UIColor::colorWithRGBA(1, 0.5, 0, 1));
    EXPECT_EQ(paint_->canvas->textColor, UIColor::colorWithRGBA(0, 0, 1, 1));
    Leave();

    // Two kinds of damage: data that holds no colour, and a value that is a string and not data at
    // all. Both must leave the canvas with its default colours.
    UserDefaults::standard().setObject(Value(Data{'n', 'o', 'p', 'e'}), "paintColor");
    UserDefaults::standard().setObject(Value(std::string("garbage")), "paintTextColor");
    Open();
    EXPECT_EQ(paint_->canvas->drawingColor, UIColor::colorWithRGBA(0, 1, 1, 1));
    EXPECT_EQ(paint_->canvas->textColor, UIColor::whiteColor());
}

TEST_F(PaintViewTest, ASaveIsCastAsAFileOfTheServer) {
    WithRenderer();
    Open();
    // Drops what selecting the renderer and opening the view have logged, so an "open" found below
    // comes from the save.
    log_->clear();
    paint_->onSave(nullptr);
    // Right after the save the button gives way to a running activity indicator, and no message
    // shows because there is a renderer. After 2 s on the clock the button must be back.
    EXPECT_TRUE(paint_->saveButton->isHidden());
    ASSERT_TRUE(paint_->activatorPlaying);
    EXPECT_TRUE(paint_->activatorPlaying->isAnimating());
    EXPECT_EQ(ToastText(paint_->view()), "");
    Advance(2);
    EXPECT_FALSE(paint_->saveButton->isHidden());
    bool opened = false;
    for (const auto& c : *log_)
        if (c.rfind("open ", 0) == 0 && c.find("/Files/Paint/paint_1.jpg") != std::string::npos) opened = true;
    EXPECT_TRUE(opened) << ::testing::PrintToString(*log_);
}

TEST_F(PaintViewTest, TheSceneOfMiscIsThePaintViewInItsNavigationController) {
    // The storyboard can make the scene only once it is registered, so this comes before the
    // lookup by name.
    LVPaintViewController::registerScene();
    auto scene = UIStoryboard::storyboardWithName("misc").instantiateViewControllerWithIdentifier("paintView");
    auto nav = std::dynamic_pointer_cast<LVNavigationController>(scene);
    ASSERT_TRUE(nav);
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<LVPaintViewController>(nav->viewControllers()[0]));
    EXPECT_EQ(nav->modalPresentationStyle, UIModalPresentationStyle::FullScreen);
}

TEST_F(PaintViewTest, LeavingStopsARendererThatReportsStoppedAndRotationEndsTheStroke) {
    WithRenderer();
    Open();
    const CGSize s = CanvasSize();
    const CGPoint origin = paint_->canvas->drawingView()->convertPointToWindow({0, 0});
    UIEventDriver finger(window());
    finger.touchDown({origin.x + s.width * 0.2, origin.y + s.height * 0.2});
    finger.touchMove({origin.x + s.width * 0.3, origin.y + s.height * 0.3});
    ASSERT_TRUE(paint_->canvas->strokeInProgress());
    // Called directly in place of a real rotation, with the finger still down: the stroke must end
    // here, since the points that follow would belong to another layout.
    paint_->willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation::LandscapeLeft, 0.3);
    EXPECT_FALSE(paint_->canvas->strokeInProgress());
    finger.touchUp();

    // The first round uses the view already open, the second opens a new one. The log is cleared
    // after opening, so a "stop" can only come from leaving; it is expected for state 2 and not
    // for state 1.
    for (int state : {1, 2}) {
        SCOPED_TRACE(state);
        if (state == 2) Open();
        cp_->state = state;
        log_->clear();
        Leave();
        bool stopped = false;
        for (const auto& c : *log_) stopped = stopped || c == "stop";
        EXPECT_EQ(stopped, state == 2) << ::testing::PrintToString(*log_);
    }
}

TEST_F(PaintViewTest, PictureOfTheScreen) {
    Open();
    const CGSize s = CanvasSize();
    const CGPoint origin = paint_->canvas->drawingView()->convertPointToWindow({0, 0});
    UIEventDriver finger(window());
    finger.drag({origin.x + s.width * 0.2, origin.y + s.height * 0.3}, {origin.x + s.width * 0.8, origin.y + s.height * 0.5});
    PaintColorListPicker bg(0, " ");
    paint_->colorListPickerDidChooseColor(bg, UIColor::colorWithWhite(0.9, 1));
    // Drawn a second time because choosing the background cleared the first stroke, and the
    // picture should show one.
    finger.drag({origin.x + s.width * 0.2, origin.y + s.height * 0.3}, {origin.x + s.width * 0.8, origin.y + s.height * 0.5});
    window().layoutIfNeeded();
    const std::string dir = std::string(LUMIVO_BINARY_DIR) + "/test-output/library";
    fs::create_directories(dir);
    ASSERT_TRUE(UIViewRenderer::writePNG(window(), dir + "/paint-view.png", 2));
    // The save button's glyph is drawn in black (near-white background) by the icon font.
    const UIImage shot = UIViewRenderer::imageOfView(*paint_->saveButton, 1);
    const Bitmap* bm = shot.CGImage();
    int dark = 0;
    for (int y = 0; y < bm->height(); ++y)
        for (int x = 0; x < bm->width(); ++x)
            if (bm->pixel(x, y).a > 200 && bm->pixel(x, y).r < 60) ++dark;
    EXPECT_GT(dark, 100);
}

TEST_F(PaintViewTest, OverAPhotoTheSaveIsThePhotoAsShownWithTheStroke) {
    Open();
    // The photo is 1 to 2 in shape. The saved picture must have the canvas's shape instead,
    // because what is saved is the photo as the view shows it and not the original file.
    Pick(Plain(300, 600, UIColor::colorWithRGBA(1, 0, 0, 1)));
    window().layoutIfNeeded();
    const CGSize s = CanvasSize();
    const CGPoint origin = paint_->canvas->drawingView()->convertPointToWindow({0, 0});
    UIEventDriver finger(window());
    finger.drag({origin.x + s.width * 0.1, origin.y + s.height * 0.5}, {origin.x + s.width * 0.9, origin.y + s.height * 0.5});
    ASSERT_EQ(paint_->canvas->strokes().size(), 1u);
    paint_->onSave(nullptr);
    const UIImage saved = UIImage::imageWithContentsOfFile(LVDataCenter::paintPath() + "/paint_1.jpg");
    ASSERT_FALSE(saved.isNil());
    const Bitmap* bm = saved.CGImage();
    // The photo view's picture, scaled for the TV like any other.
    EXPECT_NEAR(double(bm->width()) / bm->height(), s.width / s.height, 0.01);
    // The stroke runs through the middle, so the centre pixel is cyan, while the one at a quarter
    // of the height lies off the stroke and shows the red photo.
    const RGBA mid = bm->pixel(bm->width() / 2, bm->height() / 2);
    EXPECT_TRUE(Near(mid, {0, 255, 255, 255})) << "the stroke: " << int(mid.r) << " " << int(mid.g) << " " << int(mid.b);
    EXPECT_TRUE(Near(bm->pixel(bm->width() / 2, bm->height() / 4), {255, 0, 0, 255})) << "the photo";
}
