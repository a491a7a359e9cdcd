// The fingerprint check against a stand-in of fprintd (python3-dbus) on a
// private bus given as the system bus: what can be evaluated, a match, a
// mismatch and a reader that never answers, each releasing the reader.
#include "platform/auth/LAContext.h"

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "tests/platform/auth/FprintdMock.h"

namespace {

using lv::LAContext;
using lv::LAPolicy;
namespace LAError = lv::LAError;

constexpr auto kPolicy = LAPolicy::DeviceOwnerAuthenticationWithBiometrics;

// Each row sets up one state of the service and names the answer expected. The code in the last
// row is not compared, because the error is looked at only when the policy cannot be evaluated.
TEST(LAContext, CanEvaluateOnlyWithAReaderAndEnrolledFingers) {
    struct Case {
        const char* parameters;  // nullptr: no service on the bus
        bool can;
        long code;
    } cases[] = {
        {nullptr, false, LAError::BiometryNotAvailable},
        {R"({"device": false})", false, LAError::BiometryNotAvailable},
        {R"({"fingers": []})", false, LAError::BiometryNotEnrolled},
        {R"({"fingers": ["right-index-finger"]})", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters ? c.parameters : "no service");
        // Both live for one round only, so each row starts with a new bus and the previous address
        // is put back in between.
        std::unique_ptr<bustest::PrivateBus> bare;
        std::unique_ptr<authtest::FprintdMock> mock;
        if (c.parameters) {
            mock = std::make_unique<authtest::FprintdMock>(c.parameters);
            ASSERT_TRUE(mock->ready());
        } else {
            // An empty private bus still replaces the system bus here; without it, a real
            // fingerprint service on the machine could answer and change the result.
            bare = std::make_unique<bustest::PrivateBus>("DBUS_SYSTEM_BUS_ADDRESS");
        }
        lv::Error error;
        EXPECT_EQ(LAContext().canEvaluatePolicy(kPolicy, &error), c.can);
        if (!c.can) {
            EXPECT_EQ(error.code, c.code);
            EXPECT_EQ(error.domain, LAError::Domain);
            EXPECT_FALSE(error.localizedDescription().empty());
        }
    }
}

TEST(LAContext, OnlyAMatchSucceedsAndTheReaderIsAlwaysReleased) {
    struct Case {
        const char* result;
        bool success;
        long code;
    } cases[] = {
        {"verify-match", true, 0},
        {"verify-no-match", false, LAError::AuthenticationFailed},
        {"verify-unknown-error", false, LAError::AuthenticationFailed},
        {"none", false, LAError::SystemCancel},  // no finger before the time-out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        // Builds the JSON by hand: for the first row it is {"result": "verify-match"}.
        authtest::FprintdMock mock(std::string(R"({"result": ")") + c.result + "\"}");
        ASSERT_TRUE(mock.ready());
        LAContext context;
        // Half a second keeps the "none" row short, while the 10 second limit of runUntil below
        // leaves ample room for the reply.
        context.verifyTimeout = 0.5;
        bool replied = false, success = false, onMain = false;
        std::optional<lv::Error> error;
        context.evaluatePolicy(kPolicy, "Touch the reader", [&](bool ok, const std::optional<lv::Error>& e) {
            replied = true;
            success = ok;
            error = e;
            onMain = lv::RunLoop::isMainThread();
        });
        // The test itself has to run the main loop, as the reply is expected on the main thread,
        // which is busy here.
        ASSERT_TRUE(lv::RunLoop::main().runUntil([&] { return replied; }, std::chrono::seconds(10)));
        EXPECT_TRUE(onMain);
        EXPECT_EQ(success, c.success);
        // An error must be present exactly when the check did not succeed.
        EXPECT_EQ(error.has_value(), !c.success);
        if (error) {
            EXPECT_EQ(error->code, c.code);
        }
        auto calls = mock.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_NE(std::find(calls.begin(), calls.end(), "Claim"), calls.end());
        EXPECT_NE(std::find(calls.begin(), calls.end(), "VerifyStart"), calls.end());
        // The log is read straight after the reply, so the release must have reached the service
        // by then, and no other call may follow it. For "Claim" and "VerifyStart" only their
        // presence is checked, not their place.
        EXPECT_EQ(calls.back(), "Release");
    }
}

} // namespace
