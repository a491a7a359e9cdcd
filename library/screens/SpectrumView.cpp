/*
 * Keeps a sliding list of levels and turns it into mirrored line segments that drawRect strokes
 * with cairo. setLevel and layoutSubviews both end in updateItems, which works from the size and
 * line width stored by the last layout; until then the bars have no width and are not drawn. The
 * display link supplies no level itself: its callback has to call setLevel for the bars to move.
 */
#include "library/screens/SpectrumView.h"

#include <algorithm>
#include <cmath>

#include <cairo.h>

namespace lv {

namespace {
// Refreshes between two callbacks: about 0.1 s on a 60 Hz screen.
constexpr int kFrameInterval = 6;
constexpr int kScreenRefreshRate = 60;
} // namespace

SpectrumView::SpectrumView() { setup(); }

SpectrumView::SpectrumView(CGRect frame) : UIView(frame) { setup(); }

SpectrumView::~SpectrumView() { stop(); }

void SpectrumView::setup() {
    setNumberOfItems(20);
    setItemColor(UIColor::colorWithRGBA(241 / 255.0, 60 / 255.0, 57 / 255.0, 1));
    setMiddleInterval(30);
    timeLabel = std::make_shared<UILabel>();
    timeLabel->setText("");
    timeLabel->setTextColor(UIColor::grayColor());
    timeLabel->setTextAlignment(NSTextAlignment::Center);
    addSubview(timeLabel);
}

void SpectrumView::setItemLevelCallback(std::function<void()> callback) {
    itemLevelCallback_ = std::move(callback);
    // If the meter is already running, start does nothing and the new callback is used from the
    // next tick. An empty callback leaves the link running without effect.
    start();
}

void SpectrumView::start() {
    if (displayLink_) return;
    displayLink_ = std::make_unique<CADisplayLink>([this](CADisplayLink&) {
        if (itemLevelCallback_) {
            auto callback = itemLevelCallback_;  // the callback may replace itself
            callback();
        }
    });
    displayLink_->preferredFramesPerSecond = kScreenRefreshRate / kFrameInterval;
    displayLink_->addToRunLoop();
}

void SpectrumView::stop() {
    if (!displayLink_) return;
    displayLink_->invalidate();
    displayLink_.reset();
}

void SpectrumView::layoutSubviews() {
    itemHeight_ = bounds().height();
    itemWidth_ = bounds().width();
    timeLabel->sizeToFit();
    timeLabel->setCenter({itemWidth_ / 2, itemHeight_ / 2});
    // Half of the space beside the gap is shared among all the bars, which leaves spaces as wide
    // as the bars. A width of 350 with a gap of 30 and 20 bars gives 320 * 0.5 / 20 = 8. It must
    // be set before updateItems, which derives positions and heights from it.
    setLineWidth(numberOfItems_ ? (itemWidth_ - middleInterval_) * 0.5 / double(numberOfItems_) : 0);
    updateItems();
}

void SpectrumView::setNumberOfItems(std::size_t n) {
    if (n == numberOfItems_) return;
    numberOfItems_ = n;
    // Two bars share one level, so an odd count leaves its last layer without a path. The new
    // layers stay undrawn until the next setLevel or layout.
    levels_.assign(n / 2, 0.0);
    itemLineLayers_.assign(n, SpectrumBarLayer{false, {}, {}, itemColor_, lineWidth_});
    setNeedsDisplay();
}

void SpectrumView::setItemColor(UIColor color) {
    itemColor_ = color;
    for (auto& layer : itemLineLayers_) layer.strokeColor = color;
    setNeedsDisplay();
}

void SpectrumView::setLineWidth(double width) {
    if (width == lineWidth_) return;
    lineWidth_ = width;
    for (auto& layer : itemLineLayers_) layer.lineWidth = width;
    setNeedsDisplay();
}

void SpectrumView::setMiddleInterval(double interval) {
    if (interval == middleInterval_) return;
    middleInterval_ = interval;
    setNeedsLayout();
}

void SpectrumView::setLevel(double decibels) {
    if (levels_.empty()) return;
    levels_.pop_back();
    // Readings of -37.5 dB and below, minus infinity included, give 0, and 0 dB gives 37.5 * 3.2 /
    // 6 = 20. Dropping one level before adding one keeps the list at its fixed length.
    levels_.insert(levels_.begin(), std::max(0.0, (decibels + 37.5) * 3.2) / 6);
    updateItems();
}

void SpectrumView::setText(const std::string& text) {
    timeLabel->setText(text);
    setNeedsLayout();
}

void SpectrumView::updateItems() {
    std::size_t n = numberOfItems_;
    if (n < 2 || itemLineLayers_.size() != n) return;
    double step = std::floor(2 * lineWidth_);
    // Positions are the bars' centre lines. With the width 350, gap 30 and line width 8, the step
    // is 16 and the first pair stands at 148 and 202, equally far from the middle at 175; the
    // tenth pair, at 4 and 346, just reaches the edges.
    double leftX = std::floor((itemWidth_ - middleInterval_ + lineWidth_) * 0.5) - step;
    double rightX = std::floor((itemWidth_ + middleInterval_ - lineWidth_) * 0.5) + step;
    for (std::size_t i = 0; i < n / 2; ++i) {
        // A level of 0 still leaves a square dot as high as the bar is wide. At line width 8, a
        // level of 20 gives 8 + 8 * 20 * 0.5 = 88.
        double length = lineWidth_ + lineWidth_ * levels_[i] * 0.5;
        double top = (itemHeight_ - length) / 2, bottom = (itemHeight_ + length) / 2;
        SpectrumBarLayer& left = itemLineLayers_[n / 2 + i];
        left.hasPath = true;
        left.from = {leftX, top};
        left.to = {leftX, bottom};
        SpectrumBarLayer& right = itemLineLayers_[i];
        right.hasPath = true;
        right.from = {rightX, top};
        right.to = {rightX, bottom};
        leftX -= step;
        rightX += step;
    }
    setNeedsDisplay();
}

void SpectrumView::drawRect(cairo_t* cr, CGRect) {
    cairo_save(cr);
    // Butt caps end the stroke exactly at its end points; other caps would make the bars longer
    // than the computed length.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const SpectrumBarLayer& layer : itemLineLayers_) {
        if (!layer.hasPath || layer.lineWidth <= 0) continue;
        const UIColor& c = layer.strokeColor;
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
        cairo_set_line_width(cr, layer.lineWidth);
        cairo_move_to(cr, layer.from.x, layer.from.y);
        cairo_line_to(cr, layer.to.x, layer.to.y);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

} // namespace lv
