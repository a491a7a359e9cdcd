#pragma once
// The paint view: the user paints with a finger and writes text over a plain
// colour or a photo; each save renders the picture to "Paint/paint_<n>.jpg"
// and casts it through our media server to the selected renderer.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "cast/screens/CastCore.h"
#include "library/screens/PaintCanvas.h"
#include "library/screens/PaintColorListPicker.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UIViewController.h"
#include "shell/UIViewControllerLV.h"

class LVPaintViewController : public lv::UIViewController, public lv::UIViewControllerLV, public CastCore,
                              public CastCoreViewDelegate, public PaintCanvasDelegate,
                              public PaintColorListPickerDelegate, public lv::UIImagePickerControllerDelegate {
public:
    // Button titles, glyphs of the FontAwesome font.
    static constexpr const char* kGlyphBackground = "\uF03E";
    static constexpr const char* kGlyphClear = "\uF016";
    static constexpr const char* kGlyphColor = "\uF111";
    static constexpr const char* kGlyphSave = "\uF144";
    static constexpr const char* kGlyphText = "\uF031";
    static constexpr const char* kGlyphDrawing = "\uF1FC";
    static constexpr const char* kIconFont = "FontAwesome";

    // The scene "paintView" of the storyboard "misc": the paint view at the
    // root of an LVNavigationController (presented full screen).
    static constexpr const char* kSceneIdentifier = "paintView";
    static void registerScene();

    LVPaintViewController();
    ~LVPaintViewController() override;
    std::string className() const override { return "LVPaintViewController"; }

    int paintCount = 0;
    std::shared_ptr<PaintCanvasController> canvas;
    std::shared_ptr<lv::UIImageView> backgrdView;
    std::shared_ptr<lv::UIActivityIndicatorView> activatorPlaying;
    std::shared_ptr<lv::UIButton> bkgrdButton, clearButton, toggleDrawingButton, colorButton, saveButton, closeButton;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void willAnimateRotationToInterfaceOrientation(lv::UIInterfaceOrientation to, double duration) override;
    lv::UIStatusBarStyle preferredStatusBarStyle() const override { return lv::UIStatusBarStyle::LightContent; }

    void onBackground(lv::UIView* sender);
    void onClear(lv::UIView* sender);
    void onTaggleDrawingMode(lv::UIView* sender);
    void onColor(lv::UIView* sender);
    void onSave(lv::UIView* sender);
    void onClose(lv::UIView* sender);
    std::shared_ptr<lv::UIMenu> bkgrdMenu();

    bool respondsToSelector(CastCoreViewDelegate::Selector s) const override {
        return s == CastCoreViewDelegate::kPlayCurrentMedia;
    }
    void playCurrentMedia() override;

    void showTransitionHudFor(double seconds);
    void stopTransitionAnimation();
    // Hides the HUD, then stops the transition indicator.
    void hudHide();

    // The button colours from a background's white component.
    void updateButtonColorsForWhite(double w);
    // The path of "paint_<n>.jpg" in the paint folder.
    static std::string paintFilePath(int number);
    // The colour stored under a user default: a property list of its RGBA
    // components; nullopt when absent or unreadable.
    static std::optional<lv::UIColor> storedColor(std::string_view key);
    static void storeColor(const lv::UIColor& color, std::string_view key);

    // Canvas, colour list and image picker.
    void paintCanvasEditingText(bool editing) override;
    void colorListPickerDidChooseColor(PaintColorListPicker& picker, lv::UIColor color) override;
    void colorListPickerDidComplete(PaintColorListPicker& picker) override;
    void imagePickerController(lv::UIImagePickerController& picker, const lv::UIImagePickerInfo& info) override;
    void imagePickerControllerDidCancel(lv::UIImagePickerController& picker) override;

private:
    void presentColorPicker(const std::string& headerTitle);
    void removePaintFiles();
    std::shared_ptr<lv::UIButton> makeButton(const char* glyph, const std::string& id,
                                             void (LVPaintViewController::*action)(lv::UIView*));
};
