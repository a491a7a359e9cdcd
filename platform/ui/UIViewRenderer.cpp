#include "platform/ui/UIViewRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/graphics/Cairo.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/ImageDrawing.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIView.h"

namespace lv {

namespace {

bool gSkipTransitions = false;

cairo_matrix_t toCairo(const CGAffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

// Device pixels per point of `cr`'s user space (its scale, ignoring rotation).
double pixelsPerPoint(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
    double k = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx)) * std::max(sx, sy);
    return std::isfinite(k) && k > 0 ? k : 1;
}

// Shadows of the same shape at the same blur (a badge's on every cell of a
// grid, frame after frame) are blurred once: the blurred masks of the shapes
// drawn last, each found by its shape's pixels, within a small budget.
class BlurredShapes {
public:
    static BlurredShapes& shared() {
        static BlurredShapes cache;
        return cache;
    }

    // `shape` blurred by `sigma` pixels, from the cache or made now.
    std::shared_ptr<const Bitmap> blurred(Bitmap&& shape, double sigma) {
        const std::size_t bytes = shape.stride() * std::size_t(shape.height());
        if (bytes > kLargest) {
            blurBitmap(shape, sigma);
            return std::make_shared<const Bitmap>(std::move(shape));
        }
        const std::uint64_t hash = hashOf(shape.data(), bytes);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->hash != hash || it->sigma != sigma || it->width != shape.width() ||
                    it->height != shape.height() || std::memcmp(it->shape.data(), shape.data(), bytes) != 0)
                    continue;
                entries_.splice(entries_.begin(), entries_, it);
                return it->blurred;
            }
        }
        std::vector<std::uint8_t> pixels(shape.data(), shape.data() + bytes);
        blurBitmap(shape, sigma);
        auto made = std::make_shared<const Bitmap>(std::move(shape));
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_front(Entry{hash, sigma, made->width(), made->height(), std::move(pixels), made});
        bytes_ += 2 * bytes;
        while (bytes_ > kBudget && !entries_.empty()) {
            bytes_ -= 2 * entries_.back().shape.size();
            entries_.pop_back();
        }
        return made;
    }

private:
    static constexpr std::size_t kLargest = 256u << 10, kBudget = 4u << 20;
    static std::uint64_t hashOf(const std::uint8_t* p, std::size_t n) {
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            h = (h ^ w) * 0x100000001B3ull;
            h ^= h >> 29;
        }
        for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
        return h;
    }
    struct Entry {
        std::uint64_t hash;
        double sigma;
        int width, height;
        std::vector<std::uint8_t> shape;
        std::shared_ptr<const Bitmap> blurred;
    };
    std::mutex mutex_;
    std::list<Entry> entries_;
    std::size_t bytes_ = 0;
};

// A layer's shadow: the shape (the content's alpha when `content` is given,
// else the layer's rounded bounds) blurred over the shadow radius, offset, in
// the shadow colour at the shadow's opacity. The blur only spreads the shape's
// alpha, so nowhere is the shadow darker than its colour at that opacity.
void drawShadow(cairo_t* cr, const CALayer& layer, CGRect b, cairo_pattern_t* content) {
    if (layer.shadowOpacity <= 0 || b.width() <= 0 || b.height() <= 0) return;
    const double radius = std::max(0.0, std::isfinite(layer.shadowRadius) ? layer.shadowRadius : 0.0);
    const double sigma = radius;       // points (a radius blurs as a Gaussian of that deviation)
    const double pad = 3 * sigma + 1;  // points the blur reaches out
    // Worked at the screen's pixels, or fewer where the blur is wide anyway
    // (a blur of a few pixels hides the coarser shape) or the picture large.
    double scale = pixelsPerPoint(cr);
    if (sigma > 0) scale = std::min(scale, std::max(1.0, 6 / sigma));
    const double w = b.width() + 2 * pad, h = b.height() + 2 * pad;
    scale = std::min(scale, 2048 / std::max(w, h));
    int pw = std::max(1, int(std::ceil(w * scale))), ph = std::max(1, int(std::ceil(h * scale)));
    auto shape = Bitmap::create(pw, ph);
    if (!shape) return;
    {
        CairoSurface surface = wrapBitmap(*shape);
        CairoContext c(cairo_create(surface.get()));
        cairo_scale(c.get(), scale, scale);
        cairo_translate(c.get(), pad - b.minX(), pad - b.minY());
        if (content) {
            cairo_set_source(c.get(), content);
            cairo_paint(c.get());
        } else {
            roundedRectPath(c.get(), b, layer.cornerRadius);
            cairo_set_source_rgb(c.get(), 0, 0, 0);
            cairo_fill(c.get());
        }
        cairo_surface_flush(surface.get());
    }
    const std::shared_ptr<const Bitmap> blurred = BlurredShapes::shared().blurred(std::move(*shape), sigma * scale);
    CairoSurface mask = wrapBitmap(*blurred);
    UIColor c = layer.shadowColor;
    cairo_save(cr);
    cairo_translate(cr, b.minX() - pad + layer.shadowOffset.width, b.minY() - pad + layer.shadowOffset.height);
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * std::min(1.0, double(layer.shadowOpacity)));
    cairo_mask_surface(cr, mask.get(), 0, 0);
    cairo_restore(cr);
}

// The picture being drawn: its root view and the matrix its root is drawn
// with; and the view whose backdrop is being drawn, where drawing stops.
struct DrawnPicture {
    UIView* root = nullptr;
    cairo_matrix_t rootMatrix{};
    UIView* stopAt = nullptr;
    bool stopped = false;
};
DrawnPicture gPicture;

} // namespace

void UIView::renderInContext(cairo_t* cr) {
    if (gPicture.stopped) return;
    if (this == gPicture.stopAt) {
        gPicture.stopped = true;
        return;
    }
    if (hidden_) return;
    double a = presentationAlpha();
    if (a <= 0.001) return;
    CGPoint c = presentationCenter();
    CGRect b = presentationBounds();
    cairo_save(cr);
    cairo_translate(cr, c.x, c.y);
    CGAffineTransform t = presentationTransform();
    if (!t.isIdentity()) {
        cairo_matrix_t m = toCairo(t);
        cairo_transform(cr, &m);
    }
    cairo_translate(cr, -b.width() / 2 - b.minX(), -b.height() / 2 - b.minY());
    if (layer_.shadowOpacity > 0 && presentationBackgroundColor().alpha <= 0 && !layer_.contents) {
        cairo_push_group(cr);
        renderContentInContext(cr);
        cairo_pattern_t* content = cairo_pop_group(cr);
        drawShadow(cr, layer_, b, content);
        cairo_pattern_destroy(content);
    } else {
        drawShadow(cr, layer_, b, nullptr);
    }
    if (a < 1) cairo_push_group(cr);
    renderContentInContext(cr);
    if (a < 1) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, a);
    }
    cairo_restore(cr);
}

void UIView::drawSelf(cairo_t* cr) {
    CGRect b = presentationBounds();
    cairo_save(cr);
    if (layer_.masksToBounds) {
        roundedRectPath(cr, b, layer_.cornerRadius);
        cairo_clip(cr);
    }
    UIColor bg = presentationBackgroundColor();
    if (bg.alpha > 0) {
        roundedRectPath(cr, b, layer_.cornerRadius);
        setSourceColor(cr, bg);
        cairo_fill(cr);
    }
    if (layer_.contents) drawImageInRect(cr, layer_.contents, contentRectForMode(contentMode_, layer_.contents.size(), b));
    cairo_save(cr);
    drawRect(cr, b);
    cairo_restore(cr);
    std::vector<UIView*> order;
    for (const auto& s : subviews_) order.push_back(s.get());
    std::stable_sort(order.begin(), order.end(),
                     [](UIView* x, UIView* y) { return x->layer_.zPosition < y->layer_.zPosition; });
    for (UIView* s : order) s->renderInContext(cr);
    cairo_restore(cr);
    if (layer_.borderWidth > 0 && !gPicture.stopped) {
        double w = layer_.borderWidth;
        CGRect inner{{b.minX() + w / 2, b.minY() + w / 2}, {b.width() - w, b.height() - w}};
        roundedRectPath(cr, inner, std::max(0.0, layer_.cornerRadius - w / 2));
        setSourceColor(cr, resolvedColor(layer_.borderColor));
        cairo_set_line_width(cr, w);
        cairo_stroke(cr);
    }
}

void UIView::renderContentInContext(cairo_t* cr) {
    if (!gPicture.root) {
        // The start of a picture: its root and where it is drawn.
        gPicture.root = this;
        cairo_get_matrix(cr, &gPicture.rootMatrix);
        renderContentInContext(cr);
        gPicture = {};
        return;
    }
    auto transitions = gSkipTransitions ? std::vector<CALayer::ActiveTransition>{} : layer_.activeTransitions();
    if (transitions.empty()) {
        drawSelf(cr);
        return;
    }
    const auto& tr = transitions.front();
    CGRect b = presentationBounds();
    double p = tr.progress;
    cairo_push_group(cr);
    drawSelf(cr);
    cairo_pattern_t* now = cairo_pop_group(cr);
    const std::string& type = tr.transition->type;
    const std::string& sub = tr.transition->subtype;
    double dx = 0, dy = 0;  // direction the new content comes from
    if (sub == "fromLeft") dx = -1;
    else if (sub == "fromTop") dy = -1;
    else if (sub == "fromBottom") dy = 1;
    else dx = 1;
    auto paintNow = [&](double ox, double oy, double alpha) {
        cairo_save(cr);
        cairo_translate(cr, ox, oy);
        cairo_set_source(cr, now);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
    };
    auto paintBefore = [&](double ox, double oy, double alpha) {
        drawImageInRect(cr, *tr.before, {{b.minX() + ox, b.minY() + oy}, b.size}, alpha);
    };
    double w = b.width(), h = b.height();
    if (type == "push") {
        paintBefore(-dx * w * p, -dy * h * p, 1);
        paintNow(dx * w * (1 - p), dy * h * (1 - p), 1);
    } else if (type == "moveIn") {
        paintBefore(0, 0, 1);
        paintNow(dx * w * (1 - p), dy * h * (1 - p), 1);
    } else if (type == "reveal") {
        paintNow(0, 0, 1);
        paintBefore(-dx * w * p, -dy * h * p, 1);
    } else if (type == "oglFlip") {
        // Half a turn about the vertical axis, drawn as a squash and stretch.
        double k = p < 0.5 ? 1 - 2 * p : 2 * p - 1;
        cairo_save(cr);
        cairo_translate(cr, b.minX() + w / 2, 0);
        cairo_scale(cr, std::max(k, 0.001), 1);
        cairo_translate(cr, -(b.minX() + w / 2), 0);
        if (p < 0.5) paintBefore(0, 0, 1);
        else paintNow(0, 0, 1);
        cairo_restore(cr);
    } else {
        // "fade" and the types drawn as one ("cube", "rippleEffect", "pageCurl", ...):
        // the two pictures mixed (added, each weighted), then laid over what is below.
        cairo_push_group(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
        paintBefore(0, 0, 1 - p);
        cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
        paintNow(0, 0, p);
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
    }
    cairo_pattern_destroy(now);
}

UIImage UIViewRenderer::imageOfView(UIView& view, double scale) {
    if (scale <= 0) scale = UIScreen::mainScreen().scale();
    // A picture of its own, even when asked for while another is drawn.
    DrawnPicture outer = std::exchange(gPicture, {});
    view.layoutIfNeeded();
    CGRect b = view.bounds();
    auto ctx = GraphicsContext::imageContext({std::max(1.0, b.width()), std::max(1.0, b.height())}, false, scale);
    if (!ctx) return {};
    cairo_t* cr = ctx->cairo();
    cairo_save(cr);
    cairo_translate(cr, -b.minX(), -b.minY());
    view.renderContentInContext(cr);
    cairo_restore(cr);
    gPicture = outer;
    return std::move(*ctx).takeImage();
}

bool UIViewRenderer::drawBlurredBackdrop(cairo_t* cr, UIView& view, CGRect rect, double blurPoints) {
    if (!gPicture.root || gPicture.root == &view || rect.width() <= 0 || rect.height() <= 0) return false;
    // Root's coordinates -> the view's: the root's matrix, then back from
    // the device through the view's.
    cairo_matrix_t toView;
    cairo_get_matrix(cr, &toView);
    if (cairo_matrix_invert(&toView) != CAIRO_STATUS_SUCCESS) return false;
    cairo_matrix_t rootToView;
    cairo_matrix_multiply(&rootToView, &gPicture.rootMatrix, &toView);
    // Drawn small (the blur hides the detail) and blurred there.
    const double sigma = std::max(0.5, blurPoints / 2);
    double scale = std::min(pixelsPerPoint(cr), std::max(0.25, 3 / sigma));
    scale = std::min(scale, 1024 / std::max(rect.width(), rect.height()));
    int pw = std::max(1, int(std::ceil(rect.width() * scale))), ph = std::max(1, int(std::ceil(rect.height() * scale)));
    auto under = Bitmap::create(pw, ph);
    if (!under) return false;
    {
        CairoSurface surface = wrapBitmap(*under);
        CairoContext c(cairo_create(surface.get()));
        cairo_matrix_t toPixels, m;
        cairo_matrix_init_scale(&toPixels, scale, scale);
        cairo_matrix_translate(&toPixels, -rect.minX(), -rect.minY());
        cairo_matrix_multiply(&m, &rootToView, &toPixels);
        cairo_set_matrix(c.get(), &m);
        DrawnPicture outer = gPicture;
        gPicture.rootMatrix = m;
        gPicture.stopAt = &view;
        gPicture.stopped = false;
        outer.root->renderContentInContext(c.get());
        gPicture = outer;
        cairo_surface_flush(surface.get());
    }
    blurBitmap(*under, sigma * scale);
    CairoSurface blurred = wrapBitmap(*under);
    cairo_save(cr);
    cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr);
    cairo_translate(cr, rect.minX(), rect.minY());
    cairo_scale(cr, rect.width() / pw, rect.height() / ph);
    cairo_set_source_surface(cr, blurred.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
    return true;
}

UIImage UIViewRenderer::snapshotContent(UIView& view) {
    bool was = gSkipTransitions;
    gSkipTransitions = true;
    UIImage image = imageOfView(view);
    gSkipTransitions = was;
    return image;
}

bool UIViewRenderer::writePNG(UIView& view, const std::string& path, double scale) {
    UIImage image = imageOfView(view, scale);
    auto png = UIImagePNGRepresentation(image);
    if (!png) return false;
    if (!AtomicFile::write(path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()))) {
        Log::warning("UIViewRenderer", "cannot write %s", path.c_str());
        return false;
    }
    return true;
}

} // namespace lv
