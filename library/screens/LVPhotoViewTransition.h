#pragma once
// The zooms between the photo grid and the viewer: into the viewer, the
// tapped cell's thumbnail grows onto the viewer's picture while the viewer
// fades in; back, the viewer's picture shrinks into the cell of the item it
// shows while the viewer fades out. Both are 0.6 s springs (damping 0.6,
// initial velocity 1). Without a window the final state is set at once.
//
// Main thread only.
#include "platform/ui/UINavigationController.h"

class LVPhotoViewTransition : public lv::UIViewControllerAnimatedTransitioning {
public:
    static constexpr double kDuration = 0.6;
    double transitionDuration(lv::UIViewControllerContextTransitioning*) override { return kDuration; }
    void animateTransition(lv::UIViewControllerContextTransitioning& context) override;
};

class LVPhotoViewInverseTransition : public lv::UIViewControllerAnimatedTransitioning {
public:
    static constexpr double kDuration = 0.6;
    double transitionDuration(lv::UIViewControllerContextTransitioning*) override { return kDuration; }
    void animateTransition(lv::UIViewControllerContextTransitioning& context) override;
};
