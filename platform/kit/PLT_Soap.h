#pragma once
// SOAP 1.1 envelopes of UPnP control: action requests, their responses and
// faults carrying a UPnPError. Pure codecs: no I/O, no state, any thread.
//
// Parsing is bounded (kMaxRequestBytes for what a device receives,
// kMaxResponseBytes for what a control point receives; a Browse answer may
// carry a large DIDL-Lite text) and never reads a DTD.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PLT_Argument {
    std::string name;
    std::string value;
    bool operator==(const PLT_Argument&) const = default;
};
using PLT_Arguments = std::vector<PLT_Argument>;

// An argument whose name and value live elsewhere (an action's own values),
// for writing a body without copying them first.
struct PLT_ArgumentView {
    std::string_view name;
    std::string_view value;
    // The value is already escaped element text (see PLT_Soap::AppendEscapedText)
    // and is written as it is.
    bool escaped = false;
};

// A control request as a device receives it.
struct PLT_SoapRequest {
    std::string serviceType;  // namespace of the action element
    std::string actionName;
    PLT_Arguments arguments;  // in document order
};

// What a control point receives: either the out-arguments of the action, or
// a fault. errorCode is the UPnPError code, or 0 when the fault carried none.
struct PLT_SoapResponse {
    bool isFault = false;
    std::string actionName;   // without the "Response" suffix
    PLT_Arguments arguments;
    int errorCode = 0;
    std::string errorDescription;
};

class PLT_Soap {
public:
    static constexpr std::size_t kMaxRequestBytes = 1u << 20;
    static constexpr std::size_t kMaxResponseBytes = 8u << 20;
    static constexpr const char* kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
    static constexpr const char* kEncodingStyle = "http://schemas.xmlsoap.org/soap/encoding/";
    static constexpr const char* kControlNamespace = "urn:schemas-upnp-org:control-1-0";
    // Content-Type of every control body the kit sends.
    static constexpr const char* kContentType = "text/xml; charset=\"utf-8\"";

    static std::string BuildRequest(std::string_view serviceType, std::string_view actionName,
                                    const PLT_Arguments& arguments);
    static std::string BuildResponse(std::string_view serviceType, std::string_view actionName,
                                     const PLT_Arguments& arguments);
    // The same bodies, from arguments held by the caller.
    static std::string BuildRequestOf(std::string_view serviceType, std::string_view actionName,
                                      const std::vector<PLT_ArgumentView>& arguments);
    static std::string BuildResponseOf(std::string_view serviceType, std::string_view actionName,
                                       const std::vector<PLT_ArgumentView>& arguments);
    static std::string BuildFault(int errorCode, std::string_view errorDescription);

    // Appends `text` escaped as the character data of an element, exactly as
    // an argument's value is written into a body (it ends at its first NUL).
    // A large value can be escaped piece by piece, on the threads that made it.
    static void AppendEscapedText(std::string& out, std::string_view text);
    // The value escaped text stands for (the entities and character
    // references AppendEscapedText writes, and the other predefined ones).
    static std::string UnescapeText(std::string_view text);

    // The SOAPACTION header value: "\"<serviceType>#<actionName>\"".
    static std::string SoapActionHeader(std::string_view serviceType, std::string_view actionName);
    // Splits a SOAPACTION value (quotes optional); false when it has no '#'
    // or an empty part.
    static bool ParseSoapActionHeader(std::string_view header, std::string& serviceType,
                                      std::string& actionName);

    static std::optional<PLT_SoapRequest> ParseRequest(std::string_view body);
    static std::optional<PLT_SoapResponse> ParseResponse(std::string_view body);

    // The standard text of a UPnP control error code ("Invalid Action" for
    // 401...), or "" for a code without one.
    static const char* ErrorDescription(int errorCode);
};
