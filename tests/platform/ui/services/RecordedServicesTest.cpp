/*
 * Covers services that have no real counterpart behind them here: mail composing reports failure,
 * while review requests and analytics calls are recorded for the test to read. The mail test
 * presents a composer and lets the delegate dismiss it; the other clears the shared counters
 * first, because they outlive a single test.
 */
#include <gtest/gtest.h>

#include "platform/ui/Analytics.h"
#include "platform/ui/MFMailComposeViewController.h"
#include "platform/ui/Messaging.h"
#include "platform/ui/SKStoreReviewController.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

class RecordedServicesTest : public test::UITest {};

class MailDelegate : public MFMailComposeViewControllerDelegate {
public:
    void mailComposeControllerDidFinishWithResult(MFMailComposeViewController& c, MFMailComposeResult r,
                                                  const Error* e) override {
        results.push_back(r);
        hadError = e != nullptr;
        // The delegate has to dismiss the composer, as the final check that root presents nothing
        // depends on it.
        c.dismissViewControllerAnimated(true);
    }
    std::vector<MFMailComposeResult> results;
    bool hadError = false;
};

TEST_F(RecordedServicesTest, MailCannotBeSentAndAComposerShownAnywayFinishesAsFailed) {
    EXPECT_FALSE(MFMailComposeViewController::canSendMail());
    auto root = std::make_shared<UIViewController>();
    window().setRootViewController(root);
    window().makeKeyAndVisible();
    auto composer = std::make_shared<MFMailComposeViewController>();
    MailDelegate delegate;
    composer->mailComposeDelegate = &delegate;
    composer->setToRecipients({"support@example.org"});
    root->presentViewController(composer, true);
    // Gives the presentation, the failure report and the dismissal time to run.
    advance(1);
    EXPECT_EQ(delegate.results, (std::vector<MFMailComposeResult>{MFMailComposeResult::Failed}));
    EXPECT_TRUE(delegate.hadError);
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(RecordedServicesTest, ReviewRequestsAnalyticsAndPushAreRecordedOnly) {
    SKStoreReviewController::resetRequestCount();
    SKStoreReviewController::requestReviewInScene(nullptr);
    EXPECT_EQ(SKStoreReviewController::requestCount(), 1);

    auto& analytics = Analytics::sharedInstance();
    analytics.clearRecorded();
    auto tracker = analytics.trackerWithTrackingId("UA-TEST-1");
    EXPECT_EQ(analytics.defaultTracker(), tracker);
    tracker->sendScreenView("Browser");
    tracker->sendEvent("Actions", "Home - Shared", "lv.activity.SaveToFolder");
    // Events sent while opted out are dropped, not kept for later. The flag sits on the shared
    // instance, so it is switched back at once.
    analytics.optOut = true;
    tracker->sendEvent("Actions", "dropped", "");
    analytics.optOut = false;
    EXPECT_EQ(analytics.screenViews(), (std::vector<std::string>{"Browser"}));
    // The trailing 0 is the event's value when sendEvent is given none.
    EXPECT_EQ(analytics.events(), (std::vector<Analytics::Event>{{"Actions", "Home - Shared", "lv.activity.SaveToFolder", 0}}));

    Messaging::configure();
    EXPECT_TRUE(Messaging::isConfigured());
    EXPECT_EQ(Messaging::messaging().registrationToken(), "");
}

} // namespace
} // namespace lv
