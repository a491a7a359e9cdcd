#pragma once
// What the navigation and UI delegates are told about a navigation: the
// action (its request and target frame), the response, the decisions, and
// the error domain of the web view's own failures.
#include <optional>
#include <string>

#include "platform/net/URLRequest.h"

namespace lv {

struct WKFrameInfo {
    bool isMainFrame = true;
    URLRequest request;
};

enum class WKNavigationType { LinkActivated = 0, FormSubmitted = 1, BackForward = 2, Reload = 3, FormResubmitted = 4, Other = -1 };

struct WKNavigationAction {
    URLRequest request;
    // None for a request that asks for a new window.
    std::optional<WKFrameInfo> targetFrame;
    WKNavigationType navigationType = WKNavigationType::Other;
};

struct WKNavigationResponse {
    std::string URL;
    int statusCode = 0;
    std::string MIMEType;
    bool isForMainFrame = true;
};

enum class WKNavigationActionPolicy { Cancel = 0, Allow = 1 };
enum class WKNavigationResponsePolicy { Cancel = 0, Allow = 1 };

struct WKWindowFeatures {};

inline constexpr char WKErrorDomain[] = "WKErrorDomain";
namespace WKErrorCode {
inline constexpr long Unknown = 1;
inline constexpr long WebContentProcessTerminated = 2;
inline constexpr long JavaScriptExceptionOccurred = 4;
inline constexpr long JavaScriptResultTypeIsUnsupported = 5;
inline constexpr long ContentRuleListStoreCompileFailed = 6;
inline constexpr long FrameLoadInterruptedByPolicyChange = 102;
} // namespace WKErrorCode

} // namespace lv
