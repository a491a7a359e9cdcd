#pragma once
// Move-only owners of cairo and pango handles, and the bridge from a Bitmap to
// a cairo image surface.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <utility>

#include "platform/graphics/Bitmap.h"

namespace lv {

template <typename T, void (*Release)(T*)>
class CairoHandle {
public:
    CairoHandle() = default;
    explicit CairoHandle(T* h) : h_(h) {}
    ~CairoHandle() { reset(); }
    CairoHandle(CairoHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    CairoHandle& operator=(CairoHandle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, nullptr);
        }
        return *this;
    }
    CairoHandle(const CairoHandle&) = delete;
    CairoHandle& operator=(const CairoHandle&) = delete;
    T* get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void reset() {
        if (h_) Release(h_);
        h_ = nullptr;
    }

private:
    T* h_ = nullptr;
};

inline void releaseLayout(PangoLayout* l) { g_object_unref(l); }

using CairoSurface = CairoHandle<cairo_surface_t, cairo_surface_destroy>;
using CairoContext = CairoHandle<cairo_t, cairo_destroy>;
using CairoPattern = CairoHandle<cairo_pattern_t, cairo_pattern_destroy>;
using PangoLayoutHandle = CairoHandle<PangoLayout, releaseLayout>;
using PangoFontDescriptionHandle = CairoHandle<PangoFontDescription, pango_font_description_free>;

// The largest edge cairo draws from or into.
constexpr int kCairoMaxEdge = 32767;

// A surface over the pixels of `bitmap` inside the pixel rectangle (x, y, w, h)
// (no copy; the bitmap must outlive it and must not be written while cairo
// reads from it). Empty when the rectangle is empty, out of range or wider or
// taller than cairo allows.
CairoSurface wrapBitmap(const Bitmap& bitmap, int x, int y, int w, int h);
inline CairoSurface wrapBitmap(const Bitmap& bitmap) {
    return wrapBitmap(bitmap, 0, 0, bitmap.width(), bitmap.height());
}

} // namespace lv
