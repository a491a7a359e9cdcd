#pragma once
// Small helpers the AV devices share when they answer actions: argument
// access, strict number parsing, errors, and out-arguments taken from the
// state variables they are related to.
#include <initializer_list>
#include <string>

#include "platform/kit/NPT_String.h"
#include "platform/kit/PLT_Action.h"
#include "platform/kit/PLT_DeviceData.h"

namespace PLT_AvActionSupport {

// The argument's value; false when the request did not carry it.
bool GetArgument(PLT_ActionReference& action, const char* name, NPT_String& value);
// Decimal digits only, no sign or space, within 32 bits.
bool ParseUInt32(const NPT_String& text, NPT_UInt32& value);
// Sets the UPnP error and returns NPT_FAILURE, so a handler can `return Fail(...)`.
NPT_Result Fail(PLT_ActionReference& action, unsigned int code, const char* description);
// Every out-argument of the action from the current value of its related
// state variable.
NPT_Result SetOutArgumentsFromStateVariables(PLT_ActionReference& action);
// The InstanceID check of AVTransport and RenderingControl: anything but "0"
// (a missing one included) is answered with `code` "Invalid InstanceID".
bool CheckInstanceId(PLT_ActionReference& action, unsigned int code);

// Adds a hosted service described by `scpd` to `device` (which owns it).
NPT_Result AddService(PLT_DeviceData& device, const char* type, const char* id, const char* name,
                      const std::string& scpd, PLT_Service*& service);

} // namespace PLT_AvActionSupport
