/*
 * Announces a stretch without touches. Events pass through sendEvent, which restarts a one-shot
 * timer on the main run loop; a spent timer keeps its nonzero id, so only a beginning touch or a
 * direct reset starts another.
 */
#include "app/LVUIApplication.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/UITouch.h"
#include "shell/NotificationNames.h"

LVUIApplication::~LVUIApplication() {
    // The timer's callback holds a bare this and must not outlive the object.
    if (myidleTimer) lv::RunLoop::main().cancel(myidleTimer);
}

void LVUIApplication::sendEvent(lv::UIEvent* event) {
    lv::UIApplication::sendEvent(event);
    if (!myidleTimer) resetIdleTimer();
    if (!event || event->touches.empty()) return;
    // Any one touch tells: a gesture's touches begin together.
    if (event->touches.front()->phase == lv::UITouchPhase::Began) resetIdleTimer();
}

void LVUIApplication::resetIdleTimer() {
    lv::RunLoop& loop = lv::RunLoop::main();
    if (myidleTimer) loop.cancel(myidleTimer);
    myidleTimer = loop.schedule(lv::seconds(kIdleSeconds), [this] { idleTimerExceeded(); });
}

void LVUIApplication::idleTimerExceeded() {
    lv::NotificationCenter::defaultCenter().postNotificationName(lv::NotificationName::AppTimeOut);
}
