/*
 * Sets one attributed text in a Pango layout so that views can measure it, ask whether it was cut
 * and draw it. The constructor does the real work: it turns the base style and then the text's
 * spans into Pango attributes, and maps alignment, line count, truncation and box height onto
 * layout settings. Size, truncation and drawing then read that one finished layout, so they agree
 * with one another.
 */
#include "platform/ui/TextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// Pango takes 16-bit channels: 0.5 becomes 32768, and values outside 0 to 1 are clamped first so
// they cannot wrap around.
guint16 channel(double v) { return guint16(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

void addColor(PangoAttrList* list, UIColor c, std::size_t start, std::size_t end) {
    PangoAttribute* fg = pango_attr_foreground_new(channel(c.red), channel(c.green), channel(c.blue));
    fg->start_index = guint(start);
    fg->end_index = guint(end);
    pango_attr_list_insert(list, fg);
    // Pango's foreground attribute carries no alpha, so opacity needs an attribute of its own over
    // the same range. The list takes ownership of both.
    PangoAttribute* alpha = pango_attr_foreground_alpha_new(channel(c.alpha));
    alpha->start_index = guint(start);
    alpha->end_index = guint(end);
    pango_attr_list_insert(list, alpha);
}

void addFont(PangoAttrList* list, const UIFont& f, std::size_t start, std::size_t end) {
    PangoFontDescription* d = f.pangoDescription();
    PangoAttribute* a = pango_attr_font_desc_new(d);
    // The attribute holds its own copy of the description, so this one is freed here.
    pango_font_description_free(d);
    a->start_index = guint(start);
    a->end_index = guint(end);
    pango_attr_list_insert(list, a);
    // The feature is written out even when off; otherwise a span with ordinary digits would keep a
    // base font's tnum=1.
    PangoAttribute* tnum = pango_attr_font_features_new(f.hasMonospacedDigits() ? "tnum=1" : "tnum=0");
    tnum->start_index = guint(start);
    tnum->end_index = guint(end);
    pango_attr_list_insert(list, tnum);
}

} // namespace

TextLayout::TextLayout(const NSAttributedString& text, const TextStyle& style, double width, double height)
    : layout_(pango_layout_new(sharedPangoContext())) {
    PangoLayout* l = layout_.get();
    const std::string& s = text.string();
    pango_layout_set_text(l, s.c_str(), int(s.size()));
    PangoAttrList* list = pango_attr_list_new();
    addFont(list, style.font, 0, s.size());
    addColor(list, style.color.resolved(style.dark), 0, s.size());
    for (const auto& span : text.spans()) {
        // Spans come after the base attributes and so override them. Positions are used as byte
        // indices: in a text of 10 bytes a span at 8 of length 5 ends at 10, and one starting at
        // 12 is skipped.
        std::size_t end = std::min(s.size(), span.location + span.length);
        if (span.location >= end) continue;
        if (span.font) addFont(list, *span.font, span.location, end);
        if (span.foregroundColor) addColor(list, span.foregroundColor->resolved(style.dark), span.location, end);
    }
    pango_layout_set_attributes(l, list);
    pango_attr_list_unref(list);

    switch (style.alignment) {
    case NSTextAlignment::Center: pango_layout_set_alignment(l, PANGO_ALIGN_CENTER); break;
    case NSTextAlignment::Right: pango_layout_set_alignment(l, PANGO_ALIGN_RIGHT); break;
    case NSTextAlignment::Justified: pango_layout_set_justify(l, TRUE); break;
    default: pango_layout_set_alignment(l, PANGO_ALIGN_LEFT); break;
    }
    if (width >= 0) {
        pango_layout_set_width(l, int(std::lround(width * PANGO_SCALE)));
        bool wraps = style.numberOfLines != 1;
        pango_layout_set_wrap(l, style.lineBreakMode == NSLineBreakMode::ByCharWrapping ? PANGO_WRAP_CHAR
                                                                                        : PANGO_WRAP_WORD_CHAR);
        PangoEllipsizeMode mode = PANGO_ELLIPSIZE_NONE;
        switch (style.lineBreakMode) {
        case NSLineBreakMode::ByTruncatingHead: mode = PANGO_ELLIPSIZE_START; break;
        case NSLineBreakMode::ByTruncatingTail: mode = PANGO_ELLIPSIZE_END; break;
        case NSLineBreakMode::ByTruncatingMiddle: mode = PANGO_ELLIPSIZE_MIDDLE; break;
        case NSLineBreakMode::ByWordWrapping:
        case NSLineBreakMode::ByCharWrapping:
            // Wrapped text past its last allowed line is cut at its end.
            mode = style.numberOfLines > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE;
            break;
        default: break;
        }
        // Lines that fit the box, when it is lower than the lines asked for.
        bool byHeight = wraps && height > 0 &&
                        (style.numberOfLines == 0 || style.numberOfLines * style.font.lineHeight() > height + 0.5);
        // Pango's default height keeps one line per paragraph once ellipsizing is on, so unlimited
        // lines without a box height must turn it off.
        if (wraps && style.numberOfLines == 0 && !byHeight) mode = PANGO_ELLIPSIZE_NONE;
        pango_layout_set_ellipsize(l, mode);
        // A positive height is in Pango units, a negative one counts lines. Three lines of height
        // 20 need 60: a box of 50 limits by height, a box of 60 sets -3.
        if (byHeight) pango_layout_set_height(l, int(std::lround(height * PANGO_SCALE)));
        else if (wraps && style.numberOfLines > 0) pango_layout_set_height(l, -style.numberOfLines);
        else if (!wraps) pango_layout_set_height(l, -1);
    }
}

CGSize TextLayout::size() const {
    int w = 0, h = 0;
    pango_layout_get_size(layout_.get(), &w, &h);
    // Rounded up, so 30.2 gives 31 and a box of this size does not fall short of the text.
    return {std::ceil(double(w) / PANGO_SCALE), std::ceil(double(h) / PANGO_SCALE)};
}

bool TextLayout::isTruncated() const { return pango_layout_is_ellipsized(layout_.get()); }

void TextLayout::draw(cairo_t* cr, CGRect box) const {
    CGSize s = size();
    cairo_save(cr);
    // Text taller than the box starts at its top instead of above it. Horizontal placement comes
    // from the width given to the constructor, not from the box.
    cairo_move_to(cr, box.minX(), box.minY() + std::max(0.0, (box.height() - s.height) / 2));
    pango_cairo_show_layout(cr, layout_.get());
    cairo_restore(cr);
}

CGSize TextLayout::measure(const NSAttributedString& text, const TextStyle& style, double width) {
    return TextLayout(text, style, width).size();
}

} // namespace lv
