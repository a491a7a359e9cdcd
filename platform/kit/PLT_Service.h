#pragma once
// A UPnP service of a device: its type, id and URLs, and what its service
// description (SCPD) declares: actions with their arguments, state variables.
#include <memory>
#include <vector>

#include "platform/kit/NPT_List.h"
#include "platform/kit/NPT_String.h"
#include "platform/kit/NPT_Url.h"

class PLT_DeviceData;
class PLT_Service;
class PLT_EventPublisher;
class PLT_EventSender;
namespace lv { class RunLoop; }
struct PLT_Argument;

struct PLT_ArgumentDesc {
    NPT_String m_Name;
    NPT_String m_Direction;  // "in" or "out"
    NPT_String m_RelatedStateVariable;
    bool m_IsReturnValue = false;
};

class PLT_ActionDesc {
public:
    PLT_ActionDesc(const char* name, PLT_Service* service) : name_(name), service_(service) {}
    const NPT_String& GetName() const { return name_; }
    PLT_Service* GetService() const { return service_; }
    NPT_List<PLT_ArgumentDesc>& GetArgumentDescs() { return arguments_; }
    const NPT_List<PLT_ArgumentDesc>& GetArgumentDescs() const { return arguments_; }
    const PLT_ArgumentDesc* GetArgumentDesc(const char* name) const {
        return arguments_.Find([&](const PLT_ArgumentDesc& a) { return a.m_Name == name; });
    }

private:
    NPT_String name_;
    PLT_Service* service_;
    NPT_List<PLT_ArgumentDesc> arguments_;
};

class PLT_StateVariable {
public:
    PLT_StateVariable(const char* name, PLT_Service* service) : name_(name), service_(service) {}
    const NPT_String& GetName() const { return name_; }
    PLT_Service* GetService() const { return service_; }

    NPT_String m_DataType;
    bool m_IsSendingEvents = false;
    NPT_String m_DefaultValue;
    NPT_List<NPT_String> m_AllowedValues;
    bool m_HasAllowedRange = false;
    NPT_String m_RangeMinimum, m_RangeMaximum, m_RangeStep;

    const NPT_String& GetValue() const { return value_; }
    void SetValue(const char* value) { value_ = value; }

private:
    NPT_String name_;
    PLT_Service* service_;
    NPT_String value_;
};

class PLT_Service {
public:
    // `name` (for hosted services) makes the default URLs
    // "/<device uuid>/<name>/scpd.xml", ".../control.xml", ".../event.xml".
    PLT_Service(PLT_DeviceData* device, const char* type, const char* id, const char* name = nullptr);
    virtual ~PLT_Service();
    PLT_Service(const PLT_Service&) = delete;
    PLT_Service& operator=(const PLT_Service&) = delete;

    PLT_DeviceData* GetDevice() const { return device_; }
    const NPT_String& GetServiceType() const { return type_; }
    const NPT_String& GetServiceID() const { return id_; }
    const NPT_String& GetServiceName() const { return name_; }

    // As written in the description, or made absolute against the device's URL base.
    NPT_String GetSCPDURL(bool absolute = false) const;
    NPT_String GetControlURL(bool absolute = false) const;
    NPT_String GetEventSubURL(bool absolute = false) const;
    void SetSCPDURL(const char* url) { scpdUrl_ = url; }
    void SetControlURL(const char* url) { controlUrl_ = url; }
    void SetEventSubURL(const char* url) { eventSubUrl_ = url; }

    // Reads actions and state variables from a service description. Fails
    // with NPT_ERROR_INVALID_SYNTAX on a document that is not one; a
    // malformed action or variable is skipped.
    NPT_Result SetSCPDXML(const char* xml, std::size_t length);
    NPT_Result SetSCPDXML(const NPT_String& xml) { return SetSCPDXML(xml.GetChars(), xml.GetLength()); }
    // The service description: the text given to SetSCPDXML.
    NPT_Result GetSCPDXML(NPT_String& xml) const;
    bool HasSCPD() const { return !scpd_.IsEmpty(); }

    PLT_ActionDesc* FindActionDesc(const char* name) const;
    PLT_StateVariable* FindStateVariable(const char* name) const;
    const std::vector<std::unique_ptr<PLT_ActionDesc>>& GetActionDescs() const { return actions_; }
    const std::vector<std::unique_ptr<PLT_StateVariable>>& GetStateVariables() const { return variables_; }

    // True when `type` names this service: equal, or a prefix ending in ":*"
    // ("urn:...:ContentDirectory:*" matches any version).
    bool MatchesType(const char* type) const;

    // State variable values, under the service's own lock (PLT_ServiceState.cpp).
    // On a hosted service with eventing set up, a new value of an evented
    // variable, or of a variable collected into LastChange, goes to the
    // subscribers. NPT_ERROR_NO_SUCH_NAME for a variable the service lacks.
    NPT_Result SetStateVariable(const char* name, const char* value);
    NPT_Result GetStateVariableValue(const char* name, NPT_String& value) const;
    // Collects changes of the variables that are not evented themselves
    // (A_ARG_TYPE_ ones aside) into "LastChange", in this metadata namespace;
    // before eventing is set up.
    void SetLastChangeNamespace(const char* metadata_namespace);
    // Called by the device host when it starts: subscriptions and NOTIFYs of
    // this service from now on, timed on `loop`. ClearEventing drops them.
    NPT_Result SetupEventing(lv::RunLoop& loop, PLT_EventSender& sender);
    void ClearEventing();
    // Null before SetupEventing.
    std::shared_ptr<PLT_EventPublisher> GetEventPublisher() const;
    // A control point's copy of a device's state: takes the evented values
    // and answers the described variables among them, in order.
    NPT_Result UpdateStateVariables(const std::vector<PLT_Argument>& values,
                                    NPT_List<PLT_StateVariable*>& changed);

private:
    NPT_String Absolute(const NPT_String& url) const;

    PLT_DeviceData* device_;
    NPT_String type_, id_, name_;
    NPT_String scpdUrl_, controlUrl_, eventSubUrl_;
    NPT_String scpd_;
    std::vector<std::unique_ptr<PLT_ActionDesc>> actions_;
    std::vector<std::unique_ptr<PLT_StateVariable>> variables_;
    struct State;
    static std::shared_ptr<State> NewState();
    std::shared_ptr<State> state_ = NewState();
};
