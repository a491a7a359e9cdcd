/*
 * Holds a service's URLs and the actions and variables read from its description. SetSCPDXML
 * parses the XML into descriptor objects that the service owns, and the Find methods hand out
 * plain pointers to them. A hosted service derives its URLs in the constructor; otherwise they
 * stay empty until the setters fill them. The description has to be set before SetupEventing,
 * which goes through the variables once.
 */
#include "platform/kit/PLT_Service.h"

#include "platform/foundation/Log.h"
#include "platform/kit/PLT_DeviceData.h"
#include "platform/kit/PLT_XmlHelper.h"

using namespace PLT_XmlHelper;

namespace {
// Limits on what one description can make the service allocate. Entries beyond a limit are dropped
// and the parse still succeeds.
constexpr std::size_t kMaxActions = 256;
constexpr std::size_t kMaxArguments = 64;
constexpr std::size_t kMaxVariables = 512;
constexpr std::size_t kMaxAllowedValues = 256;
} // namespace

// The device is not owned and must outlive the service. With UUID "1234" and name "AVTransport"
// the first URL is "/1234/AVTransport/scpd.xml"; without a name or a device no URLs are made.
PLT_Service::PLT_Service(PLT_DeviceData* device, const char* type, const char* id, const char* name)
    : device_(device), type_(type), id_(id), name_(name) {
    if (name && *name && device) {
        NPT_String base = "/" + device->GetUUID() + "/" + NPT_Uri::PercentEncode(name, NPT_Uri::PathCharsToEncode);
        scpdUrl_ = base + "/scpd.xml";
        controlUrl_ = base + "/control.xml";
        eventSubUrl_ = base + "/event.xml";
    }
}

PLT_Service::~PLT_Service() = default;

NPT_String PLT_Service::Absolute(const NPT_String& url) const {
    // Without a device there is no base, so even a request for an absolute URL gets the stored
    // text.
    if (!device_) return url;
    return device_->NormalizeURL(url).ToString();
}

NPT_String PLT_Service::GetSCPDURL(bool absolute) const { return absolute ? Absolute(scpdUrl_) : scpdUrl_; }
NPT_String PLT_Service::GetControlURL(bool absolute) const { return absolute ? Absolute(controlUrl_) : controlUrl_; }
NPT_String PLT_Service::GetEventSubURL(bool absolute) const {
    return absolute ? Absolute(eventSubUrl_) : eventSubUrl_;
}

bool PLT_Service::MatchesType(const char* type) const {
    NPT_String t(type);
    // Only the star is cut off. The colon that stays keeps "...:AVTransport:*" from matching
    // "...:AVTransport2:1".
    if (t.EndsWith(":*")) return type_.StartsWith(t.Left(t.GetLength() - 1));
    return type_ == t;
}

// Everything is collected in locals and moved in at the end, so a failed call leaves the earlier
// description intact. A successful one destroys the old descriptors, and pointers from the Find
// methods must not be used after it.
NPT_Result PLT_Service::SetSCPDXML(const char* xml, std::size_t length) {
    pugi::xml_document doc;
    if (!Parse(doc, xml, length)) return NPT_ERROR_INVALID_SYNTAX;
    pugi::xml_node scpd = doc.document_element();
    if (!IsNamed(scpd, "scpd")) return NPT_ERROR_INVALID_SYNTAX;

    std::vector<std::unique_ptr<PLT_ActionDesc>> actions;
    std::vector<std::unique_ptr<PLT_StateVariable>> variables;
    // A missing actionList gives an empty node, so the loop does not run and the service simply
    // has no actions.
    for (pugi::xml_node a = Child(scpd, "actionList").first_child(); a; a = a.next_sibling()) {
        if (!IsNamed(a, "action")) continue;
        NPT_String name = ChildText(a, "name");
        if (name.IsEmpty()) continue;
        if (actions.size() >= kMaxActions) break;
        auto action = std::make_unique<PLT_ActionDesc>(name, this);
        for (pugi::xml_node g = Child(a, "argumentList").first_child(); g; g = g.next_sibling()) {
            if (!IsNamed(g, "argument")) continue;
            if (action->GetArgumentDescs().GetItemCount() >= kMaxArguments) break;
            PLT_ArgumentDesc arg;
            arg.m_Name = ChildText(g, "name");
            arg.m_Direction = ChildText(g, "direction").ToLowercase();
            arg.m_RelatedStateVariable = ChildText(g, "relatedStateVariable");
            arg.m_IsReturnValue = HasChild(g, "retval");
            // Drops just this argument; the action stays. The direction was lowercased above, so
            // "IN" is accepted.
            if (arg.m_Name.IsEmpty() || (arg.m_Direction != "in" && arg.m_Direction != "out")) continue;
            action->GetArgumentDescs().Add(arg);
        }
        actions.push_back(std::move(action));
    }
    for (pugi::xml_node v = Child(scpd, "serviceStateTable").first_child(); v; v = v.next_sibling()) {
        if (!IsNamed(v, "stateVariable")) continue;
        NPT_String name = ChildText(v, "name");
        if (name.IsEmpty()) continue;
        if (variables.size() >= kMaxVariables) break;
        auto var = std::make_unique<PLT_StateVariable>(name, this);
        var->m_DataType = ChildText(v, "dataType");
        NPT_String events = v.attribute("sendEvents").value();
        // Falls back to a child element for descriptions that do not give the setting as an
        // attribute.
        if (events.IsEmpty()) events = ChildText(v, "sendEventsAttribute");
        var->m_IsSendingEvents = events.Compare("yes", true) == 0;
        var->m_DefaultValue = ChildText(v, "defaultValue");
        // The variable starts at its default, so a read before the first change has something to
        // return.
        var->SetValue(var->m_DefaultValue);
        for (pugi::xml_node av = Child(v, "allowedValueList").first_child(); av; av = av.next_sibling()) {
            if (!IsNamed(av, "allowedValue")) continue;
            if (var->m_AllowedValues.GetItemCount() >= kMaxAllowedValues) break;
            NPT_String value(av.child_value());
            var->m_AllowedValues.Add(value.Trim());
        }
        // The flag records that the element is present, even if its bounds turn out empty.
        if (pugi::xml_node range = Child(v, "allowedValueRange")) {
            var->m_HasAllowedRange = true;
            var->m_RangeMinimum = ChildText(range, "minimum");
            var->m_RangeMaximum = ChildText(range, "maximum");
            var->m_RangeStep = ChildText(range, "step");
        }
        variables.push_back(std::move(var));
    }
    actions_ = std::move(actions);
    variables_ = std::move(variables);
    // Stored last and verbatim, so HasSCPD becomes true only once a description has been accepted.
    scpd_ = NPT_String(xml, static_cast<NPT_Size>(length));
    return NPT_SUCCESS;
}

NPT_Result PLT_Service::GetSCPDXML(NPT_String& xml) const {
    if (scpd_.IsEmpty()) return NPT_ERROR_NO_SUCH_ITEM;
    xml = scpd_;
    return NPT_SUCCESS;
}

PLT_ActionDesc* PLT_Service::FindActionDesc(const char* name) const {
    for (const auto& a : actions_)
        if (a->GetName() == name) return a.get();
    return nullptr;
}

// Takes no lock, because SetupEventing and UpdateStateVariables call it while holding the state
// mutex, and locking that again would deadlock. With duplicate names the first one is found.
PLT_StateVariable* PLT_Service::FindStateVariable(const char* name) const {
    for (const auto& v : variables_)
        if (v->GetName() == name) return v.get();
    return nullptr;
}
