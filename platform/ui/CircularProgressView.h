#pragma once
// The circular progress view component: a round progress ring whose track
// and progress colours start from the class's appearance defaults.
//
// Main thread only.
#include "platform/ui/UIProgressView.h"

namespace lv {

struct CircularProgressViewAppearance {
    UIColor trackTintColor = UIColor::colorWithWhite(1, 0.3);
    UIColor progressTintColor = UIColor::whiteColor();
};

class CircularProgressView : public RoundProgressView {
public:
    CircularProgressView();
    std::string className() const override { return "CircularProgressView"; }
    static CircularProgressViewAppearance& appearance();
};

} // namespace lv
