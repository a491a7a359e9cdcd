#pragma once
// One invocation of a service action: the values of its arguments and, when
// it failed, the UPnP error. A device builds one from each control request
// and hands it to its action handler; a control point builds one with
// PLT_CtrlPoint::CreateAction, sets in-arguments and invokes it.
//
// Argument names follow the action's description; SetArgumentValue matches
// them without regard to case (a handler may set "UpdateId" for "UpdateID")
// and stores the described spelling.
//
// Threads: one action is used by one thread at a time (the HTTP connection
// thread on a device, the caller and then the invoking task on a control point).
#include <string>
#include <utility>
#include <vector>

#include "platform/kit/NPT_Reference.h"
#include "platform/kit/NPT_Results.h"
#include "platform/kit/NPT_String.h"
#include "platform/kit/PLT_DeviceData.h"
#include "platform/kit/PLT_Service.h"
#include "platform/kit/PLT_Soap.h"

class PLT_Action {
public:
    explicit PLT_Action(PLT_ActionDesc& desc);
    // A control point's action, aimed at `device` (the root of the target service).
    PLT_Action(PLT_ActionDesc& desc, const PLT_DeviceDataReference& device);

    PLT_ActionDesc& GetActionDesc() const { return *desc_; }
    PLT_Service* GetService() const { return desc_->GetService(); }
    const PLT_DeviceDataReference& GetActionTarget() const { return device_; }

    // NPT_ERROR_NO_SUCH_NAME when the argument was never set.
    NPT_Result GetArgumentValue(const char* name, NPT_String& value) const;
    // Decimal digits only (up to 4294967295); NPT_ERROR_INVALID_SYNTAX otherwise.
    NPT_Result GetArgumentValue(const char* name, NPT_UInt32& value) const;
    NPT_Result GetArgumentValue(const char* name, NPT_Int32& value) const;
    // NPT_ERROR_NO_SUCH_NAME when the description has no such argument.
    NPT_Result SetArgumentValue(const char* name, const char* value);
    // The same, taking the value over (a Browse answer's DIDL-Lite text is large).
    NPT_Result SetArgumentValue(const char* name, std::string&& value);
    // The same for a value already escaped as element text (PLT_Soap::AppendEscapedText):
    // the body carries it as it is; GetArgumentValue gives the value it stands for.
    NPT_Result SetArgumentEscapedValue(const char* name, std::string&& escaped);
    // NPT_ERROR_INVALID_PARAMETERS unless every argument of that direction is set.
    NPT_Result VerifyArguments(bool input) const;

    // A UPnP error: the code and text a device answers with, or what a
    // control point received. 0 when there is none.
    NPT_Result SetError(unsigned int code, const char* description);
    unsigned int GetErrorCode() const { return errorCode_; }
    const NPT_String& GetErrorDescription() const { return errorDescription_; }

    // Every in-argument in description order, unset ones as empty values.
    NPT_String FormatSoapRequest() const;
    // The out-arguments in description order (unset ones empty), or the
    // fault when an error is set.
    NPT_String FormatSoapResponse() const;

    const PLT_Arguments& GetArguments() const { return arguments_; }

    // How long a control point waits for this action's answer, in ms; 0 keeps
    // the HTTP client's default. A caller that gives up sooner sets it so that
    // a peer that never answers does not hold an invoker thread after that.
    void SetTimeout(NPT_Timeout timeout_ms) { timeout_ = timeout_ms; }
    NPT_Timeout GetTimeout() const { return timeout_; }

    // On a device: the address of the control point that invoked the action
    // (empty when unknown), so that a handler can keep one controller's
    // requests apart from another's.
    void SetRequester(NPT_String address) { requester_ = std::move(address); }
    const NPT_String& GetRequester() const { return requester_; }

private:
    const PLT_ArgumentDesc* FindDesc(const char* name) const;
    std::vector<PLT_ArgumentView> Collect(bool input) const;
    bool IsEscaped(const std::string& name) const;

    PLT_ActionDesc* desc_;
    PLT_DeviceDataReference device_;
    PLT_Arguments arguments_;  // a value named in escaped_ is held escaped
    std::vector<std::string> escaped_;
    unsigned int errorCode_ = 0;
    NPT_String errorDescription_;
    NPT_Timeout timeout_ = 0;
    NPT_String requester_;
};

typedef NPT_Reference<PLT_Action> PLT_ActionReference;
