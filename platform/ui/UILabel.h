#pragma once
// A label: plain or attributed text in one or more lines, aligned, truncated
// at the head, middle or tail, shrunk to fit its width when asked.
//
// Main thread only.
#include "platform/ui/TextLayout.h"
#include "platform/ui/UIView.h"

namespace lv {

class UILabel : public UIView {
public:
    UILabel();
    explicit UILabel(CGRect frame);
    std::string className() const override { return "UILabel"; }

    const std::string& text() const { return attributed_.string(); }
    void setText(const std::string& text);
    const NSAttributedString& attributedText() const { return attributed_; }
    void setAttributedText(const NSAttributedString& text);
    UIFont font() const { return font_; }
    void setFont(const UIFont& f);
    UIColor textColor() const { return textColor_; }
    void setTextColor(UIColor c) { textColor_ = c; setNeedsDisplay(); }
    std::optional<UIColor> highlightedTextColor;
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; setNeedsDisplay(); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; setNeedsDisplay(); }
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment a) { alignment_ = a; setNeedsDisplay(); }
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int n);
    NSLineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(NSLineBreakMode m) { lineBreak_ = m; setNeedsDisplay(); }
    bool adjustsFontSizeToFitWidth = false;
    double minimumScaleFactor = 0;
    // Width used to wrap when the label's own width is 0.
    double preferredMaxLayoutWidth = 0;

    // The font size the text is drawn at (smaller when shrunk to fit).
    double effectiveFontSize() const;
    // True when the shown text is cut (an ellipsis drawn).
    bool isTruncated() const;

    CGSize intrinsicContentSize() const override;
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(cairo_t* cr, CGRect rect) override;
    std::string inspectorText() const override { return text(); }
    void inspectorState(std::vector<std::string>& out) const override;

private:
    TextStyle style(double fontSize) const;
    NSAttributedString attributed_;
    UIFont font_ = UIFont::systemFontOfSize(17);
    UIColor textColor_ = UIColor::labelColor();
    NSTextAlignment alignment_ = NSTextAlignment::Natural;
    NSLineBreakMode lineBreak_ = NSLineBreakMode::ByTruncatingTail;
    int lines_ = 1;
    bool highlighted_ = false;
    bool enabled_ = true;
};

} // namespace lv
