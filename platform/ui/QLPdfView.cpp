/*
 * Stacks the pages of a PDF and scrolls them by a single number, offset_, the distance the stack
 * has moved up. pageRect turns it into a page's place in the view, and the height, the current
 * page and the drawing are all derived from that. Drags go through setOffset too, which clamps and
 * redraws.
 */
#include "platform/ui/QLPdfView.h"

#include <algorithm>

#include "platform/ui/UIPanGestureRecognizer.h"

namespace lv {
namespace {
constexpr double kGap = 8;
}

QLPdfView::QLPdfView(PDFDocument document) : document_(std::move(document)) {
    setBackgroundColor(UIColor{0.55, 0.55, 0.58, 1});
    setClipsToBounds(true);
    auto pan = std::make_shared<UIPanGestureRecognizer>([this](UIGestureRecognizer& g) {
        auto& p = static_cast<UIPanGestureRecognizer&>(g);
        // The translation counts from the start of the drag, so it is applied to the offset saved
        // then.
        if (p.state() == UIGestureRecognizerState::Began) panStart_ = offset_;
        setOffset(panStart_ - p.translationInView(this).y);
    });
    addGestureRecognizer(pan);
}

CGRect QLPdfView::pageRect(int index) const {
    double width = bounds().size.width - 2 * kGap;
    double y = kGap - offset_;
    for (int i = 0; i < pageCount(); ++i) {
        CGSize s = document_.pageSize(i);
        // Keeps the page's shape: a 600 by 800 page drawn 300 wide is 400 high.
        double h = s.width > 0 ? width * s.height / s.width : 0;
        if (i == index) return {{kGap, y}, {width, h}};
        y += h + kGap;
    }
    return {};
}

double QLPdfView::contentHeight() const {
    CGRect last = pageRect(pageCount() - 1);
    // pageRect has subtracted the offset, so it is added back.
    return last.origin.y + last.size.height + kGap + offset_;
}

void QLPdfView::setOffset(double y) {
    offset_ = std::clamp(y, 0.0, std::max(0.0, contentHeight() - bounds().size.height));
    setNeedsDisplay();
}

int QLPdfView::currentPage() const {
    double middle = bounds().size.height / 2;
    for (int i = 0; i < pageCount(); ++i) {
        CGRect r = pageRect(i);
        if (r.origin.y + r.size.height + kGap > middle) return i;
    }
    return std::max(0, pageCount() - 1);
}

void QLPdfView::drawRect(cairo_t* cr, CGRect) {
    for (int i = 0; i < pageCount(); ++i) {
        CGRect r = pageRect(i);
        // Pages run downwards in order, so the rest lie below the view too.
        if (r.origin.y > bounds().size.height) break;
        if (r.origin.y + r.size.height < 0) continue;
        document_.drawPage(cr, i, r);
    }
}

void QLPdfView::inspectorState(std::vector<std::string>& out) const {
    out.push_back("pages=" + std::to_string(pageCount()));
    out.push_back("page=" + std::to_string(currentPage() + 1));
}

} // namespace lv
