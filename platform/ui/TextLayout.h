#pragma once
// Pango layouts for the views that show text: measuring and drawing one
// attributed text in a box with a line count, alignment and truncation.
//
// Main thread only.
#include <cairo.h>

#include "platform/graphics/Cairo.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/NSAttributedString.h"

namespace lv {

enum class NSTextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

enum class NSLineBreakMode {
    ByWordWrapping = 0,
    ByCharWrapping = 1,
    ByClipping = 2,
    ByTruncatingHead = 3,
    ByTruncatingTail = 4,
    ByTruncatingMiddle = 5,
};

struct TextStyle {
    UIFont font;
    UIColor color = UIColor::blackColor();
    NSTextAlignment alignment = NSTextAlignment::Natural;
    NSLineBreakMode lineBreakMode = NSLineBreakMode::ByTruncatingTail;
    int numberOfLines = 1;  // 0: as many as needed
    bool dark = false;      // resolve dynamic colours for the dark style
};

class TextLayout {
public:
    // `width` < 0: unbounded (one line per paragraph, nothing truncated).
    // `height` > 0: the box's height; text of as many lines as needed
    // (numberOfLines 0), or of more lines than the box holds, wraps over the
    // lines that fit and the line-break mode truncates the last of them.
    // Without a height such text wraps without truncation (as measured).
    TextLayout(const NSAttributedString& text, const TextStyle& style, double width, double height = -1);

    CGSize size() const;
    // True when the text was shortened to fit (ellipsized).
    bool isTruncated() const;
    // The text drawn from the box's top-left, centred vertically in `box`.
    void draw(cairo_t* cr, CGRect box) const;
    PangoLayout* layout() const { return layout_.get(); }

    // The size of a text set in `style` (width < 0 for unbounded).
    static CGSize measure(const NSAttributedString& text, const TextStyle& style, double width);

private:
    PangoLayoutHandle layout_;
};

} // namespace lv
