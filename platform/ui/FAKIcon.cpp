/*
 * Draws a character of an icon font through cairo, with fontconfig finding the font file.
 * registerIconFont makes a file known, matchFamily accepts it only under the requested family
 * name, and faceForFamily keeps the resulting face for later drawings. drawInRect paints with that
 * face, and imageWithSize wraps it in a bitmap context. The face cache is shared between threads
 * under one mutex.
 */
#include "platform/ui/FAKIcon.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <strings.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/ImageDrawing.h"
#include "platform/ui/UIScreen.h"

namespace lv {

namespace {

struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

// Faces by family, made once: fontconfig is asked which file draws the
// family, and cairo draws from that file directly.
struct Faces {
    std::mutex mutex;
    std::map<std::string, cairo_font_face_t*> byFamily;
};

Faces& faces() {
    static Faces f;
    return f;
}

Pattern matchFamily(const std::string& family) {
    // Both substitutions have to run on the pattern before FcFontMatch, which expects a completed
    // request.
    Pattern want(FcPatternCreate());
    FcPatternAddString(want.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(nullptr, want.get(), FcMatchPattern);
    FcDefaultSubstitute(want.get());
    FcResult result = FcResultNoMatch;
    Pattern got(FcFontMatch(nullptr, want.get(), &result));
    if (!got) return nullptr;
    FcChar8* name = nullptr;
    // Fontconfig answers with its nearest font even when the family is unknown, so the name is
    // compared, ignoring case. Only the first family name of the match counts.
    if (FcPatternGetString(got.get(), FC_FAMILY, 0, &name) != FcResultMatch ||
        strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) != 0)
        return nullptr;
    return got;
}

cairo_font_face_t* faceForFamily(const std::string& family) {
    Faces& f = faces();
    // Held through the lookup as well, so two threads cannot create the same face twice.
    std::lock_guard lock(f.mutex);
    auto it = f.byFamily.find(family);
    if (it != f.byFamily.end()) return it->second;
    Pattern match = matchFamily(family);
    if (!match) return nullptr;  // not registered yet: asked again next time
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match.get());
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return nullptr;
    }
    // The map keeps the reference for the life of the process; callers borrow the face and must
    // not destroy it. A family already cached is not looked up again, even after another file is
    // registered.
    f.byFamily[family] = face;
    return face;
}

void refreshFontMap() {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    // Only a fontconfig-backed map has this call; other kinds are left alone.
    if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
}

} // namespace

FAKIcon FAKIcon::iconWithCode(std::string code, const UIFont& font) {
    FAKIcon icon;
    icon.code_ = std::move(code);
    icon.font_ = font;
    return icon;
}

bool FAKIcon::registerIconFont(const std::string& path) {
    if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()))) {
        Log::error("FAKIcon", "fontconfig did not take the icon font %s", path.c_str());
        return false;
    }
    // Text layouts keep what their font map found. Each thread has its own
    // map; labels are laid out on the main thread, so that one is told (icons
    // themselves draw from the file and need no font map).
    if (RunLoop::isMainThread()) refreshFontMap();
    else dispatchMainAsync(refreshFontMap);
    return true;
}

std::string FAKIcon::fileForFamily(const std::string& family) {
    Pattern match = matchFamily(family);
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return {};
    // The text belongs to the matched pattern, so it is copied into the result before the pattern
    // is freed.
    return reinterpret_cast<const char*>(file);
}

bool FAKIcon::drawInRect(cairo_t* cr, CGRect rect) const {
    if (code_.empty()) return false;
    cairo_font_face_t* face = faceForFamily(font_.familyName());
    if (!face) return false;
    cairo_save(cr);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, font_.pointSize());
    cairo_text_extents_t ext;
    cairo_text_extents(cr, code_.c_str(), &ext);
    // Centres the ink, not the advance box. With a width of 24, ink 16 wide and a bearing of 2, x
    // is 4 - 2 = 2, so the ink spans 4 to 20. Vertically, y is the baseline: height 24, ink 18 and
    // bearing -16 give 3 + 16 = 19, with the ink's top at 3.
    double x = rect.minX() + (rect.width() - ext.width) / 2 - ext.x_bearing + drawingPositionAdjustment.x;
    double y = rect.minY() + (rect.height() - ext.height) / 2 - ext.y_bearing + drawingPositionAdjustment.y;
    setSourceColor(cr, foregroundColor.value_or(UIColor::blackColor()));
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, code_.c_str());
    cairo_restore(cr);
    return true;
}

UIImage FAKIcon::imageWithSize(CGSize size) const {
    if (code_.empty() || size.width <= 0 || size.height <= 0) return {};
    auto ctx = GraphicsContext::imageContext(size, false, UIScreen::mainScreen().scale());
    if (!ctx) return {};
    CGRect r{{0, 0}, size};
    if (drawingBackgroundColor) ctx->fillRect(r, *drawingBackgroundColor);
    // The result is ignored on purpose of the contract: a missing font still yields an image with
    // its background.
    drawInRect(ctx->cairo(), r);
    return ctx->makeImage();
}

} // namespace lv
