#pragma once
// The level meter of the recorder screen: mirrored vertical bars on both
// sides of a gap that holds a time label. Each reading pushes a new bar
// height next to the gap; older heights move outwards one bar per reading
// and the oldest drops. While it runs, a display link calls the level
// callback about ten times a second.
//
// Main thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/UIColor.h"
#include "platform/ui/CADisplayLink.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

namespace lv {

// One bar: a stroked line from `from` to `to` (no path until the first drawing).
struct SpectrumBarLayer {
    bool hasPath = false;
    CGPoint from{}, to{};
    UIColor strokeColor = UIColor::blackColor();
    double lineWidth = 1;
    double length() const { return to.y - from.y; }
};

class SpectrumView : public UIView {
public:
    SpectrumView();
    explicit SpectrumView(CGRect frame);
    ~SpectrumView() override;
    std::string className() const override { return "SpectrumView"; }

    // Stores the callback and starts the meter.
    void setItemLevelCallback(std::function<void()> callback);
    const std::function<void()>& itemLevelCallback() const { return itemLevelCallback_; }

    std::size_t numberOfItems() const { return numberOfItems_; }
    // A new number of bars: fresh empty levels and bar layers.
    void setNumberOfItems(std::size_t n);
    const UIColor& itemColor() const { return itemColor_; }
    void setItemColor(UIColor color);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    double middleInterval() const { return middleInterval_; }
    void setMiddleInterval(double interval);
    // Pushes a reading in decibels (0 is full scale).
    void setLevel(double decibels);
    void setText(const std::string& text);
    std::string text() const { return timeLabel->text(); }

    // A display link at every sixth refresh, calling the callback.
    void start();
    void stop();
    bool isRunning() const { return displayLink_ != nullptr; }

    std::shared_ptr<UILabel> timeLabel;
    // Bar heights, newest first (numberOfItems / 2 of them).
    const std::vector<double>& levels() const { return levels_; }
    const std::vector<SpectrumBarLayer>& itemLineLayers() const { return itemLineLayers_; }
    double itemWidth() const { return itemWidth_; }
    double itemHeight() const { return itemHeight_; }

    void layoutSubviews() override;
    void drawRect(cairo_t* cr, CGRect rect) override;

private:
    void setup();
    void updateItems();

    std::function<void()> itemLevelCallback_;
    std::size_t numberOfItems_ = 0;
    UIColor itemColor_;
    double middleInterval_ = 30;
    double lineWidth_ = 0;
    double itemWidth_ = 0, itemHeight_ = 0;
    std::vector<double> levels_;
    std::vector<SpectrumBarLayer> itemLineLayers_;
    std::unique_ptr<CADisplayLink> displayLink_;
};

} // namespace lv
