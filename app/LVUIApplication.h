#pragma once
// The application object: besides what UIApplication does, it watches for
// touches and announces 600 seconds without one. The first event of any
// kind starts a one-shot idle timer on the main run loop; every touch that
// begins restarts it from 600 s; when it fires it posts "AppTimeOut"
// (object nil) and stays spent until the next beginning touch.
//
// Main thread only.
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIApplication.h"

class LVUIApplication : public lv::UIApplication {
public:
    static constexpr double kIdleSeconds = 600;

    ~LVUIApplication() override;

    void sendEvent(lv::UIEvent* event) override;
    // Drops the running timer, when there is one, and starts a new one.
    void resetIdleTimer();
    void idleTimerExceeded();

    // 0 until the first event; after firing it still names the spent timer.
    lv::TimerId myidleTimer = 0;
};
