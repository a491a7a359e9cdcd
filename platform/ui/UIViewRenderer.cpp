#include "platform/ui/UIViewRenderer.h"

#include <algorithm>
#include <cmath>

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

void drawShadow(cairo_t* cr, const CALayer& layer, CGRect b) {
    if (layer.shadowOpacity <= 0) return;
    UIColor c = layer.shadowColor;
    // A soft edge made of a few growing, fading outlines.
    int steps = std::max(1, int(std::ceil(layer.shadowRadius)));
    for (int i = steps; i >= 0; --i) {
        double grow = double(i);
        CGRect r{{b.minX() + layer.shadowOffset.width - grow, b.minY() + layer.shadowOffset.height - grow},
                 {b.width() + 2 * grow, b.height() + 2 * grow}};
        roundedRectPath(cr, r, layer.cornerRadius + grow);
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * layer.shadowOpacity / (steps + 1));
        cairo_fill(cr);
    }
}

// The shadow of what a see-through view draws (a glyph, an icon): its
// content's alpha, offset and softened over the radius.
void drawContentShadow(cairo_t* cr, const CALayer& layer, cairo_pattern_t* content) {
    UIColor c = layer.shadowColor;
    const double r = std::max(0.0, layer.shadowRadius);
    const int ring = r > 0 ? 2 : 0;
    const int taps = (2 * ring + 1) * (2 * ring + 1);
    for (int dy = -ring; dy <= ring; ++dy)
        for (int dx = -ring; dx <= ring; ++dx) {
            cairo_save(cr);
            cairo_translate(cr, layer.shadowOffset.width + (ring ? dx * r / ring : 0),
                            layer.shadowOffset.height + (ring ? dy * r / ring : 0));
            // Each tap adds a share; the middle of a solid shape reaches the full opacity.
            cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * std::min(1.0, layer.shadowOpacity * 2.5 / taps));
            cairo_mask(cr, content);
            cairo_restore(cr);
        }
}

} // namespace

void UIView::renderInContext(cairo_t* cr) {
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
        drawContentShadow(cr, layer_, content);
        cairo_pattern_destroy(content);
    } else {
        drawShadow(cr, layer_, b);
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
    if (layer_.borderWidth > 0) {
        double w = layer_.borderWidth;
        CGRect inner{{b.minX() + w / 2, b.minY() + w / 2}, {b.width() - w, b.height() - w}};
        roundedRectPath(cr, inner, std::max(0.0, layer_.cornerRadius - w / 2));
        setSourceColor(cr, resolvedColor(layer_.borderColor));
        cairo_set_line_width(cr, w);
        cairo_stroke(cr);
    }
}

void UIView::renderContentInContext(cairo_t* cr) {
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
    view.layoutIfNeeded();
    CGRect b = view.bounds();
    auto ctx = GraphicsContext::imageContext({std::max(1.0, b.width()), std::max(1.0, b.height())}, false, scale);
    if (!ctx) return {};
    cairo_t* cr = ctx->cairo();
    cairo_save(cr);
    cairo_translate(cr, -b.minX(), -b.minY());
    view.renderContentInContext(cr);
    cairo_restore(cr);
    return std::move(*ctx).takeImage();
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
