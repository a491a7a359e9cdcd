#pragma once
// A font as a value: a fontconfig family, a size in points, a weight, italic
// and tabular (monospaced) digits. The system font is fontconfig's
// "sans-serif". Families the machine lacks fall back through fontconfig.
//
// Main thread only (measuring uses one shared pango context).
#include <pango/pango.h>

#include <string>

namespace lv {

// Weights as the platform gives them (-1 ... 1).
namespace UIFontWeight {
constexpr double UltraLight = -0.8, Thin = -0.6, Light = -0.4, Regular = 0, Medium = 0.23, Semibold = 0.3,
                 Bold = 0.4, Heavy = 0.56, Black = 0.62;
}

class UIFont {
public:
    UIFont() = default;

    static UIFont systemFontOfSize(double size, double weight = UIFontWeight::Regular);
    static UIFont boldSystemFontOfSize(double size) { return systemFontOfSize(size, UIFontWeight::Bold); }
    static UIFont italicSystemFontOfSize(double size);
    static UIFont monospacedDigitSystemFontOfSize(double size, double weight = UIFontWeight::Regular);
    // "Family", "Family-Bold", "Family-Italic", "Family-BoldItalic".
    static UIFont fontWithName(const std::string& name, double size);
    // The installed family that draws `family`: the resources' alias table
    // "FontAliases.txt" (`name = family`) names families the application uses
    // but cannot ship; any other family draws as itself.
    static std::string drawnFamily(const std::string& family);
    // Forgets the alias table read (tests that switch resources).
    static void resetFamilyAliases();

    static double systemFontSize() { return 17; }
    static double labelFontSize() { return 17; }
    static double buttonFontSize() { return 18; }
    static double smallSystemFontSize() { return 12; }

    const std::string& familyName() const { return family_; }
    // "Family" with "-Bold" / "-Italic" as made, or the system font's name.
    const std::string& fontName() const { return name_; }
    double pointSize() const { return size_; }
    double weight() const { return weight_; }
    bool isItalic() const { return italic_; }
    bool hasMonospacedDigits() const { return monospacedDigits_; }

    UIFont fontWithSize(double size) const;
    UIFont withMonospacedDigits() const;

    // Height of one line, ascent and descent, in points.
    double lineHeight() const;
    double ascender() const;

    // A new pango description (the caller frees it).
    PangoFontDescription* pangoDescription() const;
    bool operator==(const UIFont&) const = default;

private:
    std::string family_ = "sans-serif";
    std::string name_ = ".SFUI-Regular";
    double size_ = 17;
    double weight_ = UIFontWeight::Regular;
    bool italic_ = false;
    bool monospacedDigits_ = false;
};

// One pango context for measuring (1 unit = 1 point, no hinting).
PangoContext* sharedPangoContext();

} // namespace lv
