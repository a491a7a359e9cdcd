#pragma once
// A colour as a value: red, green, blue and alpha in 0...1 (not premultiplied).
// A colour may carry a second value for the dark interface style (a dynamic
// colour); `resolved(dark)` picks the one to draw with.
#include <optional>
#include <string>
#include <string_view>

namespace lv {

struct UIColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    // The dark variant; darkRed < 0 means the colour is the same in both styles.
    double darkRed = -1, darkGreen = 0, darkBlue = 0, darkAlpha = 1;
    bool operator==(const UIColor&) const = default;

    static constexpr UIColor colorWithRGBA(double r, double g, double b, double a) { return {r, g, b, a}; }
    static constexpr UIColor colorWithWhite(double white, double alpha) { return {white, white, white, alpha}; }
    // Hue, saturation and brightness in 0...1 (a hue of 1 is red again);
    // values outside are clamped.
    static UIColor colorWithHue(double hue, double saturation, double brightness, double alpha);
    static constexpr UIColor whiteColor() { return {1, 1, 1, 1}; }
    static constexpr UIColor blackColor() { return {0, 0, 0, 1}; }
    static constexpr UIColor clearColor() { return {0, 0, 0, 0}; }
    static constexpr UIColor lightGrayColor() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static constexpr UIColor darkGrayColor() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    static constexpr UIColor grayColor() { return {0.5, 0.5, 0.5, 1}; }
    static constexpr UIColor redColor() { return {1, 0, 0, 1}; }
    static constexpr UIColor systemBlueColor() { return {0, 122 / 255.0, 1, 1}; }
    static constexpr UIColor systemRedColor() { return {1, 59 / 255.0, 48 / 255.0, 1}; }
    // The system's adaptive colours: white / black backgrounds, black / white labels.
    static constexpr UIColor systemBackgroundColor() { return {1, 1, 1, 1, 0, 0, 0, 1}; }
    static constexpr UIColor labelColor() { return {0, 0, 0, 1, 1, 1, 1, 1}; }
    static constexpr UIColor secondaryLabelColor() { return {0.24, 0.24, 0.26, 0.6, 0.92, 0.92, 0.96, 0.6}; }
    static constexpr UIColor separatorColor() { return {0.24, 0.24, 0.26, 0.29, 0.33, 0.33, 0.35, 0.6}; }

    static constexpr UIColor dynamic(UIColor light, UIColor dark) {
        return {light.red, light.green, light.blue, light.alpha, dark.red, dark.green, dark.blue, dark.alpha};
    }
    constexpr bool isDynamic() const { return darkRed >= 0; }
    constexpr UIColor resolved(bool dark) const {
        if (dark && isDynamic()) return {darkRed, darkGreen, darkBlue, darkAlpha};
        return {red, green, blue, alpha};
    }
    constexpr UIColor colorWithAlphaComponent(double a) const {
        return {red, green, blue, a, darkRed, darkGreen, darkBlue, isDynamic() ? a : 1};
    }

    // A colour of the application's named-colour table ("Colors.txt" in the
    // resources: `name = #RRGGBB[AA] [#RRGGBB[AA]]`, the second value for
    // dark). Nullopt, with one log line per name, when the name is unknown.
    static std::optional<UIColor> colorNamed(std::string_view name);
    // "#RRGGBB" or "#RRGGBBAA".
    static std::optional<UIColor> fromHex(std::string_view hex);
    // Forgets the table read (tests that switch resources).
    static void resetNamedColors();
};

} // namespace lv
