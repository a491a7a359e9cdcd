/*
 * Lays a passive progress bar behind a slider's own track and passes the buffered fraction to and
 * from that bar, which is where the value is kept.
 */
#include "cast/screens/LVBufferSlider.h"

LVBufferSlider::LVBufferSlider() { setup(); }

void LVBufferSlider::setup() {
    bufferProgress = std::make_shared<lv::UIProgressView>();
    bufferProgress->setFrame(bounds());
    minimumTrackTintColor = lv::UIColor::redColor();
    maximumTrackTintColor = lv::UIColor::clearColor();
    bufferProgress->setBackgroundColor(lv::UIColor::clearColor());
    // Touches have to reach the slider; a bar that took them would compete with the drag on the
    // thumb.
    bufferProgress->setUserInteractionEnabled(false);
    bufferProgress->progressTintColor = lv::UIColor::colorWithRGBA(0, 0, 1, 0.5);
    // The light gray's alpha component is 2.0, which is opaque.
    bufferProgress->trackTintColor = lv::UIColor::lightGrayColor().colorWithAlphaComponent(1.0);
    bufferProgress->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(bufferProgress);
    addConstraints({bufferProgress->leftAnchor().constraintEqualToAnchor(leftAnchor()),
                    bufferProgress->centerYAnchor().constraintEqualToAnchor(centerYAnchor(), 0.5),
                    bufferProgress->trailingAnchor().constraintEqualToAnchor(trailingAnchor())});
    // Behind the tracks and the thumb.
    sendSubviewToBack(bufferProgress.get());
}

double LVBufferSlider::bufferValue() const { return bufferProgress->progress(); }

void LVBufferSlider::setBufferValue(double value, bool animated) {
    // The value is narrowed to float, so bufferValue() can differ slightly from what was set: 0.1
    // comes back as about 0.100000001.
    bufferProgress->setProgress(static_cast<float>(value), animated);
}
