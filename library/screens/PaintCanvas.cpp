/*
 * Collects finger strokes and one text, and paints them with cairo and pango. PaintDrawingView
 * passes its touches to the controller, which stores them as strokes or, in text mode, reopens the
 * editor. drawContent paints the stored content for the screen and for both render methods, so
 * exported pictures match the canvas. The state decides what a touch does and whether the text is
 * drawn or left to the editor.
 */
#include "library/screens/PaintCanvas.h"

#include <algorithm>
#include <pango/pangocairo.h>

#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/UITouch.h"

using namespace lv;

namespace {

void SetSource(cairo_t* cr, const UIColor& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

} // namespace

// ---- drawing view ----

void PaintDrawingView::drawRect(cairo_t* cr, CGRect) { owner_.drawContent(cr); }

void PaintDrawingView::touchesBegan(const UITouchSet& touches, UIEvent*) {
    if (!touches.empty()) owner_.touchBegan((*touches.begin())->locationInView(this));
}
void PaintDrawingView::touchesMoved(const UITouchSet& touches, UIEvent*) {
    if (!touches.empty()) owner_.touchMoved((*touches.begin())->locationInView(this));
}
void PaintDrawingView::touchesEnded(const UITouchSet& touches, UIEvent*) {
    // The point where the finger lifts still belongs to the stroke, so it is added before the
    // stroke ends.
    if (!touches.empty()) owner_.touchMoved((*touches.begin())->locationInView(this));
    owner_.endStroke();
}
// A cancelled touch keeps the points drawn so far.
void PaintDrawingView::touchesCancelled(const UITouchSet&, UIEvent*) { owner_.endStroke(); }

// ---- canvas ----

PaintCanvasController::PaintCanvasController() = default;

void PaintCanvasController::loadView() {
    auto root = std::make_shared<UIView>();
    root->setBackgroundColor(UIColor::clearColor());
    drawingView_ = std::make_shared<PaintDrawingView>(*this);
    drawingView_->setBackgroundColor(UIColor::clearColor());
    drawingView_->setAccessibilityIdentifier("PaintDrawingView");
    root->addSubview(drawingView_);
    setView(root);
}

void PaintCanvasController::viewDidLayoutSubviews() {
    drawingView_->setFrame(view().bounds());
    if (editor_) {
        const CGRect b = view().bounds();
        // The editor is one line high: a font size of 64 gives 89.6 points.
        editor_->setFrame({{textEditingInsets.left, textEditingInsets.top},
                           {std::max(0.0, b.width() - textEditingInsets.left - textEditingInsets.right), fontSize * 1.4}});
    }
}

void PaintCanvasController::setState(int state) {
    if (state == state_) return;
    const int old = state_;
    // Stored before the delegate is told, so a delegate that asks for state() sees the new value.
    state_ = state;
    if (state == kPaintStateEditingText) {
        if (!editor_) {
            editor_ = std::make_shared<UITextField>();
            editor_->setAccessibilityIdentifier("PaintTextEditor");
            editor_->delegate = this;
        }
        // The editor is reused, so font, colour and text are loaded again at each opening to pick
        // up changes made in between.
        editor_->font = font.fontWithSize(fontSize);
        editor_->textColor = textColor;
        editor_->setText(text_);
        view().addSubview(editor_);
        // Gives the newly added editor its frame now instead of at the next layout pass.
        viewDidLayoutSubviews();
        editor_->becomeFirstResponder();
        if (delegate) delegate->paintCanvasEditingText(true);
    } else if (old == kPaintStateEditingText) {
        if (editor_) {
            editor_->resignFirstResponder();
            editor_->removeFromSuperview();
        }
        if (delegate) delegate->paintCanvasEditingText(false);
    }
    drawingView_->setNeedsDisplay();
}

void PaintCanvasController::setText(std::string text) {
    text_ = std::move(text);
    if (drawingView_) drawingView_->setNeedsDisplay();
}

void PaintCanvasController::clear() {
    strokes_.clear();
    drawing_ = false;
    text_.clear();
    // Closing through setState does not copy the editor's text back, so text_ stays empty.
    if (state_ == kPaintStateEditingText) setState(kPaintStateDrawing);
    if (drawingView_) drawingView_->setNeedsDisplay();
}

void PaintCanvasController::endStroke() { drawing_ = false; }

void PaintCanvasController::endEditingText() {
    if (state_ != kPaintStateEditingText) return;
    // Must come before setState, which closes the editor without saving what was typed.
    if (editor_) text_ = editor_->text();
    setState(kPaintStateText);
}

bool PaintCanvasController::textFieldShouldReturn(UITextField*) {
    endEditingText();
    return false;
}

void PaintCanvasController::touchBegan(CGPoint p) {
    if (state_ == kPaintStateText) {
        // A tap in text mode edits the text again.
        setState(kPaintStateEditingText);
        return;
    }
    if (state_ != kPaintStateDrawing) return;
    // Each stroke keeps its own colour and width, so later changes to the settings affect new
    // strokes only.
    strokes_.push_back({drawingColor, lineWidth, {p}});
    drawing_ = true;
}

void PaintCanvasController::touchMoved(CGPoint p) {
    // After clear() in the middle of a touch drawing_ is false, and the rest of that touch adds
    // nothing.
    if (!drawing_ || strokes_.empty()) return;
    strokes_.back().points.push_back(p);
}

void PaintCanvasController::drawText(cairo_t* cr) const {
    // While editing, the text field shows the text; drawing it here too would show it twice.
    if (text_.empty() || state_ == kPaintStateEditingText) return;
    const CGRect b = drawingView_ ? drawingView_->bounds() : CGRect{};
    const double width = std::max(1.0, b.width() - textInsets.left - textInsets.right);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = font.fontWithSize(fontSize).pangoDescription();
    pango_layout_set_font_description(layout, desc);
    // The layout keeps its own copy of the description, so this one is freed right away.
    pango_font_description_free(desc);
    // Pango measures in units of 1/PANGO_SCALE: a 300 point canvas less insets of 6 and 6 gives
    // 288 x 1024 = 294912.
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout, textAlignment == NSTextAlignment::Center  ? PANGO_ALIGN_CENTER
                                       : textAlignment == NSTextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                                 : PANGO_ALIGN_LEFT);
    pango_layout_set_text(layout, text_.c_str(), int(text_.size()));
    cairo_save(cr);
    // The top inset of the editor is added, so with the defaults the text starts at y 6 + 12 = 18.
    cairo_move_to(cr, textInsets.left, textInsets.top + textEditingInsets.top);
    SetSource(cr, textColor);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

void PaintCanvasController::drawContent(cairo_t* cr) const {
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const Stroke& s : strokes_) {
        if (s.points.empty()) continue;
        cairo_new_path(cr);
        cairo_move_to(cr, s.points[0].x, s.points[0].y);
        // A tap leaves a single point. A zero-length line with round caps paints it as a dot,
        // where a move alone would paint nothing.
        if (s.points.size() == 1) cairo_line_to(cr, s.points[0].x, s.points[0].y);
        for (std::size_t i = 1; i < s.points.size(); ++i) cairo_line_to(cr, s.points[i].x, s.points[i].y);
        SetSource(cr, s.color);
        cairo_set_line_width(cr, s.width);
        cairo_stroke(cr);
    }
    // Drops the round cap and join before the text is drawn.
    cairo_restore(cr);
    drawText(cr);
}

UIImage PaintCanvasController::renderOnImage(const UIImage& image) const {
    if (image.isNil()) return image;
    const CGSize size = image.size();
    auto ctx = GraphicsContext::imageContext(size, true, image.scale());
    if (!ctx) return image;
    ctx->drawImage(image, CGRect{{0, 0}, size});
    const CGRect b = drawingView_ ? drawingView_->bounds() : CGRect{};
    // Strokes are in canvas points, so a 500 x 250 canvas on a 2000 x 1000 image scales by 4, and
    // a 6 point line becomes 24 wide. An empty canvas skips this, avoiding a division by zero.
    if (b.width() > 0 && b.height() > 0) ctx->scaleCTM(size.width / b.width(), size.height / b.height());
    drawContent(ctx->cairo());
    return std::move(*ctx).takeImage();
}

UIImage PaintCanvasController::renderOnColor(UIColor color, double scale) const {
    const CGRect b = drawingView_ ? drawingView_->bounds() : CGRect{};
    auto ctx = GraphicsContext::imageContext(b.size, true, scale);
    if (!ctx) return {};
    // The colour goes down first, as the background under the strokes and text.
    ctx->fillRect({{0, 0}, b.size}, color);
    drawContent(ctx->cairo());
    return std::move(*ctx).takeImage();
}
