/*
 * Holds the argument values of one action call and turns them into SOAP text. Each name given by a
 * caller goes through FindDesc, and values are stored under the spelling it finds, so all later
 * comparisons between arguments_, escaped_ and the description can be exact. A value is held
 * either plain or escaped, with escaped_ naming the escaped ones; reading undoes the escaping,
 * while the SOAP builders are told of it through Collect.
 */
#include "platform/kit/PLT_Action.h"

#include <algorithm>
#include <charconv>

PLT_Action::PLT_Action(PLT_ActionDesc& desc) : desc_(&desc) {}

PLT_Action::PLT_Action(PLT_ActionDesc& desc, const PLT_DeviceDataReference& device) : desc_(&desc), device_(device) {}

const PLT_ArgumentDesc* PLT_Action::FindDesc(const char* name) const {
    if (!name) return nullptr;
    const PLT_ArgumentDesc* exact = desc_->GetArgumentDesc(name);
    if (exact) return exact;
    // The exact match goes first, so names that differ only in case still reach their own
    // descriptions.
    return desc_->GetArgumentDescs().Find(
        [&](const PLT_ArgumentDesc& a) { return a.m_Name.Compare(name, true) == 0; });
}

NPT_Result PLT_Action::GetArgumentValue(const char* name, NPT_String& value) const {
    const PLT_ArgumentDesc* d = FindDesc(name);
    if (!d) return NPT_ERROR_NO_SUCH_NAME;
    for (const PLT_Argument& a : arguments_) {
        if (a.name == d->m_Name.std()) {
            value = IsEscaped(a.name) ? PLT_Soap::UnescapeText(a.value) : a.value;
            return NPT_SUCCESS;
        }
    }
    return NPT_ERROR_NO_SUCH_NAME;
}

NPT_Result PLT_Action::GetArgumentValue(const char* name, NPT_UInt32& value) const {
    NPT_String text;
    NPT_Result r = GetArgumentValue(name, text);
    if (NPT_FAILED(r)) return r;
    std::string_view v = text.view();
    // Refuses an empty text, a sign and leading blanks before any conversion.
    if (v.empty() || v.front() < '0' || v.front() > '9') return NPT_ERROR_INVALID_SYNTAX;
    NPT_UInt32 n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // Overflow sets ec, and trailing text leaves `end` short of the end: "4294967296" and "12x"
    // both fail. `value` is written only on success.
    if (ec != std::errc() || end != v.data() + v.size()) return NPT_ERROR_INVALID_SYNTAX;
    value = n;
    return NPT_SUCCESS;
}

NPT_Result PLT_Action::GetArgumentValue(const char* name, NPT_Int32& value) const {
    NPT_String text;
    NPT_Result r = GetArgumentValue(name, text);
    if (NPT_FAILED(r)) return r;
    std::string_view v = text.view();
    // from_chars takes a minus sign but no plus sign, so "+5" must lose its sign first.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    NPT_Int32 n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return NPT_ERROR_INVALID_SYNTAX;
    value = n;
    return NPT_SUCCESS;
}

NPT_Result PLT_Action::SetArgumentValue(const char* name, const char* value) {
    return SetArgumentValue(name, std::string(value ? value : ""));
}

NPT_Result PLT_Action::SetArgumentEscapedValue(const char* name, std::string&& escaped) {
    NPT_Result r = SetArgumentValue(name, std::move(escaped));
    // The plain setter has just removed the name from escaped_, so adding it here cannot create a
    // duplicate. FindDesc cannot return null after that setter succeeded.
    if (NPT_SUCCEEDED(r)) escaped_.push_back(FindDesc(name)->m_Name.std());
    return r;
}

bool PLT_Action::IsEscaped(const std::string& name) const {
    return std::find(escaped_.begin(), escaped_.end(), name) != escaped_.end();
}

NPT_Result PLT_Action::SetArgumentValue(const char* name, std::string&& value) {
    const PLT_ArgumentDesc* d = FindDesc(name);
    if (!d) return NPT_ERROR_NO_SUCH_NAME;
    // A new value counts as plain until SetArgumentEscapedValue marks it again; a stale mark would
    // make reading unescape plain text.
    std::erase(escaped_, d->m_Name.std());
    for (PLT_Argument& a : arguments_) {
        if (a.name == d->m_Name.std()) {
            a.value = std::move(value);
            return NPT_SUCCESS;
        }
    }
    arguments_.push_back({d->m_Name.std(), std::move(value)});
    return NPT_SUCCESS;
}

NPT_Result PLT_Action::VerifyArguments(bool input) const {
    for (const PLT_ArgumentDesc& d : desc_->GetArgumentDescs()) {
        // Any direction other than "in" counts as out. An argument that was set to an empty value
        // still counts as set.
        if ((d.m_Direction == "in") != input) continue;
        bool found = false;
        for (const PLT_Argument& a : arguments_) found = found || a.name == d.m_Name.std();
        if (!found) return NPT_ERROR_INVALID_PARAMETERS;
    }
    return NPT_SUCCESS;
}

NPT_Result PLT_Action::SetError(unsigned int code, const char* description) {
    errorCode_ = code;
    errorDescription_ = description ? description : "";
    return NPT_SUCCESS;
}

// The views point into arguments_ and the description rather than copying large values, so the
// result must be used before the action is changed.
std::vector<PLT_ArgumentView> PLT_Action::Collect(bool input) const {
    std::vector<PLT_ArgumentView> out;
    for (const PLT_ArgumentDesc& d : desc_->GetArgumentDescs()) {
        if ((d.m_Direction == "in") != input) continue;
        std::string_view value;
        for (const PLT_Argument& a : arguments_) {
            if (a.name == d.m_Name.std()) value = a.value;
        }
        out.push_back({d.m_Name.view(), value, IsEscaped(d.m_Name.std())});
    }
    return out;
}

NPT_String PLT_Action::FormatSoapRequest() const {
    PLT_Service* service = GetService();
    return PLT_Soap::BuildRequestOf(service ? service->GetServiceType().view() : std::string_view(),
                                  desc_->GetName().view(), Collect(true));
}

NPT_String PLT_Action::FormatSoapResponse() const {
    // A nonzero error code takes precedence over out-arguments that were already set.
    if (errorCode_ != 0) return PLT_Soap::BuildFault(static_cast<int>(errorCode_), errorDescription_.view());
    PLT_Service* service = GetService();
    return PLT_Soap::BuildResponseOf(service ? service->GetServiceType().view() : std::string_view(),
                                   desc_->GetName().view(), Collect(false));
}
