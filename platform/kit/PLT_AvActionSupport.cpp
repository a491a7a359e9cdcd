/*
 * Gives action handlers their shared steps. A handler reads its in-arguments, then either records
 * an error on the action and returns NPT_FAILURE, or fills the out-arguments from the service's
 * state variables. AddService is used earlier, when a device is assembled.
 */
#include "platform/kit/PLT_AvActionSupport.h"

#include <memory>

namespace PLT_AvActionSupport {

bool GetArgument(PLT_ActionReference& action, const char* name, NPT_String& value) {
    return NPT_SUCCEEDED(action->GetArgumentValue(name, value));
}

bool ParseUInt32(const NPT_String& text, NPT_UInt32& value) {
    // Ten digits are enough for 4294967295, and the cap keeps the 64-bit sum from overflowing.
    // "4294967296" passes here and fails the range check below.
    if (text.IsEmpty() || text.GetLength() > 10) return false;
    unsigned long long v = 0;
    for (NPT_Ordinal i = 0; i < text.GetLength(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    value = static_cast<NPT_UInt32>(v);
    return true;
}

NPT_Result Fail(PLT_ActionReference& action, unsigned int code, const char* description) {
    action->SetError(code, description);
    return NPT_FAILURE;
}

NPT_Result SetOutArgumentsFromStateVariables(PLT_ActionReference& action) {
    PLT_Service* service = action->GetActionDesc().GetService();
    for (const PLT_ArgumentDesc& arg : action->GetActionDesc().GetArgumentDescs()) {
        if (arg.m_Direction != "out") continue;
        NPT_String value;
        // Out-arguments set before a failure stay on the action.
        if (NPT_FAILED(service->GetStateVariableValue(arg.m_RelatedStateVariable, value))) return NPT_FAILURE;
        NPT_Result r = action->SetArgumentValue(arg.m_Name, value);
        if (NPT_FAILED(r)) return r;
    }
    return NPT_SUCCESS;
}

bool CheckInstanceId(PLT_ActionReference& action, unsigned int code) {
    NPT_String id;
    if (GetArgument(action, "InstanceID", id) && id.Trim() == "0") return true;
    action->SetError(code, "Invalid InstanceID");
    return false;
}

NPT_Result AddService(PLT_DeviceData& device, const char* type, const char* id, const char* name,
                      const std::string& scpd, PLT_Service*& service) {
    auto made = std::make_unique<PLT_Service>(&device, type, id, name);
    NPT_Result r = made->SetSCPDXML(scpd.c_str(), scpd.size());
    // An unreadable description destroys the new service here, leaving the device and the caller's
    // pointer untouched.
    if (NPT_FAILED(r)) return r;
    service = made.get();
    return device.AddService(made.release());
}

} // namespace PLT_AvActionSupport
