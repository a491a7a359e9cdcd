/*
 * Declares the text field together with its range type, its delegate and the enums that style it.
 * The text, selection and editing flag are private and change through methods, while the look is
 * set through plain public fields read at layout or drawing time. The delegate is consulted before
 * editing starts, before a typed change and before editing ends, and is told afterwards of the
 * start and the end.
 */
#pragma once
// A one-line text field: text or a placeholder, a left view, a border
// style; editing as the first responder (typing replaces the selection,
// select-all, delete backward, return) with the delegate's questions.
// Ranges are byte ranges of the UTF-8 text.
//
// Main thread only.
#include "platform/foundation/WeakReference.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/UIControl.h"

namespace lv {

class UITextField;

// Covers the bytes from location up to but not including location + length; length 0 is a caret
// before the byte at location.
struct NSRange {
    std::size_t location = 0, length = 0;
    bool operator==(const NSRange&) const = default;
};

// Each question defaults to yes and each notice to nothing, so a delegate overrides just what it
// cares about. WeakReferent is the base that goes with the field's Weak pointer.
class UITextFieldDelegate : public WeakReferent {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UITextField*) { return true; }
    virtual void textFieldDidBeginEditing(UITextField*) {}
    virtual bool textFieldShouldEndEditing(UITextField*) { return true; }
    virtual void textFieldDidEndEditing(UITextField*) {}
    // The range refers to the text as it is before the change, and the string is what would take
    // its place. Returning false leaves text and selection as they were.
    virtual bool textFieldShouldChangeCharacters(UITextField*, NSRange, const std::string&) { return true; }
    virtual bool textFieldShouldReturn(UITextField*) { return true; }
};

enum class UITextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class UITextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };
enum class UIReturnKeyType { Default = 0, Go = 1, Search = 6, Done = 9 };
enum class UIKeyboardType { Default = 0, URL = 3, NumberPad = 4, EmailAddress = 7, WebSearch = 10 };

class UITextField : public UIControl {
public:
    UITextField();
    std::string className() const override { return "UITextField"; }

    const std::string& text() const { return text_; }
    void setText(const std::string& t);
    // Plain fields: writing one asks for no redraw or layout by itself, unlike setText.
    std::string placeholder;
    UIFont font = UIFont::systemFontOfSize(17);
    UIColor textColor = UIColor::labelColor();
    NSTextAlignment textAlignment = NSTextAlignment::Natural;
    UITextBorderStyle borderStyle = UITextBorderStyle::None;
    bool secureTextEntry = false;
    bool clearsOnBeginEditing = false;
    UIReturnKeyType returnKeyType = UIReturnKeyType::Default;
    UIKeyboardType keyboardType = UIKeyboardType::Default;
    // Held weakly: null once the delegate is gone.
    Weak<UITextFieldDelegate> delegate;

    void setLeftView(std::shared_ptr<UIView> view);
    UIView* leftView() const { return leftView_.get(); }
    UITextFieldViewMode leftViewMode = UITextFieldViewMode::Never;

    bool isEditing() const { return editing_; }
    NSRange selectedRange() const { return selection_; }
    void setSelectedRange(NSRange r);
    void selectAll();

    // A disabled field does not offer itself for editing.
    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool hasText() const override { return !text_.empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;

    CGSize intrinsicContentSize() const override;
    void layoutSubviews() override;
    void drawRect(cairo_t* cr, CGRect rect) override;
    void endTrackingWithTouch(UITouch* touch, UIEvent* event) override;
    std::string inspectorText() const override { return text_; }
    void inspectorState(std::vector<std::string>& out) const override;

private:
    // The path for typed and deleted text; setText and clearing at the start of editing bypass it.
    void replace(NSRange range, const std::string& with);
    CGRect textRect() const;
    std::string text_;
    // Has to stay within text_, because replace and the highlight index the string with it.
    // Methods that shorten or swap the text therefore reset it too.
    NSRange selection_;
    bool editing_ = false;
    // Also held as a subview while set, so the two must be changed together, as setLeftView does.
    std::shared_ptr<UIView> leftView_;
};

} // namespace lv
