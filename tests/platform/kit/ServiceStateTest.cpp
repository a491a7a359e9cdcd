// A hosted service's state variables and what its eventing sends: which
// variables are evented, which are collected into LastChange, and the
// channel of RenderingControl's volume.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "platform/foundation/RunLoop.h"
#include "platform/kit/PLT_EventPropertySet.h"
#include "platform/kit/PLT_EventPublisher.h"
#include "platform/kit/PLT_LastChange.h"
#include "platform/kit/PLT_Service.h"

namespace {

using namespace std::chrono_literals;

// LastChange and Plain are the evented variables here. Volume and Mute start from their default
// values, while PresetNameList has none and must be set before it can show a value.
const char* kRcsScpd = R"(<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <serviceStateTable>
    <stateVariable sendEvents="yes"><name>LastChange</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>Volume</name><dataType>ui2</dataType><defaultValue>20</defaultValue></stateVariable>
    <stateVariable sendEvents="no"><name>Mute</name><dataType>boolean</dataType><defaultValue>0</defaultValue></stateVariable>
    <stateVariable sendEvents="no"><name>PresetNameList</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_InstanceID</name><dataType>ui4</dataType></stateVariable>
    <stateVariable sendEvents="yes"><name>Plain</name><dataType>string</dataType></stateVariable>
  </serviceStateTable>
</scpd>)";

// Takes the place of HTTP delivery: it keeps the parsed variables of each event body and reports
// success at once, so the publisher can go on to the next event.
class Recorder : public PLT_EventSender {
public:
    void SendNotify(PLT_EventNotify n, std::function<void(bool)> done) override {
        bodies.push_back(*PLT_EventPropertySet::Parse(n.body));
        done(true);
    }
    std::vector<PLT_Arguments> bodies;
};

TEST(ServiceState, RenderingControlCollectsIntoLastChangeWithTheMasterChannel) {
    // Time moves only through loop.advance, so the test waits for nothing in real time.
    lv::ManualClock clock;
    lv::RunLoop loop(&clock);
    Recorder sender;
    PLT_Service service(nullptr, "urn:schemas-upnp-org:service:RenderingControl:1",
                        "urn:upnp-org:serviceId:RenderingControl");
    ASSERT_EQ(service.SetSCPDXML(kRcsScpd, std::strlen(kRcsScpd)), NPT_SUCCESS);
    service.SetLastChangeNamespace(PLT_LastChange::kRenderingControlNamespace);
    EXPECT_EQ(service.SetStateVariable("PresetNameList", "FactoryDefaults"), NPT_SUCCESS);
    // Set up after the state table and PresetNameList, so that the initial event can include them.
    ASSERT_EQ(service.SetupEventing(loop, sender), NPT_SUCCESS);

    PLT_SubscribeRequest sub;
    sub.nt = "upnp:event";
    // The callback host equals remoteAddress, the address the request is said to come from.
    sub.callback = "<http://192.0.2.11/evt>";
    sub.remoteAddress = "192.0.2.11";
    ASSERT_EQ(service.GetEventPublisher()->Subscribe(sub).status, 200);
    loop.advance(1s);
    ASSERT_EQ(sender.bodies.size(), 1u);
    ASSERT_EQ(sender.bodies[0].size(), 2u);
    EXPECT_EQ(sender.bodies[0][0].name, "LastChange");
    // The initial event carries the full state. Volume and Mute are given the Master channel,
    // PresetNameList gets none, and instance "0" is used for the three of them.
    EXPECT_EQ(*PLT_LastChange::Parse(sender.bodies[0][0].value),
              (PLT_LastChangeEntries{{"0", "Volume", "20", "Master"},
                                     {"0", "Mute", "0", "Master"},
                                     {"0", "PresetNameList", "FactoryDefaults", ""}}))
        << "defaults and values set before, no A_ARG_TYPE_ variable";
    // Plain is evented under its own name, outside LastChange, and with an empty value because it
    // has neither a default nor a set value.
    EXPECT_EQ(sender.bodies[0][1], (PLT_Argument{"Plain", ""}));

    EXPECT_EQ(service.SetStateVariable("Volume", "35"), NPT_SUCCESS);
    EXPECT_EQ(service.SetStateVariable("A_ARG_TYPE_InstanceID", "3"), NPT_SUCCESS);
    EXPECT_EQ(service.SetStateVariable("Nope", "1"), NPT_ERROR_NO_SUCH_NAME);
    loop.advance(1s);
    ASSERT_EQ(sender.bodies.size(), 2u);
    // A later LastChange holds the change alone: Volume went from 20 to 35, so Mute and
    // PresetNameList are absent. Setting the A_ARG_TYPE_ variable succeeded but adds no entry, and
    // the unknown name was refused.
    EXPECT_EQ(*PLT_LastChange::Parse(sender.bodies[1][0].value),
              (PLT_LastChangeEntries{{"0", "Volume", "35", "Master"}}));
    NPT_String volume;
    EXPECT_EQ(service.GetStateVariableValue("Volume", volume), NPT_SUCCESS);
    EXPECT_EQ(volume, "35");

    // A control point's copy takes what an event carried.
    NPT_List<PLT_StateVariable*> changed;
    // Names the service does not have are skipped without an error, so of the two pairs only Plain
    // ends up in the list.
    service.UpdateStateVariables({{"Plain", "x"}, {"Unknown", "y"}}, changed);
    ASSERT_EQ(changed.GetItemCount(), 1u);
    EXPECT_EQ((*changed.GetFirstItem())->GetName(), "Plain");
    EXPECT_EQ((*changed.GetFirstItem())->GetValue(), "x");
    // Eventing ends while the loop and the sender it was set up with still exist.
    service.ClearEventing();
}

} // namespace
