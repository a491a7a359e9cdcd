#pragma once
// A colour as a value: red, green, blue and alpha in 0...1 (not premultiplied).
namespace lv {

struct UIColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const UIColor&) const = default;

    static constexpr UIColor colorWithWhite(double white, double alpha) { return {white, white, white, alpha}; }
    static constexpr UIColor whiteColor() { return {1, 1, 1, 1}; }
    static constexpr UIColor blackColor() { return {0, 0, 0, 1}; }
    static constexpr UIColor clearColor() { return {0, 0, 0, 0}; }
    static constexpr UIColor lightGrayColor() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    constexpr UIColor colorWithAlphaComponent(double a) const { return {red, green, blue, a}; }
};

} // namespace lv
