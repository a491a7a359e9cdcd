#pragma once
// A biometric check of the user at this machine, on the fingerprint service
// fprintd (net.reactivated.Fprint on the system bus). Only the
// biometrics policy exists: there is no password fallback.
//
// canEvaluatePolicy asks the service (on the calling thread, a few seconds at
// most) whether it has a default reader on which the user enrolled fingers.
// evaluatePolicy claims that reader, starts a verification of any enrolled
// finger, shows the reason over the status bar while it waits, and answers
// YES only for a match; the reader is released whatever the outcome. The
// conversation runs on a thread of its own; the reply comes on the main
// queue, also when the context was dropped meanwhile.
#include <functional>
#include <optional>
#include <string>

#include "platform/net/Error.h"

namespace lv {

enum class LAPolicy { DeviceOwnerAuthenticationWithBiometrics = 1 };

// Error codes of the domain "LAErrorDomain".
namespace LAError {
inline constexpr const char* Domain = "LAErrorDomain";
inline constexpr long AuthenticationFailed = -1;
inline constexpr long SystemCancel = -4;
inline constexpr long BiometryNotAvailable = -6;
inline constexpr long BiometryNotEnrolled = -7;
} // namespace LAError

class LAContext {
public:
    using Reply = std::function<void(bool success, const std::optional<Error>& error)>;

    // The title of the fallback button; empty offers none (the only kind here).
    std::string localizedFallbackTitle;
    // The longest a verification waits for a finger before it fails.
    double verifyTimeout = 60;

    bool canEvaluatePolicy(LAPolicy policy, Error* error) const;
    void evaluatePolicy(LAPolicy policy, const std::string& localizedReason, Reply reply);
};

} // namespace lv
