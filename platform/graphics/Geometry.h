#pragma once
// Points, sizes, rectangles and affine transforms as plain values, with the
// semantics of the platform's geometry: a transform maps (x, y) to
// (a x + c y + tx, b x + d y + ty), and Translate/Rotate/Scale apply the new
// step to the coordinates first, then the existing transform.
#include <cmath>

namespace lv {

struct CGPoint {
    double x = 0, y = 0;
    bool operator==(const CGPoint&) const = default;
};

struct CGSize {
    double width = 0, height = 0;
    bool operator==(const CGSize&) const = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;
    bool operator==(const CGRect&) const = default;
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double width() const { return size.width; }
    double height() const { return size.height; }
};

constexpr CGSize CGSizeMake(double w, double h) { return {w, h}; }
constexpr CGPoint CGPointMake(double x, double y) { return {x, y}; }
constexpr CGRect CGRectMake(double x, double y, double w, double h) { return {{x, y}, {w, h}}; }

// Rounds the origin down and the far edges up, as CGRectIntegral does.
inline CGRect CGRectIntegral(CGRect r) {
    double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    double x1 = std::ceil(r.maxX()), y1 = std::ceil(r.maxY());
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

struct CGAffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const CGAffineTransform&) const = default;
    bool isIdentity() const { return *this == CGAffineTransform{}; }
    CGPoint apply(CGPoint p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
};

constexpr CGAffineTransform CGAffineTransformIdentity{};

// t1 then t2.
inline CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
    return {t1.a * t2.a + t1.b * t2.c,   t1.a * t2.b + t1.b * t2.d,
            t1.c * t2.a + t1.d * t2.c,   t1.c * t2.b + t1.d * t2.d,
            t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}
inline CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, double tx, double ty) {
    return CGAffineTransformConcat({1, 0, 0, 1, tx, ty}, t);
}
inline CGAffineTransform CGAffineTransformScale(CGAffineTransform t, double sx, double sy) {
    return CGAffineTransformConcat({sx, 0, 0, sy, 0, 0}, t);
}
inline CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    // Snap the quarter turns so that rotated rectangles stay on whole pixels.
    auto snap = [](double v) { return std::fabs(v) < 1e-12 ? 0.0 : (std::fabs(std::fabs(v) - 1) < 1e-12 ? std::copysign(1.0, v) : v); };
    c = snap(c);
    s = snap(s);
    return CGAffineTransformConcat({c, s, -s, c, 0, 0}, t);
}

struct UIEdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const UIEdgeInsets&) const = default;
};

} // namespace lv
