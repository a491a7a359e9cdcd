/*
 * Keeps one line of UTF-8 text with a byte-range selection, edits it as first responder and paints
 * it with cairo. A touch that ends inside the field starts editing; from then on insertText and
 * deleteBackward go through replace, which asks the delegate, changes the text, moves the caret
 * and sends the changed event. Starting and ending editing flip editing_, from which
 * layoutSubviews decides whether the left view shows. textRect in turn reads that view's frame and
 * hidden state, so layout has to run before drawing for the text to clear the left view.
 */
#include "platform/ui/UITextField.h"

#include <algorithm>

#include "platform/ui/ImageDrawing.h"

namespace lv {

UITextField::UITextField() { setFrame({{0, 0}, {200, 34}}); }

// A change from code: the delegate is not asked and no editing event is sent, unlike replace.
void UITextField::setText(const std::string& t) {
    text_ = t;
    selection_ = {text_.size(), 0};
    setNeedsDisplay();
}

void UITextField::setLeftView(std::shared_ptr<UIView> view) {
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(view);
    if (leftView_) addSubview(leftView_);
    setNeedsLayout();
}

// Clamps against the room left instead of adding location and length, which could overflow. With 5
// bytes of text, {3, 10} becomes {3, 2} and {9, 1} becomes {5, 0}. Offsets are not moved to
// character boundaries, so the caller must pass such boundaries.
void UITextField::setSelectedRange(NSRange r) {
    std::size_t start = std::min(r.location, text_.size());
    selection_ = {start, std::min(r.length, text_.size() - start)};
    setNeedsDisplay();
}

void UITextField::selectAll() {
    selection_ = {0, text_.size()};
    setNeedsDisplay();
}

// The delegate may refuse before any state changes. editing_ is set before the delegate and the
// control event are told, so both already see an editing field.
bool UITextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (delegate && !delegate->textFieldShouldBeginEditing(this)) return false;
    if (!UIControl::becomeFirstResponder()) return false;
    editing_ = true;
    // A selection made before editing began (a name selected up to its
    // extension) is what typing replaces; setText leaves the caret at the end.
    if (clearsOnBeginEditing) {
        // Cleared directly, not through replace, so the delegate cannot refuse it and no changed
        // event goes out.
        text_.clear();
        selection_ = {0, 0};
    }
    // A left view shown by editing state has to be reconsidered; resigning asks for the same.
    setNeedsLayout();
    if (delegate) delegate->textFieldDidBeginEditing(this);
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    return true;
}

bool UITextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (delegate && !delegate->textFieldShouldEndEditing(this)) return false;
    if (!UIControl::resignFirstResponder()) return false;
    editing_ = false;
    selection_ = {text_.size(), 0};
    setNeedsLayout();
    if (delegate) delegate->textFieldDidEndEditing(this);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    return true;
}

// The range must start within the text, since std::string::replace throws otherwise; callers pass
// the selection or a range ending at the caret. Replacing {1, 1} of "abc" with "xy" gives "axyc"
// and the caret at 3.
void UITextField::replace(NSRange r, const std::string& with) {
    if (delegate && !delegate->textFieldShouldChangeCharacters(this, r, with)) return;
    text_.replace(r.location, r.length, with);
    selection_ = {r.location + with.size(), 0};
    setNeedsDisplay();
    sendActionsForControlEvents(UIControlEventEditingChanged);
}

void UITextField::insertText(const std::string& text) {
    if (!editing_) return;
    // One line: text up to a return is typed, the return itself ends editing.
    std::size_t nl = text.find('\n');
    std::string typed = text.substr(0, nl);
    // A lone return leaves typed empty and so does not delete the selection. For "ab\ncd" only
    // "ab" is typed; what follows the return is dropped.
    if (!typed.empty()) replace(selection_, typed);
    if (nl == std::string::npos) return;
    bool shouldReturn = !delegate || delegate->textFieldShouldReturn(this);
    if (shouldReturn) sendActionsForControlEvents(UIControlEventEditingDidEndOnExit | UIControlEventPrimaryActionTriggered);
}

void UITextField::deleteBackward() {
    if (!editing_) return;
    if (selection_.length > 0) {
        replace(selection_, "");
        return;
    }
    if (selection_.location == 0) return;
    // Back over one whole UTF-8 character.
    std::size_t start = selection_.location - 1;
    while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) --start;
    // For "a" followed by a two-byte character and the caret at 3, start goes from 2, a
    // continuation byte, to 1, and {1, 2} is removed.
    replace({start, selection_.location - start}, "");
}

CGSize UITextField::intrinsicContentSize() const {
    double h = font.lineHeight() + (borderStyle == UITextBorderStyle::None ? 0 : 14);
    return {UIViewNoIntrinsicMetric, std::ceil(h)};
}

CGRect UITextField::textRect() const {
    CGRect b = bounds();
    // right is copied before a left view can change left, so the right inset stays 7. In a
    // bordered field 200 wide, a left view ending at 27 puts the text at 31 with width 200 - 31 -
    // 7 = 162.
    double left = borderStyle == UITextBorderStyle::None ? 0 : 7, right = left;
    if (leftView_ && !leftView_->isHidden()) left = leftView_->frame().maxX() + 4;
    return {{b.minX() + left, b.minY()}, {std::max(0.0, b.width() - left - right), b.height()}};
}

void UITextField::layoutSubviews() {
    if (!leftView_) return;
    bool show = leftViewMode == UITextFieldViewMode::Always ||
                (leftViewMode == UITextFieldViewMode::WhileEditing && editing_) ||
                (leftViewMode == UITextFieldViewMode::UnlessEditing && !editing_);
    leftView_->setHidden(!show);
    CGRect b = bounds();
    CGRect f = leftView_->frame();
    double x = borderStyle == UITextBorderStyle::None ? 0 : 7;
    leftView_->setFrame({{b.minX() + x, b.minY() + (b.height() - f.height()) / 2}, f.size});
}

void UITextField::drawRect(cairo_t* cr, CGRect b) {
    if (borderStyle == UITextBorderStyle::RoundedRect) {
        roundedRectPath(cr, b, 5);
        setSourceColor(cr, resolvedColor(UIColor::dynamic(UIColor::whiteColor(), UIColor::colorWithWhite(0.11, 1))));
        cairo_fill_preserve(cr);
        setSourceColor(cr, UIColor::colorWithWhite(0.5, 0.3));
        cairo_set_line_width(cr, 0.5);
        cairo_stroke(cr);
    } else if (borderStyle != UITextBorderStyle::None) {
        // Inset by half the line width so that the stroke, centred on its path, stays inside the
        // bounds.
        cairo_rectangle(cr, b.minX() + 0.5, b.minY() + 0.5, b.width() - 1, b.height() - 1);
        setSourceColor(cr, resolvedColor(UIColor::labelColor()));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    CGRect r = textRect();
    TextStyle s;
    s.font = font;
    s.alignment = textAlignment;
    s.dark = traitCollection().isDark();
    s.lineBreakMode = NSLineBreakMode::ByClipping;
    std::string shown = text_;
    // One bullet per character, not per byte: UTF-8 continuation bytes are skipped, so the dots do
    // not give away the byte length.
    if (secureTextEntry) {
        shown.clear();
        for (unsigned char c : text_)
            if ((c & 0xC0) != 0x80) shown += "\u2022";
    }
    if (shown.empty()) {
        if (placeholder.empty()) return;
        s.color = UIColor::colorWithWhite(0.24, 0.3);
        TextLayout(NSAttributedString(placeholder), s, r.width()).draw(cr, r);
        return;
    }
    s.color = textColor;
    // The widths are measured on the real text, which would not match the bullets, so a secure
    // field gets no highlight.
    if (editing_ && selection_.length > 0 && !secureTextEntry) {
        // The selection behind the text.
        CGSize before = TextLayout::measure(NSAttributedString(text_.substr(0, selection_.location)), s, -1);
        CGSize sel = TextLayout::measure(NSAttributedString(text_.substr(selection_.location, selection_.length)), s, -1);
        cairo_rectangle(cr, r.minX() + before.width, r.minY() + 4, sel.width, r.height() - 8);
        UIColor t = tintColor();
        cairo_set_source_rgba(cr, t.red, t.green, t.blue, 0.25);
        cairo_fill(cr);
    }
    TextLayout(NSAttributedString(shown), s, r.width()).draw(cr, r);
}

void UITextField::endTrackingWithTouch(UITouch* touch, UIEvent* event) {
    if (pointInside(touch->locationInView(this), event)) becomeFirstResponder();
}

void UITextField::inspectorState(std::vector<std::string>& out) const {
    UIControl::inspectorState(out);
    if (editing_) out.push_back("editing");
    if (text_.empty() && !placeholder.empty()) out.push_back("placeholder=\"" + placeholder + "\"");
}

} // namespace lv
