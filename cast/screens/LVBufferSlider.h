#pragma once
// The panel's position slider: a slider with a bar behind its track that
// shows how much of the current medium is already buffered. The slider's
// empty track is clear, so the buffered part shows through it.
//
// Main thread only.
#include <memory>

#include "platform/ui/UIProgressView.h"
#include "platform/ui/UISlider.h"

class LVBufferSlider : public lv::UISlider {
public:
    LVBufferSlider();
    std::string className() const override { return "LVBufferSlider"; }

    // Builds the bar behind the track (the constructor calls it).
    void setup();

    // The bar behind the track.
    std::shared_ptr<lv::UIProgressView> bufferProgress;

    // The buffered fraction, 0 to 1; values outside are clamped.
    double bufferValue() const;
    void setBufferValue(double value) { setBufferValue(value, false); }
    void setBufferValue(double value, bool animated);
};
