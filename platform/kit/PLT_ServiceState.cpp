// PLT_Service: state variable values and their eventing.
#include <mutex>

#include "platform/kit/PLT_EventPublisher.h"
#include "platform/kit/PLT_LastChange.h"
#include "platform/kit/PLT_Service.h"
#include "platform/kit/PLT_Soap.h"

// The header only declares this type, which keeps the mutex and the publisher's details out of it.
struct PLT_Service::State {
    mutable std::mutex mutex;  // values of the variables, and the fields below
    NPT_String lastChangeNamespace;
    std::shared_ptr<PLT_EventPublisher> publisher;
};

// Defined here because make_shared needs the complete type; the header's member initializer calls
// it for each new service.
std::shared_ptr<PLT_Service::State> PLT_Service::NewState() { return std::make_shared<State>(); }

namespace {

bool IsArgumentType(const NPT_String& name) { return name.StartsWith("A_ARG_TYPE_"); }

// RenderingControl reports these per channel; the kit hosts only "Master".
const char* ChannelOf(const NPT_String& ns, const NPT_String& name) {
    // An empty result means the variable is reported without a channel.
    if (ns != PLT_LastChange::kRenderingControlNamespace) return "";
    return name == "Volume" || name == "VolumeDB" || name == "Mute" || name == "Loudness" ? "Master" : "";
}

} // namespace

// Stores the value and then tells the publisher, if eventing is set up. A null value counts as
// empty.
NPT_Result PLT_Service::SetStateVariable(const char* name, const char* value) {
    PLT_StateVariable* var = FindStateVariable(name);
    if (!var) return NPT_ERROR_NO_SUCH_NAME;
    std::shared_ptr<PLT_EventPublisher> publisher;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        var->SetValue(value ? value : "");
        // The copied pointer keeps the publisher alive if ClearEventing runs before the call
        // below.
        publisher = state_->publisher;
    }
    // Outside the lock: the publisher has its own, and may call out.
    if (publisher) publisher->SetValue(var->GetName().view(), value ? value : "");
    return NPT_SUCCESS;
}

// Copies the text under the lock, so the caller's string is independent of later changes. For an
// unknown name, value is left untouched.
NPT_Result PLT_Service::GetStateVariableValue(const char* name, NPT_String& value) const {
    PLT_StateVariable* var = FindStateVariable(name);
    if (!var) return NPT_ERROR_NO_SUCH_NAME;
    std::lock_guard<std::mutex> lock(state_->mutex);
    value = var->GetValue();
    return NPT_SUCCESS;
}

// SetupEventing reads this once, so a later change does not reach a publisher that already exists.
void PLT_Service::SetLastChangeNamespace(const char* metadata_namespace) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->lastChangeNamespace = metadata_namespace ? metadata_namespace : "";
}

NPT_Result PLT_Service::SetupEventing(lv::RunLoop& loop, PLT_EventSender& sender) {
    auto publisher = std::make_shared<PLT_EventPublisher>(loop, sender);
    std::lock_guard<std::mutex> lock(state_->mutex);
    const NPT_String& ns = state_->lastChangeNamespace;
    // Collecting needs both a namespace and a declared LastChange variable; with either missing,
    // only variables marked as evented are published.
    bool lastChange = !ns.IsEmpty() && FindStateVariable("LastChange");
    if (lastChange) publisher->EnableLastChange(ns.std());
    for (const auto& v : variables_) {
        if (v->GetValue().IsEmpty() && !v->m_DefaultValue.IsEmpty()) v->SetValue(v->m_DefaultValue);
        // The publisher composes LastChange itself from the collected variables, so it must not
        // also be added as an ordinary evented one.
        if (v->GetName() == "LastChange" && lastChange) continue;
        // For rendering control, "Volume" is not evented, so it is collected under channel
        // "Master", while "A_ARG_TYPE_Channel" only types an argument and is left out.
        if (v->m_IsSendingEvents) {
            publisher->AddEventedVariable(v->GetName().std(), v->GetValue().std());
        } else if (lastChange && !IsArgumentType(v->GetName())) {
            publisher->AddLastChangeVariable(v->GetName().std(), v->GetValue().std(), ChannelOf(ns, v->GetName()));
        }
    }
    // Stored only after all variables are added, so other threads never see a half-filled
    // publisher. A repeated call replaces the previous one.
    state_->publisher = std::move(publisher);
    return NPT_SUCCESS;
}

void PLT_Service::ClearEventing() {
    // Declared outside the block so that the last reference, if this is it, is released after the
    // mutex is unlocked and the publisher's destructor does not run under it.
    std::shared_ptr<PLT_EventPublisher> gone;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        gone = std::move(state_->publisher);
    }
}

std::shared_ptr<PLT_EventPublisher> PLT_Service::GetEventPublisher() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->publisher;
}

// Only stores values; nothing is sent to subscribers. The lock is held for the whole batch, so
// GetStateVariableValue cannot read between two of its updates.
NPT_Result PLT_Service::UpdateStateVariables(const std::vector<PLT_Argument>& values,
                                             NPT_List<PLT_StateVariable*>& changed) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const PLT_Argument& a : values) {
        PLT_StateVariable* var = FindStateVariable(a.name.c_str());
        if (!var) continue;
        var->SetValue(a.value.c_str());
        // Added even when the new value equals the old one, and twice if a name occurs twice. The
        // pointers stay owned by the service.
        changed.Add(var);
    }
    return NPT_SUCCESS;
}
