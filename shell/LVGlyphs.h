#pragma once
// The small pictograms the helpers draw (file types, notice icons, the play
// symbol), drawn with vector paths and the system's sans-serif symbols so
// that no icon font needs to be shipped.
#include "platform/graphics/GraphicsContext.h"

namespace lv {

enum class LVGlyph {
    MusicNote,
    FilmStrip,
    Photo,
    WordDocument,
    Spreadsheet,
    Presentation,
    PdfDocument,
    Archive,
    BulletedList,
    TextDocument,
    SourceCode,
    BlankDocument,
    CircledCross,
    CheckMark,
    CircledInfo,
    CircledExclamation,
    QuestionMark,
    Bell,
    LightBulb,
    Heart,
    CircledPlay,
};

class LVGlyphs {
public:
    // Draws `glyph` fitted in a square of side `size` centred on `centre`.
    // False when it cannot be drawn (no font has the symbol).
    static bool draw(GraphicsContext& ctx, LVGlyph glyph, CGPoint centre, double size, UIColor color);
};

} // namespace lv
