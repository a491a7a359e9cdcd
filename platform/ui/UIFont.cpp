/*
 * Builds font values and turns them into pango descriptions for measuring and drawing. Family
 * names pass through an alias table, read on first need and guarded by a mutex, only when a
 * description is made, so a font keeps the name it was asked for. lineHeight() and ascender()
 * measure such a description against one shared context.
 */
#include "platform/ui/UIFont.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/foundation/Bundle.h"

namespace lv {

namespace {

// The limits lie between the UIFontWeight constants, so in-between values land on a neighbour:
// Medium 0.23 is below 0.28 and gives MEDIUM, Heavy 0.56 gives ULTRABOLD and Black 0.62 gives
// HEAVY.
PangoWeight pangoWeight(double w) {
    if (w <= -0.7) return PANGO_WEIGHT_ULTRALIGHT;
    if (w <= -0.5) return PANGO_WEIGHT_THIN;
    if (w <= -0.2) return PANGO_WEIGHT_LIGHT;
    if (w < 0.2) return PANGO_WEIGHT_NORMAL;
    if (w < 0.28) return PANGO_WEIGHT_MEDIUM;
    if (w < 0.35) return PANGO_WEIGHT_SEMIBOLD;
    if (w < 0.5) return PANGO_WEIGHT_BOLD;
    if (w < 0.6) return PANGO_WEIGHT_ULTRABOLD;
    return PANGO_WEIGHT_HEAVY;
}

// The mutex guards both the flag and the map.
struct FamilyAliases {
    std::mutex mutex;
    bool loaded = false;
    std::map<std::string, std::string> families;
};

FamilyAliases& aliases() {
    static FamilyAliases a;
    return a;
}

// Stripping "\r" lets files with Windows line endings work.
std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The caller holds the mutex. The flag is set first, so a missing file is not looked up again
// until resetFamilyAliases(). Lines split at the first "=", ones without a name or family are
// skipped, and a repeated name takes the last family.
void loadAliases(FamilyAliases& a) {
    a.loaded = true;
    std::string path = Bundle::mainBundle().pathForResource("FontAliases", "txt");
    if (path.empty()) return;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = trimmed(line.substr(0, eq)), family = trimmed(line.substr(eq + 1));
        if (!name.empty() && !family.empty()) a.families[name] = family;
    }
}

// Zero, negative, infinite and NaN sizes become the system size, 17.
double sane(double size) { return size > 0 && std::isfinite(size) ? size : UIFont::systemFontSize(); }

} // namespace

// Built once and kept for the life of the process. With metric hinting off, advances are not
// rounded to whole pixels, and 72 dpi makes a point one unit.
PangoContext* sharedPangoContext() {
    static PangoContext* context = [] {
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(c, options);
        cairo_font_options_destroy(options);
        pango_cairo_context_set_resolution(c, 72);
        return c;
    }();
    return context;
}

UIFont UIFont::systemFontOfSize(double size, double weight) {
    UIFont f;
    f.size_ = sane(size);
    f.weight_ = weight;
    // Only the name is reduced to two variants; weight_ keeps the exact value. Medium (0.23) is
    // named Regular, Semibold (0.3) is named Bold.
    f.name_ = weight >= UIFontWeight::Semibold ? ".SFUI-Bold" : ".SFUI-Regular";
    return f;
}

UIFont UIFont::italicSystemFontOfSize(double size) {
    UIFont f = systemFontOfSize(size);
    f.italic_ = true;
    f.name_ = ".SFUI-Italic";
    return f;
}

UIFont UIFont::monospacedDigitSystemFontOfSize(double size, double weight) {
    return systemFontOfSize(size, weight).withMonospacedDigits();
}

// The last dash splits off the style, so "My-Font-BoldItalic" gives family "My-Font", bold and
// italic. An unknown style is still cut from the family and leaves the weight regular; "-Bold" has
// no family left and uses sans-serif.
UIFont UIFont::fontWithName(const std::string& name, double size) {
    UIFont f;
    f.size_ = sane(size);
    f.name_ = name;
    std::string family = name;
    auto dash = name.rfind('-');
    if (dash != std::string::npos) {
        std::string style = name.substr(dash + 1);
        family = name.substr(0, dash);
        if (style.find("Bold") != std::string::npos) f.weight_ = UIFontWeight::Bold;
        if (style.find("Italic") != std::string::npos) f.italic_ = true;
    }
    f.family_ = family.empty() ? "sans-serif" : family;
    return f;
}

std::string UIFont::drawnFamily(const std::string& family) {
    FamilyAliases& a = aliases();
    std::lock_guard lock(a.mutex);
    if (!a.loaded) loadAliases(a);
    // One lookup only: the result is not looked up again as an alias.
    auto it = a.families.find(family);
    return it == a.families.end() ? family : it->second;
}

void UIFont::resetFamilyAliases() {
    FamilyAliases& a = aliases();
    std::lock_guard lock(a.mutex);
    a.loaded = false;
    a.families.clear();
}

UIFont UIFont::fontWithSize(double size) const {
    UIFont f = *this;
    f.size_ = sane(size);
    return f;
}

// pangoDescription() does not carry this flag, so text layout has to read hasMonospacedDigits().
UIFont UIFont::withMonospacedDigits() const {
    UIFont f = *this;
    f.monospacedDigits_ = true;
    return f;
}

PangoFontDescription* UIFont::pangoDescription() const {
    PangoFontDescription* d = pango_font_description_new();
    // The named family first, then the system font for what it lacks.
    std::string families = family_ == "sans-serif" ? family_ : drawnFamily(family_) + ",sans-serif";
    pango_font_description_set_family(d, families.c_str());
    // Absolute size is in pango units, 1024 to a point here: 17 points become 17408.
    pango_font_description_set_absolute_size(d, size_ * PANGO_SCALE);
    pango_font_description_set_weight(d, pangoWeight(weight_));
    pango_font_description_set_style(d, italic_ ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

double UIFont::lineHeight() const {
    PangoFontDescription* d = pangoDescription();
    PangoFontMetrics* m = pango_context_get_metrics(sharedPangoContext(), d, nullptr);
    // Metrics come as integers in pango units: ascent 16384 plus descent 4096 gives 20 points.
    double h = double(pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
    return h;
}

double UIFont::ascender() const {
    PangoFontDescription* d = pangoDescription();
    PangoFontMetrics* m = pango_context_get_metrics(sharedPangoContext(), d, nullptr);
    double a = double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
    return a;
}

} // namespace lv
