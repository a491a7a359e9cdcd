#pragma once
// The drawing canvas of the paint view: finger strokes as cairo paths in the
// drawing colour, and one text (pango font, size, insets, alignment, colour)
// written over them. States: 1 drawing, 2 text, 3 editing text. It renders
// its strokes and text onto an image, or onto a plain colour at a scale.
//
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/WeakReference.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

class PaintCanvasController;

class PaintCanvasDelegate : public lv::WeakReferent {
public:
    virtual ~PaintCanvasDelegate() = default;
    // Text editing began (true) or ended (false).
    virtual void paintCanvasEditingText(bool /*editing*/) {}
};

enum PaintCanvasState { kPaintStateDrawing = 1, kPaintStateText = 2, kPaintStateEditingText = 3 };

// The view the strokes are drawn in and the touches arrive at.
class PaintDrawingView : public lv::UIView {
public:
    explicit PaintDrawingView(PaintCanvasController& owner) : owner_(owner) {}
    std::string className() const override { return "PaintDrawingView"; }
    void drawRect(cairo_t* cr, lv::CGRect rect) override;
    void touchesBegan(const lv::UITouchSet& touches, lv::UIEvent* event) override;
    void touchesMoved(const lv::UITouchSet& touches, lv::UIEvent* event) override;
    void touchesEnded(const lv::UITouchSet& touches, lv::UIEvent* event) override;
    void touchesCancelled(const lv::UITouchSet& touches, lv::UIEvent* event) override;

private:
    PaintCanvasController& owner_;
};

class PaintCanvasController : public lv::UIViewController, public lv::UITextFieldDelegate {
public:
    struct Stroke {
        lv::UIColor color;
        double width = 6;
        std::vector<lv::CGPoint> points;
    };

    PaintCanvasController();
    std::string className() const override { return "PaintCanvasController"; }
    void loadView() override;
    void viewDidLayoutSubviews() override;

    lv::Weak<PaintCanvasDelegate> delegate;

    // Settings.
    lv::UIColor drawingColor = lv::UIColor::colorWithRGBA(0, 1, 1, 1);
    lv::UIColor textColor = lv::UIColor::whiteColor();
    double lineWidth = 6;
    lv::UIFont font = lv::UIFont::boldSystemFontOfSize(64);
    double fontSize = 64;
    double originalFontSize = 64;
    lv::UIEdgeInsets textEditingInsets{12, 6, 0, 6};
    lv::UIEdgeInsets textInsets{6, 6, 6, 6};
    lv::NSTextAlignment textAlignment = lv::NSTextAlignment::Left;

    int state() const { return state_; }
    // 3 opens the text editor; leaving 3 closes it.
    void setState(int state);
    const std::string& text() const { return text_; }
    void setText(std::string text);
    bool hasText() const { return !text_.empty(); }
    const std::vector<Stroke>& strokes() const { return strokes_; }
    bool strokeInProgress() const { return drawing_; }

    // Strokes and text gone (the state stays, the editor closes).
    void clear();
    // Ends the stroke in progress (as if its touch ended).
    void endStroke();
    // Ends text editing with the editor's text: state 2 with text, else 1.
    void endEditingText();

    // The strokes and text drawn over `image`, scaled from the canvas to the image's size.
    lv::UIImage renderOnImage(const lv::UIImage& image) const;
    // The canvas (its size) over `color` at `scale`.
    lv::UIImage renderOnColor(lv::UIColor color, double scale) const;
    // Draws the strokes and text into `cr` in canvas points.
    void drawContent(cairo_t* cr) const;

    PaintDrawingView* drawingView() const { return drawingView_.get(); }
    lv::UITextField* textEditor() const { return editor_.get(); }

    // Touches, from the drawing view (canvas points).
    void touchBegan(lv::CGPoint p);
    void touchMoved(lv::CGPoint p);

    bool textFieldShouldReturn(lv::UITextField*) override;

private:
    void drawText(cairo_t* cr) const;

    int state_ = kPaintStateDrawing;
    std::string text_;
    std::vector<Stroke> strokes_;
    bool drawing_ = false;
    std::shared_ptr<PaintDrawingView> drawingView_;
    std::shared_ptr<lv::UITextField> editor_;
};
