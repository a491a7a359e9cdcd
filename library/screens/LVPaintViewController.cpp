/*
 * Lets the user draw and type on a canvas over a plain colour or a photo, and turns the result
 * into numbered JPEG files for playing on a renderer. onSave flattens background and canvas,
 * writes the file and, if a renderer is there, has playCurrentMedia pass it to LVMediaManager.
 * paintCount links these steps: it names the file, and it is read from the user defaults in
 * viewDidLoad and written back, with the two canvas colours, when the screen closes. One colour
 * picker serves both background and brush, told apart by its header title. viewDidLoad has to run
 * first, as it makes the canvas and buttons that the handlers use.
 */
#include "library/screens/LVPaintViewController.h"

#include <filesystem>
#include <fstream>
#include <regex>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/DominantColor.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Analytics.h"
#include "platform/ui/ToastMessage.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UIStoryboard.h"
#include "shell/LVDataCenter.h"
#include "shell/LVNavigationController.h"
#include "shell/LVUIStyle.h"
#include "shell/MediaTypeCode.h"
#include "shell/UIStoryboardLumivo.h"

using namespace lv;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "Paint";
constexpr const char* kPaintCountKey = "paintCount";
constexpr const char* kPaintColorKey = "paintColor";
constexpr const char* kPaintTextColorKey = "paintTextColor";
constexpr double kButtonSize = 56;

} // namespace

void LVPaintViewController::registerScene() {
    UIStoryboard::registerScene(UIStoryboardLumivo::kMisc, kSceneIdentifier, [] {
        // The scene is a navigation controller with the paint screen as its root. This is the case
        // in which onClose dismisses instead of popping.
        auto nav = LVNavigationController::sceneWithRoot(std::make_shared<LVPaintViewController>());
        nav->modalPresentationStyle = UIModalPresentationStyle::FullScreen;
        return nav;
    });
}

LVPaintViewController::LVPaintViewController() = default;

// showTransitionHudFor schedules its timer with this as the target, so whatever is pending is
// cancelled with the screen.
LVPaintViewController::~LVPaintViewController() { RunLoop::main().cancelTarget(this); }

// Number 7 gives "paint_7.jpg" in the paint folder. playCurrentMedia builds the same name for the
// server path, and removePaintFiles matches it by pattern, so the three must change together.
std::string LVPaintViewController::paintFilePath(int number) {
    return (fs::path(LVDataCenter::paintPath()) / ("paint_" + std::to_string(number) + ".jpg")).string();
}

// Reads what storeColor wrote: a property list of four numbers for red, green, blue and alpha.
// Anything that is missing, has another count or lies out of range gives nullopt, and the caller
// keeps its default.
std::optional<UIColor> LVPaintViewController::storedColor(std::string_view key) {
    const Value v = UserDefaults::standard().objectForKey(key);
    if (v.isNull()) return std::nullopt;
    const Data& bytes = v.asData();
    auto list = PropertyList::read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!list || !list->isArray() || list->asArray().size() != 4) return std::nullopt;
    double c[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const Value& x = list->asArray()[i];
        if (!x.isReal() && !x.isInteger()) return std::nullopt;
        c[i] = x.asDouble();
        // Written as a negated range test so that NaN is refused too, since it fails both
        // comparisons.
        if (!(c[i] >= 0 && c[i] <= 1)) return std::nullopt;
    }
    return UIColor::colorWithRGBA(c[0], c[1], c[2], c[3]);
}

void LVPaintViewController::storeColor(const UIColor& color, std::string_view key) {
    // The order red, green, blue, alpha is the one storedColor reads back.
    auto xml = PropertyList::writeXML(Value(Array{Value(color.red), Value(color.green), Value(color.blue),
                                                  Value(color.alpha)}));
    // If the list cannot be written, the colour stored earlier stays.
    if (!xml) return;
    UserDefaults::standard().setObject(Value(Data(xml->begin(), xml->end())), key);
}

std::shared_ptr<UIButton> LVPaintViewController::makeButton(const char* glyph, const std::string& id,
                                                            void (LVPaintViewController::*action)(UIView*)) {
    auto b = std::make_shared<UIButton>();
    b->setTitle(glyph);
    // The title is a glyph of the icon font, so the button needs this font to show it as a
    // picture.
    b->titleLabel().setFont(UIFont::fontWithName(kIconFont, 30));
    b->setTitleColor(UIColor::lightGrayColor());
    b->setAccessibilityIdentifier(id);
    // Just the size matters here. viewDidLayoutSubviews gives each button its place.
    b->setFrame({{0, 0}, {kButtonSize, kButtonSize}});
    if (action)
        b->addTarget(this, [this, action](UIControl* sender, UIEvent*) { (this->*action)(sender); },
                     UIControlEventTouchUpInside);
    view().addSubview(b);
    return b;
}

// ---- view life ----

void LVPaintViewController::viewDidLoad() {
    cast_viewDidLoad(MediaType::Photo);

    canvas = std::make_shared<PaintCanvasController>();
    // The usual order for a child controller: added as a child, its view inserted, then told that
    // the move is done. Index 0 keeps the canvas under the buttons added later.
    addChildViewController(canvas);
    view().insertSubview(canvas->view().shared_from_this(), 0);
    canvas->view().setFrame(view().bounds());
    canvas->didMoveToParentViewController(this);
    canvas->delegate = this;

    canvas->setState(kPaintStateDrawing);
    canvas->textColor = UIColor::whiteColor();
    canvas->font = UIFont::boldSystemFontOfSize(64);
    canvas->fontSize = 64;
    canvas->textEditingInsets = {12, 6, 0, 6};
    canvas->textInsets = {6, 6, 6, 6};
    // A sixth of the width, but at most 64: 320 points give about 53.3, and 390 points would give
    // 65 and are held at 64.
    canvas->originalFontSize = std::min(64.0, view().bounds().width() / 6);
    canvas->textAlignment = NSTextAlignment::Left;
    canvas->drawingColor = UIColor::colorWithRGBA(0, 1, 1, 1);

    // The count goes on from the last visit although the files are deleted on closing, so a new
    // picture does not take the name of one from before.
    paintCount = int(UserDefaults::standard().integerForKey(kPaintCountKey));
    // With a count of 0 the stored colours are not looked at, and cyan for drawing and white for
    // text stay as set above.
    if (paintCount > 0) {
        // An unreadable value leaves the colour unset (the canvas keeps its own).
        if (auto c = storedColor(kPaintColorKey)) canvas->drawingColor = *c;
        if (auto c = storedColor(kPaintTextColorKey)) canvas->textColor = *c;
    }

    bkgrdButton = makeButton(kGlyphBackground, "PaintBackground", &LVPaintViewController::onBackground);
    clearButton = makeButton(kGlyphClear, "PaintClear", &LVPaintViewController::onClear);
    toggleDrawingButton = makeButton(kGlyphText, "PaintMode", &LVPaintViewController::onTaggleDrawingMode);
    colorButton = makeButton(kGlyphColor, "PaintColor", &LVPaintViewController::onColor);
    saveButton = makeButton(kGlyphSave, "PaintSave", &LVPaintViewController::onSave);
    // Made by hand because it shows a system image and has another size than the glyph buttons of
    // makeButton.
    closeButton = std::make_shared<UIButton>();
    closeButton->setImage(UIImage::systemImageNamed("xmark.circle"));
    closeButton->setAccessibilityIdentifier("PaintClose");
    closeButton->setFrame({{0, 0}, {44, 44}});
    closeButton->addTarget(this, [this](UIControl* sender, UIEvent*) { onClose(sender); }, UIControlEventTouchUpInside);
    view().addSubview(closeButton);

    for (auto* b : {bkgrdButton.get(), clearButton.get(), toggleDrawingButton.get(), colorButton.get(), saveButton.get()}) {
        // Without an offset the shadow spreads evenly around the glyph.
        b->layer().shadowOffset = {0, 0};
        b->layer().shadowOpacity = 0.8;
        b->layer().shadowRadius = 3;
        b->layer().shadowColor = UIColor::darkGrayColor();
    }
    bkgrdButton->menu = bkgrdMenu();
    // A tap opens the menu directly, so the background choice is made in bkgrdMenu's actions and
    // onBackground has nothing to do.
    bkgrdButton->showsMenuAsPrimaryAction = true;
    // The glyph of this button shows the colour in use, and it is set again whenever the mode or
    // the colour changes.
    colorButton->setTitleColor(canvas->drawingColor);
    view().setBackgroundColor(UIColor::blackColor());

    if (auto tracker = Analytics::sharedInstance().defaultTracker()) tracker->sendScreenView("Paint");
}

void LVPaintViewController::viewDidLayoutSubviews() {
    const CGRect b = view().bounds();
    if (canvas) canvas->view().setFrame(b);
    // The background photo is sized along with the canvas, so both keep covering the same area
    // when the bounds change.
    if (backgrdView) backgrdView->setFrame(b);
    const double top = view().safeAreaInsets().top + 8;
    const double bottom = b.height() - view().safeAreaInsets().bottom - kButtonSize - 8;
    // 44 points wide and starting 52 from the right edge, which leaves a margin of 8.
    if (closeButton) closeButton->setFrame({{b.width() - 52, top}, {44, 44}});
    UIButton* row[] = {bkgrdButton.get(), clearButton.get(), toggleDrawingButton.get(), colorButton.get(),
                       saveButton.get()};
    // Five buttons and six equal gaps fill the width. At 390 points the gap is (390 - 280) / 6,
    // about 18.3, so the buttons start at about 18.3, 92.7 and so on, and the last one ends 18.3
    // before the edge.
    const double gap = (b.width() - 5 * kButtonSize) / 6;
    for (int i = 0; i < 5; ++i)
        if (row[i]) row[i]->setFrame({{gap + i * (kButtonSize + gap), bottom}, {kButtonSize, kButtonSize}});
    // The spinner stands in for the save button and has to follow it.
    if (activatorPlaying && saveButton) activatorPlaying->setFrame(saveButton->frame());
}

void LVPaintViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    cast_viewWillAppear(animated);
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(true, false);
        nav->setToolbarHidden(true, false);
    }
    // True when the screen is being opened, not when it comes back from under a picker, so the
    // pulse, the hint and the preparation for sharing are not repeated then.
    if (isMovingToParentViewController() || (navigationController() && navigationController()->isBeingPresented())) {
        LVUIStyle::pulseAnimationOnView(saveButton.get());
        ToastStyle style;
        style.backgroundColor = UIColor::darkGrayColor();
        style.font = LVUIStyle::fontOfSize(UIFont::labelFontSize());
        style.horizontalPadding = 30;
        style.verticalPadding = 20;
        ToastMessage::show(NSLocalizedString("Paint on TV"), view(), ToastPosition::Center, 1, style);
        LVMediaManager::shareInstance().prepareForSharingMediaType(MediaType::Files);
    }
}

void LVPaintViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // Otherwise a stroke begun at the left edge could be taken for the swipe that goes back.
    if (auto* nav = navigationController()) nav->interactivePopGestureRecognizer().setEnabled(false);
}

void LVPaintViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    cast_viewWillDisappear(animated);
    // Brings the save button back now instead of waiting for the timer.
    stopTransitionAnimation();
}

void LVPaintViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    auto* nav = navigationController();
    // A picker laid over the screen can also make it disappear. The clean-up below must wait until
    // the screen is closed, popped or dismissed, or the pictures would be deleted while the user
    // is still painting.
    if (!((nav && nav->isBeingDismissed()) || isMovingFromParentViewController() || isBeingDismissed())) return;
    removePaintFiles();
    auto& defaults = UserDefaults::standard();
    defaults.setInteger(paintCount, kPaintCountKey);
    if (canvas) {
        // Stored even if nothing was saved, but viewDidLoad reads them back just when the count is
        // above 0.
        storeColor(canvas->drawingColor, kPaintColorKey);
        storeColor(canvas->textColor, kPaintTextColorKey);
    }
    defaults.synchronize();
    if (LVMediaManager::shareInstance().lastTransportState() == 2) LVMediaManager::shareInstance().stopMedia();
}

// Only our own pictures go: "Paint" is an ordinary documents folder, and
// what else the user put there stays. The folder goes when it is empty.
void LVPaintViewController::removePaintFiles() {
    // The whole name has to match: "paint_12.jpg" does, while "paint_12.jpeg" and "my_paint_1.jpg"
    // do not.
    static const std::regex kPaintFile("paint_[0-9]+\\.jpg");
    const fs::path dir = LVDataCenter::paintPath();
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    // Collected first and removed afterwards, because it is unspecified whether a directory
    // iterator notices entries deleted during the walk.
    std::vector<fs::path> ours;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.is_regular_file(ec) && std::regex_match(entry.path().filename().string(), kPaintFile))
            ours.push_back(entry.path());
    for (const auto& p : ours) fs::remove(p, ec);
    // On an error is_empty returns false, and the folder stays.
    if (fs::is_empty(dir, ec)) fs::remove(dir, ec);
}

void LVPaintViewController::willAnimateRotationToInterfaceOrientation(UIInterfaceOrientation, double) {
    // Ends a stroke under way before the canvas gets its new size, so that it does not go on in
    // different coordinates.
    if (canvas) canvas->endStroke();
}

// ---- buttons ----

void LVPaintViewController::onBackground(UIView*) {}

std::shared_ptr<UIMenu> LVPaintViewController::bkgrdMenu() {
    // The button holds the menu, the menu its actions, and the screen the button. A strong pointer
    // in the actions would close that ring and keep the screen alive for good.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto fixed = UIAction::actionWithTitle(NSLocalizedString("Fixed Color"), UIImage::systemImageNamed("paintpalette"),
                                           "FixedColor", [weak](UIAction&) {
                                               // The blank passed as header title matters:
                                               // colorListPickerDidChooseColor takes any non-empty
                                               // title to mean the background.
                                               if (auto self = std::dynamic_pointer_cast<LVPaintViewController>(weak.lock()))
                                                   self->presentColorPicker(" ");
                                           });
    auto image = UIAction::actionWithTitle(NSLocalizedString("FILE_Image"), UIImage::systemImageNamed("photo"), "Image",
                                           [weak](UIAction&) {
                                               auto self = std::dynamic_pointer_cast<LVPaintViewController>(weak.lock());
                                               if (!self) return;
                                               auto picker = std::make_shared<UIImagePickerController>();
                                               picker->delegate = self.get();
                                               self->presentViewController(picker, true);
                                           });
    return UIMenu::menuWithTitle(NSLocalizedString("Background"), {}, 0, {fixed, image});
}

// headerTitle is more than a text to show. Empty means the brush or text colour, anything else the
// background colour.
void LVPaintViewController::presentColorPicker(const std::string& headerTitle) {
    auto picker = std::make_shared<PaintColorListPicker>(0, headerTitle);
    picker->delegate = this;
    presentViewController(std::make_shared<UINavigationController>(picker), true);
}

void LVPaintViewController::onColor(UIView*) { presentColorPicker(""); }

void LVPaintViewController::onClear(UIView*) {
    // Clears strokes and text alone; the background colour or photo stays.
    canvas->clear();
    LVUIStyle::zoomInAnimationOnView(clearButton.get());
}

void LVPaintViewController::onTaggleDrawingMode(UIView*) {
    // The mode button shows the mode a tap leads to, not the one in use: while drawing it carries
    // the text glyph. During text editing the default case ignores the call.
    switch (canvas->state()) {
    case kPaintStateDrawing:
        toggleDrawingButton->setTitle(kGlyphDrawing);
        // Text already on the canvas is selected as it is. Without any, the editor opens at once
        // so that there is something to work on.
        canvas->setState(canvas->hasText() ? kPaintStateText : kPaintStateEditingText);
        colorButton->setTitleColor(canvas->textColor);
        break;
    case kPaintStateText:
        canvas->setState(kPaintStateDrawing);
        toggleDrawingButton->setTitle(kGlyphText);
        colorButton->setTitleColor(canvas->drawingColor);
        break;
    default:
        break;
    }
}

void LVPaintViewController::onSave(UIView*) {
    UIImage picture;
    // The image is tested as well as the view, because a cancelled photo choice empties the image
    // and keeps the view. Such a picture is saved on the plain colour.
    if (backgrdView && !backgrdView->image().isNil()) {
        // The photo is taken as it appears on the screen, cropped by its aspect fill, so the
        // strokes land where the user drew them.
        const UIImage shown = UIViewRenderer::imageOfView(*backgrdView, 1);
        picture = canvas->renderOnImage(shown);
    } else {
        picture = canvas->renderOnColor(view().backgroundColor(), 2);
    }
    const UIImage scaled = LVDataCenter::getResizedImage(picture);
    auto jpeg = UIImageJPEGRepresentation(scaled, 0.8);
    // Counted before writing, since the path and playCurrentMedia both use the new number. A
    // failed save uses up its number, and the next picture takes the one after it.
    ++paintCount;
    bool written = false;
    if (jpeg) {
        std::error_code ec;
        fs::create_directories(LVDataCenter::paintPath(), ec);
        const std::string path = paintFilePath(paintCount);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
        // Closed before the check, because buffered data may fail to reach the disk as late as
        // here, and the stream state then shows it.
        out.close();
        written = bool(out);
        if (!written) {
            Log::error(kTag, "cannot write %s", path.c_str());
            // A half-written picture must not be left for playCurrentMedia to find.
            fs::remove(path, ec);
        }
    }
    if (written) {
        // Asked anew at each save, as a renderer may have come or gone since the last one. Without
        // one the file is still written and the user gets a message.
        hasMediaRenderer = LVMediaManager::shareInstance().hasMediaRenderer();
        if (hasMediaRenderer) playCurrentMedia();
        else {
            ToastStyle style;
            style.backgroundColor = UIColor::whiteColor();
            style.textColor = UIColor::redColor();
            style.font = LVUIStyle::fontOfSize(UIFont::labelFontSize());
            ToastMessage::show(NSLocalizedString("MSG_NO_RENDERER"), view(), ToastPosition::Center, 1, style);
        }
    }
    if (controlPanel) {
        controlPanel->setThumbnail(picture);
        controlPanel->setTitle(NSLocalizedString("BTN_TEXT_PAINT"));
        controlPanel->setMediaAuthor(std::nullopt);
        controlPanel->setMediaType(mediaType);
    }
}

void LVPaintViewController::onClose(UIView*) {
    auto* nav = navigationController();
    // On a stack with other screens below, the screen is popped. As the root, which is how
    // registerScene builds it, it is dismissed together with its navigation controller.
    if (nav && nav->viewControllers().size() > 1) nav->popViewControllerAnimated(true);
    else dismissViewControllerAnimated(true);
}

// ---- casting ----

void LVPaintViewController::playCurrentMedia() {
    const std::string name = "paint_" + std::to_string(paintCount) + ".jpg";
    const std::string path = paintFilePath(paintCount);
    std::error_code ec;
    // Without the file, for example before the first save, nothing is opened and no spinner
    // starts.
    if (!fs::is_regular_file(path, ec)) return;
    // Both entries name the same picture, once as a server path and once as a path on disk.
    LVMediaManager::shareInstance().OpenAndPlayMediaFile(
        Dictionary{{"svrPath", Value("$/Files/Paint/" + name)}, {"fullPath", Value(path)}});
    showTransitionHudFor(2);
}

// Puts a spinner in place of the save button for secs seconds, which also keeps a second save from
// being started meanwhile. The spinner is made on first use and then kept.
void LVPaintViewController::showTransitionHudFor(double secs) {
    if (!activatorPlaying) {
        activatorPlaying = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Medium);
        activatorPlaying->color = UIColor::whiteColor();
        activatorPlaying->hidesWhenStopped = true;
        activatorPlaying->setAccessibilityIdentifier("PaintTransition");
        view().addSubview(activatorPlaying);
        if (saveButton) activatorPlaying->setFrame(saveButton->frame());
    }
    activatorPlaying->setHidden(false);
    if (saveButton) saveButton->setHidden(true);
    activatorPlaying->startAnimating();
    // A second call starts the wait over. With the old timer left in place, the spinner would stop
    // too early.
    RunLoop::main().cancelTarget(this);
    // The timer may fire late, so it holds the screen weakly and does nothing once the screen is
    // gone.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    RunLoop::main().schedule(
        seconds(secs),
        [weak] {
            if (auto self = std::dynamic_pointer_cast<LVPaintViewController>(weak.lock())) self->stopTransitionAnimation();
        },
        this);
}

void LVPaintViewController::stopTransitionAnimation() {
    // The timer, hudHide and viewWillDisappear can each get here. The first one ends the spinner,
    // and the others find it hidden and do not run the zoom again.
    if (!activatorPlaying || activatorPlaying->isHidden()) return;
    activatorPlaying->stopAnimating();
    activatorPlaying->setHidden(true);
    if (saveButton) {
        saveButton->setHidden(false);
        LVUIStyle::zoomInAnimationOnView(saveButton.get());
    }
}

void LVPaintViewController::hudHide() {
    // The spinner ends together with the HUD, even if its time is not up.
    UIViewControllerLV::hudHide();
    stopTransitionAnimation();
}

// ---- colours ----

void LVPaintViewController::updateButtonColorsForWhite(double w) {
    // w is the whiteness of the background, and the close button turns black later than the
    // others: at 0.6 the glyphs are black and the cross is still white, at 0.9 both are black.
    closeButton->setTintColor(w > 0.8 ? UIColor::blackColor() : UIColor::whiteColor());
    const UIColor title = w > 0.5 ? UIColor::blackColor() : UIColor::lightGrayColor();
    // colorButton is left out because its glyph shows the current colour.
    for (auto* b : {bkgrdButton.get(), clearButton.get(), toggleDrawingButton.get(), saveButton.get()})
        b->setTitleColor(title);
}

void LVPaintViewController::paintCanvasEditingText(bool editing) {
    // The close button is not in the list, so the screen can still be left while text is being
    // edited.
    for (auto* b : {bkgrdButton.get(), colorButton.get(), clearButton.get(), saveButton.get(),
                    toggleDrawingButton.get()})
        if (b) b->setHidden(editing);
}

void LVPaintViewController::colorListPickerDidChooseColor(PaintColorListPicker& picker, UIColor color) {
    if (!picker.headerTitle().empty()) {
        // The photo view covers the background colour, and onSave would prefer its image, so it
        // has to go for the colour to count.
        if (backgrdView) {
            backgrdView->removeFromSuperview();
            backgrdView.reset();
        }
        view().setBackgroundColor(color);
        updateButtonColorsForWhite(whiteComponentOfColor(color));
        // A new background starts with an empty canvas, as a new photo does.
        canvas->clear();
    } else {
        colorButton->setTitleColor(color);
        // The colour goes to the mode in use, the same one whose colour the button shows.
        if (canvas->state() == kPaintStateText) canvas->textColor = color;
        else canvas->drawingColor = color;
    }
}

void LVPaintViewController::colorListPickerDidComplete(PaintColorListPicker&) { dismissViewControllerAnimated(true); }

void LVPaintViewController::imagePickerController(UIImagePickerController&, const UIImagePickerInfo& info) {
    // Another kind of media changes nothing, but the picker is closed all the same.
    if (info.mediaType == "public.image") {
        // The user's crop, if there is one, wins over the original.
        const UIImage image = info.editedImage.isNil() ? info.originalImage : info.editedImage;
        if (!backgrdView) {
            backgrdView = std::make_shared<UIImageView>();
            backgrdView->setContentMode(UIViewContentMode::ScaleAspectFill);
            backgrdView->setClipsToBounds(true);
            backgrdView->setFrame(view().bounds());
            backgrdView->setAccessibilityIdentifier("PaintBackgroundPhoto");
            // Inserted at index 0 and so beneath the canvas, which has to stay above the photo for
            // the strokes to be seen.
            view().insertSubview(backgrdView, 0);
        }
        backgrdView->setImage(image);
        view().setBackgroundColor(UIColor::blackColor());
        canvas->clear();
        // If no dominant colour is found, the buttons keep the colours they had.
        if (auto c = dominantColorOfImage(image)) updateButtonColorsForWhite(whiteComponentOfColor(*c));
    }
    dismissViewControllerAnimated(true);
}

void LVPaintViewController::imagePickerControllerDidCancel(UIImagePickerController&) {
    // Cancelling also takes away a photo chosen earlier. The emptied view stays for the next
    // choice, and the view's background colour shows through.
    if (backgrdView) backgrdView->setImage({});
    dismissViewControllerAnimated(true);
}
