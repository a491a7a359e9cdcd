// The application object's idle timer on the main loop's manual clock,
// driven by the events the window host hands it.
#include <gtest/gtest.h>

#include <memory>

#include "app/LVUIApplication.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UITouch.h"
#include "shell/NotificationNames.h"

namespace {

class IdleTimer : public ::testing::Test {
protected:
    void SetUp() override {
        lv::RunLoop::main().setClock(&clock_);
        lv::NotificationCenter::defaultCenter().addObserver(this, lv::NotificationName::AppTimeOut,
                                                            [this](const lv::Notification&) { ++timeouts_; });
    }
    void TearDown() override {
        lv::NotificationCenter::defaultCenter().removeObserver(this);
        app_.reset();
        lv::RunLoop::main().dispatchPending();
        lv::RunLoop::main().setClock(nullptr);
    }
    void Advance(double s) { lv::RunLoop::main().advance(lv::seconds(s)); }
    // One event with one touch in `phase` (no touch at all when null).
    void Send(std::optional<lv::UITouchPhase> phase) {
        lv::UIEvent event;
        if (phase) {
            auto touch = std::make_shared<lv::UITouch>();
            touch->phase = *phase;
            event.touches.push_back(touch);
        }
        app_->sendEvent(&event);
    }

    lv::ManualClock clock_;
    std::unique_ptr<LVUIApplication> app_ = std::make_unique<LVUIApplication>();
    int timeouts_ = 0;
};

TEST_F(IdleTimer, BeginningTouchesRestartItAndItFiresOnceUntilTheNext) {
    // Nothing runs before the first event.
    Advance(700);
    EXPECT_EQ(timeouts_, 0);
    EXPECT_EQ(app_->myidleTimer, 0u);

    // The first event of any kind starts it.
    Send(std::nullopt);
    Advance(599);
    Send(lv::UITouchPhase::Began);  // restarts from 600 s
    Advance(599);
    Send(lv::UITouchPhase::Moved);  // not a beginning: no restart
    Send(lv::UITouchPhase::Ended);
    EXPECT_EQ(timeouts_, 0);
    Advance(1);
    EXPECT_EQ(timeouts_, 1);

    // Spent: events without a beginning touch do not revive it.
    Send(lv::UITouchPhase::Moved);
    Send(std::nullopt);
    Advance(1300);
    EXPECT_EQ(timeouts_, 1);

    // The next beginning touch starts a new one, which fires once.
    Send(lv::UITouchPhase::Began);
    Advance(600);
    EXPECT_EQ(timeouts_, 2);
    Advance(1200);
    EXPECT_EQ(timeouts_, 2);
}

} // namespace
