/*
 * Draws one pictogram per call with cairo, as paths, as a centred character of a text font, or as
 * both. Measures are fractions of the side `s` taken around the centre, so line widths scale along
 * with the shapes. A page outline and a ring serve as shared bases, over which a label, lines or a
 * symbol are laid. A text failure can come after the base is painted, so a caller that wants all
 * or nothing has to draw on a separate layer.
 */
#include "shell/LVGlyphs.h"

#include <cmath>
#include <numbers>

namespace lv {

namespace {

constexpr const char* kFont = "DejaVu Sans";

void setColor(cairo_t* cr, UIColor c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

// The outline has its top right corner cut by f, and the fold follows as an open subpath, so one
// stroke paints both. For s = 100 around 0,0 the sheet spans -35 to 35 and -45 to 45, and the cut
// starts at x = 13.
void page(cairo_t* cr, double cx, double cy, double s) {
    double x0 = cx - 0.35 * s, x1 = cx + 0.35 * s, y0 = cy - 0.45 * s, y1 = cy + 0.45 * s, f = 0.22 * s;
    cairo_set_line_width(cr, 0.06 * s);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1 - f, y0);
    cairo_line_to(cr, x1, y0 + f);
    cairo_line_to(cr, x1, y1);
    cairo_line_to(cr, x0, y1);
    cairo_close_path(cr);
    cairo_move_to(cr, x1 - f, y0);
    cairo_line_to(cr, x1 - f, y0 + f);
    cairo_line_to(cr, x1, y0 + f);
    cairo_stroke(cr);
}

void circle(cairo_t* cr, double cx, double cy, double s) {
    cairo_set_line_width(cr, 0.07 * s);
    // Without a new subpath, cairo_arc would join a leftover current point to the arc with a
    // straight line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, 0.45 * s, 0, 2 * std::numbers::pi);
    cairo_stroke(cr);
}

bool text(GraphicsContext& ctx, const char* t, double cx, double cy, double box, double fontSize, UIColor c) {
    return ctx.drawTextCentered(t, kFont, fontSize, c, CGRectMake(cx - box / 2, cy - box / 2, box, box));
}

} // namespace

bool LVGlyphs::draw(GraphicsContext& ctx, LVGlyph glyph, CGPoint centre, double s, UIColor color) {
    // Written as a negation so that NaN is refused along with zero and negative sides.
    if (!(s > 0)) return false;
    cairo_t* cr = ctx.cairo();
    const double cx = centre.x, cy = centre.y;
    // The save covers colour and line settings but not the current path, so each path built below
    // has to be used up by a stroke or fill.
    cairo_save(cr);
    setColor(cr, color);
    bool ok = true;
    switch (glyph) {
    case LVGlyph::MusicNote: ok = text(ctx, "\u266B", cx, cy, s, s * 0.9, color); break;
    case LVGlyph::FilmStrip: {
        double w = 0.7 * s, h = 0.9 * s, x0 = cx - w / 2, y0 = cy - h / 2;
        cairo_set_line_width(cr, 0.06 * s);
        cairo_rectangle(cr, x0, y0, w, h);
        cairo_move_to(cr, x0 + 0.2 * w, y0);
        cairo_line_to(cr, x0 + 0.2 * w, y0 + h);
        cairo_move_to(cr, x0 + 0.8 * w, y0);
        cairo_line_to(cr, x0 + 0.8 * w, y0 + h);
        cairo_stroke(cr);
        // The tops lie at 0.1, 0.28, 0.46, 0.64 and 0.82 of the height. With 0.08 per hole the
        // last ends at 0.9, which leaves equal margins above and below.
        for (int i = 0; i < 5; ++i) {
            double y = y0 + h * (0.1 + 0.18 * i);
            cairo_rectangle(cr, x0 + 0.05 * w, y, 0.1 * w, 0.08 * h);
            cairo_rectangle(cr, x0 + 0.85 * w, y, 0.1 * w, 0.08 * h);
        }
        cairo_fill(cr);
        break;
    }
    case LVGlyph::Photo: {
        double w = 0.9 * s, h = 0.7 * s, x0 = cx - w / 2, y0 = cy - h / 2;
        cairo_set_line_width(cr, 0.06 * s);
        cairo_rectangle(cr, x0, y0, w, h);
        cairo_stroke(cr);
        // y grows downwards: the peaks are at 0.4 h and 0.55 h, the dip between them at 0.7 h and
        // the base at 0.9 h.
        cairo_move_to(cr, x0 + 0.08 * w, y0 + 0.9 * h);
        cairo_line_to(cr, x0 + 0.4 * w, y0 + 0.4 * h);
        cairo_line_to(cr, x0 + 0.6 * w, y0 + 0.7 * h);
        cairo_line_to(cr, x0 + 0.72 * w, y0 + 0.55 * h);
        cairo_line_to(cr, x0 + 0.92 * w, y0 + 0.9 * h);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_new_sub_path(cr);
        cairo_arc(cr, x0 + 0.75 * w, y0 + 0.28 * h, 0.09 * s, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
        break;
    }
    case LVGlyph::WordDocument:
    case LVGlyph::Spreadsheet:
    case LVGlyph::Presentation:
    case LVGlyph::PdfDocument:
    case LVGlyph::Archive: {
        // Indexed by the distance from WordDocument, so the order must follow the enumerators up
        // to Archive: PdfDocument is 3 further on and gives "PDF".
        static const char* labels[] = {"DOC", "XLS", "PPT", "PDF", "ZIP"};
        page(cr, cx, cy, s);
        // Moved down by 0.08 s, the box begins at -0.22 s, just below the fold, which ends at
        // -0.23 s.
        ok = text(ctx, labels[int(glyph) - int(LVGlyph::WordDocument)], cx, cy + 0.08 * s, 0.6 * s, 0.2 * s, color);
        break;
    }
    case LVGlyph::BulletedList:
        cairo_set_line_width(cr, 0.08 * s);
        for (int i = 0; i < 3; ++i) {
            // Rows lie at -0.3 s, 0 and 0.3 s. The bullet is filled before its line is begun,
            // because a fill or stroke takes the whole current path.
            double y = cy - 0.3 * s + 0.3 * s * i;
            cairo_new_sub_path(cr);
            cairo_arc(cr, cx - 0.35 * s, y, 0.07 * s, 0, 2 * std::numbers::pi);
            cairo_fill(cr);
            cairo_move_to(cr, cx - 0.18 * s, y);
            cairo_line_to(cr, cx + 0.42 * s, y);
            cairo_stroke(cr);
        }
        break;
    case LVGlyph::TextDocument:
        page(cr, cx, cy, s);
        // Set after page, which leaves its own width of 0.06 s behind.
        cairo_set_line_width(cr, 0.05 * s);
        for (int i = 0; i < 4; ++i) {
            double y = cy - 0.1 * s + 0.14 * s * i;
            cairo_move_to(cr, cx - 0.22 * s, y);
            cairo_line_to(cr, cx + 0.22 * s, y);
        }
        cairo_stroke(cr);
        break;
    case LVGlyph::SourceCode:
        page(cr, cx, cy, s);
        ok = text(ctx, "</>", cx, cy + 0.08 * s, 0.6 * s, 0.22 * s, color);
        break;
    case LVGlyph::BlankDocument: page(cr, cx, cy, s); break;
    case LVGlyph::CircledCross:
        circle(cr, cx, cy, s);
        ok = text(ctx, "\u00D7", cx, cy, 0.6 * s, 0.6 * s, color);
        break;
    case LVGlyph::CheckMark: ok = text(ctx, "\u2714", cx, cy, s, 0.85 * s, color); break;
    case LVGlyph::CircledInfo:
        circle(cr, cx, cy, s);
        ok = text(ctx, "i", cx, cy, 0.6 * s, 0.55 * s, color);
        break;
    case LVGlyph::CircledExclamation:
        circle(cr, cx, cy, s);
        ok = text(ctx, "!", cx, cy, 0.6 * s, 0.55 * s, color);
        break;
    case LVGlyph::QuestionMark: ok = text(ctx, "?", cx, cy, s, 0.85 * s, color); break;
    case LVGlyph::Bell:
        // The two curves mirror each other around cx and meet at the top; closing the path draws
        // the straight rim.
        cairo_move_to(cr, cx - 0.4 * s, cy + 0.25 * s);
        cairo_curve_to(cr, cx - 0.25 * s, cy + 0.1 * s, cx - 0.3 * s, cy - 0.4 * s, cx, cy - 0.4 * s);
        cairo_curve_to(cr, cx + 0.3 * s, cy - 0.4 * s, cx + 0.25 * s, cy + 0.1 * s, cx + 0.4 * s, cy + 0.25 * s);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, cy + 0.33 * s, 0.09 * s, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
        break;
    case LVGlyph::LightBulb:
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, cy - 0.12 * s, 0.3 * s, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
        // This piece starts at 0.16 s, inside the bulb that ends at 0.18 s, so they join; the next
        // starts 0.04 s below it and stays a separate band.
        cairo_rectangle(cr, cx - 0.14 * s, cy + 0.16 * s, 0.28 * s, 0.12 * s);
        cairo_rectangle(cr, cx - 0.1 * s, cy + 0.32 * s, 0.2 * s, 0.1 * s);
        cairo_fill(cr);
        break;
    case LVGlyph::Heart: ok = text(ctx, "\u2665", cx, cy, s, 0.9 * s, color); break;
    case LVGlyph::CircledPlay:
        circle(cr, cx, cy, s);
        // The corners average about -0.007 s in x, so the triangle's weight sits in the middle of
        // the ring although its extent does not.
        cairo_move_to(cr, cx - 0.13 * s, cy - 0.22 * s);
        cairo_line_to(cr, cx + 0.24 * s, cy);
        cairo_line_to(cr, cx - 0.13 * s, cy + 0.22 * s);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    }
    cairo_restore(cr);
    // A cairo context keeps its error once it has one, so a single check here covers the calls
    // above.
    return ok && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

} // namespace lv
