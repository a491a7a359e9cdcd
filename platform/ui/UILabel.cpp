/*
 * Keeps one attributed string and its display settings, and combines the settings in style() for
 * measuring, the truncation test and drawing alike. isTruncated() and drawRect() use
 * effectiveFontSize(), which may shrink the font to the current width. The intrinsic and fitting
 * sizes use the full font size, so a label that has shrunk still asks for the room its unshrunk
 * text needs.
 */
#include "platform/ui/UILabel.h"

#include <cmath>

namespace lv {

UILabel::UILabel() { setUserInteractionEnabled(false); }

UILabel::UILabel(CGRect frame) : UILabel() { setFrame(frame); }

void UILabel::setText(const std::string& text) {
    // The same plain text again changes nothing (bars set their items' titles at every layout).
    if (attributed_.spans().empty() && attributed_.string() == text) return;
    // Also reached when the same characters carry attributes, so that setting plain text drops
    // them.
    attributed_ = NSAttributedString(text);
    invalidateIntrinsicContentSize();
}

void UILabel::setAttributedText(const NSAttributedString& text) {
    attributed_ = text;
    invalidateIntrinsicContentSize();
}

void UILabel::setFont(const UIFont& f) {
    if (f == font_) return;
    font_ = f;
    invalidateIntrinsicContentSize();
}

void UILabel::setNumberOfLines(int n) {
    // Negative counts become 0, which the sizing methods treat as multi-line: only exactly 1 turns
    // wrapping off.
    lines_ = std::max(0, n);
    invalidateIntrinsicContentSize();
}

TextStyle UILabel::style(double fontSize) const {
    TextStyle s;
    s.font = font_.fontWithSize(fontSize);
    UIColor c = highlighted_ && highlightedTextColor ? *highlightedTextColor : textColor_;
    // Dims whichever colour was chosen above, highlighted or not: an alpha of 0.8 becomes 0.36.
    if (!enabled_) c = c.colorWithAlphaComponent(c.alpha * 0.45);
    s.color = c;
    s.alignment = alignment_;
    s.lineBreakMode = lineBreak_;
    s.numberOfLines = lines_;
    s.dark = traitCollection().isDark();
    return s;
}

double UILabel::effectiveFontSize() const {
    double size = font_.pointSize();
    if (!adjustsFontSizeToFitWidth || attributed_.length() == 0 || bounds().width() <= 0) return size;
    // Without a scale factor the minimum equals the full size, and the check below then returns
    // before any shrinking.
    double minimum = minimumScaleFactor > 0 ? size * minimumScaleFactor : size;
    double width = TextLayout::measure(attributed_, style(size), -1).width;
    if (width <= bounds().width() || minimum >= size) return size;
    // At size 20 with a scale factor of 0.5, text 160 wide in a label 100 wide starts at 12.5 and
    // may step down to 10.
    double fitted = size * bounds().width() / width;
    // Step down until it fits (glyph widths do not scale exactly).
    while (fitted > minimum && TextLayout::measure(attributed_, style(fitted), -1).width > bounds().width())
        fitted -= 0.25;
    // Text three times too wide would start at 6.67; it is held at the minimum of 10 and does not
    // fit.
    return std::max(minimum, fitted);
}

bool UILabel::isTruncated() const {
    if (attributed_.length() == 0) return false;
    return TextLayout(attributed_, style(effectiveFontSize()), bounds().width(), bounds().height()).isTruncated();
}

CGSize UILabel::intrinsicContentSize() const {
    if (attributed_.length() == 0) return {0, 0};
    double wrap = lines_ == 1 ? -1 : (preferredMaxLayoutWidth > 0 ? preferredMaxLayoutWidth : -1);
    CGSize s = TextLayout::measure(attributed_, style(font_.pointSize()), wrap);
    // Rounded up, as a label even a fraction narrower than its text could cut it.
    return {std::ceil(s.width), std::ceil(s.height)};
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    if (attributed_.length() == 0) return {0, 0};
    // Only the width limits the result; the offered height is not used.
    double wrap = lines_ == 1 ? -1 : (size.width > 0 ? size.width : -1);
    CGSize s = TextLayout::measure(attributed_, style(font_.pointSize()), wrap);
    return {std::ceil(s.width), std::ceil(s.height)};
}

void UILabel::drawRect(cairo_t* cr, CGRect rect) {
    if (attributed_.length() == 0) return;
    TextLayout layout(attributed_, style(effectiveFontSize()), rect.width(), rect.height());
    cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr);
    layout.draw(cr, rect);
}

void UILabel::inspectorState(std::vector<std::string>& out) const {
    if (!enabled_) out.push_back("disabled");
    if (highlighted_) out.push_back("highlighted");
}

} // namespace lv
