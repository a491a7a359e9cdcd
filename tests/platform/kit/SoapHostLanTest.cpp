// A hosted test device and our control point in one process, on the test
// LAN: discovery, an action with in and out arguments and an error answer,
// a subscription with the initial event and changes in order, cancelling it,
// and a SUBSCRIBE that would send events to a third party.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kit/NPT_HttpClient.h"
#include "platform/kit/PLT_EventPublisher.h"
#include "platform/kit/PLT_UPnP.h"
#include "tests/platform/kit/KitTestSupport.h"

using kittest::waitFor;

namespace {

// Used both by the hosted service and by the control point when it looks the service up, so the
// two sides cannot drift apart.
const char* kType = "urn:lumivo-test:service:Echo:1";

// Counter is the one evented variable, and its default of 0 is what the initial event reports.
// Count and UpdateID are typed through it as well, but calling the action does not change it.
const char* kScpd = R"(<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <actionList>
    <action><name>Echo</name><argumentList>
      <argument><name>Text</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_Text</relatedStateVariable></argument>
      <argument><name>Count</name><direction>in</direction><relatedStateVariable>Counter</relatedStateVariable></argument>
      <argument><name>Reply</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_Text</relatedStateVariable></argument>
      <argument><name>UpdateID</name><direction>out</direction><relatedStateVariable>Counter</relatedStateVariable></argument>
    </argumentList></action>
  </actionList>
  <serviceStateTable>
    <stateVariable sendEvents="yes"><name>Counter</name><dataType>ui4</dataType><defaultValue>0</defaultValue></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_Text</name><dataType>string</dataType></stateVariable>
  </serviceStateTable>
</scpd>)";

// A device with a single service. SetupServices builds that service from the SCPD above, and
// OnAction answers the calls that arrive for it.
class EchoDevice : public PLT_DeviceHost {
public:
    EchoDevice() : PLT_DeviceHost("/DeviceDescription.xml", "", "urn:lumivo-test:device:Echo:1", "Echo Device") {}
    NPT_Result SetupServices() override {
        auto* s = new PLT_Service(this, kType, "urn:lumivo-test:serviceId:Echo", "Echo");
        NPT_Result r = s->SetSCPDXML(kScpd, std::strlen(kScpd));
        // The service is added whatever SetSCPDXML returned; the result is handed to the caller
        // afterwards.
        AddService(s);
        return r;
    }
    // Echo answers its text; Count 13 is refused with a UPnP error.
    NPT_Result OnAction(PLT_ActionReference& action, const NPT_HttpRequestContext&) override {
        // Stays 0 when the request carries no usable Count, so such a call is answered normally
        // and reports 0 as its UpdateID.
        NPT_UInt32 count = 0;
        if (NPT_SUCCEEDED(action->GetArgumentValue("Count", count)) && count == 13) {
            // The code and text set here are what the control point later reads from its own copy
            // of the action; the return value alone says only that the call failed.
            action->SetError(714, "Unlucky Count");
            return NPT_FAILURE;
        }
        NPT_String text;
        action->GetArgumentValue("Text", text);
        action->SetArgumentValue("Reply", ("echo: " + text).GetChars());
        // Set under a spelling that differs in case from the SCPD's UpdateID. The test reads it
        // back as UpdateID, so argument names must be matched without regard to case.
        action->SetArgumentValue("UpdateId", NPT_String::Format("%u", count).GetChars());
        return NPT_SUCCESS;
    }
};

// Collects action answers and events for the test to look at. Callbacks and counters take the same
// mutex, so a wait condition can poll the counts while callbacks add entries.
class Listener : public kittest::Recorder {
public:
    NPT_Result OnActionResponse(NPT_Result result, PLT_ActionReference& action, void* userdata) override {
        std::lock_guard<std::mutex> lock(mutex);
        answers.push_back({result, action, userdata});
        return NPT_SUCCESS;
    }
    NPT_Result OnEventNotify(PLT_Service* service, NPT_List<PLT_StateVariable*>* vars) override {
        std::lock_guard<std::mutex> lock(mutex);
        for (PLT_StateVariable* v : *vars) {
            // The variables have to belong to the service object that is reported along with them.
            EXPECT_EQ(v->GetService(), service);
            // Name and value are copied as text at once, because the variable object lives on and
            // later events overwrite its value.
            events.push_back(v->GetName().std() + "=" + v->GetValue().std());
        }
        return NPT_SUCCESS;
    }
    struct Answer {
        NPT_Result result;
        PLT_ActionReference action;
        void* userdata;
    };
    std::size_t answerCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return answers.size();
    }
    std::size_t eventCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return events.size();
    }
    std::vector<Answer> answers;
    std::vector<std::string> events;
};

TEST(SoapHostLan, ActionsAndEventsBetweenOurDeviceAndOurControlPoint) {
    ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
    // The loop and the listener are declared first and so destroyed last, after the control point
    // and the UPnP object that were given pointers to them.
    lv::RunLoop loop;
    Listener listener;
    PLT_UPnP upnp;
    PLT_CtrlPointReference ctrlPoint(new PLT_CtrlPoint("upnp:rootdevice"));
    ctrlPoint->SetListenerLoop(&loop);
    ctrlPoint->AddListener(&listener);
    // Device and control point run under the same PLT_UPnP. If local UUIDs were ignored, the
    // control point would never report this device and the wait below would time out.
    upnp.SetIgnoreLocalUUIDs(false);
    ASSERT_EQ(upnp.AddCtrlPoint(ctrlPoint), NPT_SUCCESS);
    PLT_ActionReference early;
    // An empty reference is refused with an error code, even before Start.
    EXPECT_EQ(ctrlPoint->InvokeAction(early), NPT_ERROR_INVALID_PARAMETERS);
    ASSERT_EQ(upnp.Start(), NPT_SUCCESS);
    auto* echo = new EchoDevice();
    PLT_DeviceHostReference host(echo);
    std::string uuid = host->GetUUID().GetChars();
    ASSERT_EQ(upnp.AddDevice(host), NPT_SUCCESS);
    // Discovery has to finish first; FindDevice below looks up a device the control point already
    // knows.
    ASSERT_TRUE(waitFor(loop, [&] { return listener.has(uuid); }, 10));
    PLT_DeviceDataReference device;
    ASSERT_EQ(ctrlPoint->FindDevice(uuid.c_str(), device), NPT_SUCCESS);

    // An action with in and out arguments; Count is left unset and goes out empty.
    PLT_ActionReference action;
    // The "*" in place of the version matches the service's version 1.
    ASSERT_EQ(ctrlPoint->CreateAction(device, "urn:lumivo-test:service:Echo:*", "Echo", action), NPT_SUCCESS);
    EXPECT_EQ(ctrlPoint->CreateAction(device, kType, "NoSuchAction", action), NPT_ERROR_NO_SUCH_ITEM);
    EXPECT_EQ(ctrlPoint->CreateAction(device, "urn:other:service:X:1", "Echo", action), NPT_ERROR_NO_SUCH_ITEM);
    // The two refused calls were given the same reference, so the action is created anew before it
    // is used.
    ASSERT_EQ(ctrlPoint->CreateAction(device, kType, "Echo", action), NPT_SUCCESS);
    action->SetArgumentValue("Text", "hello & <goodbye>");
    // Its address serves purely as a mark to tell the two calls apart. &tag + 1 is a valid pointer
    // to form and compare, and it is never read through.
    int tag = 1;
    ASSERT_EQ(ctrlPoint->InvokeAction(action, &tag), NPT_SUCCESS);
    PLT_ActionReference unlucky;
    ASSERT_EQ(ctrlPoint->CreateAction(device, kType, "Echo", unlucky), NPT_SUCCESS);
    unlucky->SetArgumentValue("Count", "13");
    ASSERT_EQ(ctrlPoint->InvokeAction(unlucky, &tag + 1), NPT_SUCCESS);
    ASSERT_TRUE(waitFor(loop, [&] { return listener.answerCount() == 2; }, 10));
    // Both calls were under way together and their answers may come in either order, so each
    // answer is recognised by its userdata and not by its position.
    for (const auto& a : listener.answers) {
        if (a.userdata == &tag) {
            EXPECT_EQ(a.result, NPT_SUCCESS);
            NPT_String reply, update;
            a.action->GetArgumentValue("Reply", reply);
            a.action->GetArgumentValue("UpdateID", update);
            EXPECT_EQ(reply, "echo: hello & <goodbye>");
            // Count was never set, so the device's counter variable stayed 0 and was sent back.
            EXPECT_EQ(update, "0");
        } else {
            EXPECT_EQ(a.userdata, &tag + 1);
            // The refusal arrives as a plain NPT_FAILURE; the reason has to be read from the
            // action.
            EXPECT_EQ(a.result, NPT_FAILURE);
            EXPECT_EQ(a.action->GetErrorCode(), 714u);
            EXPECT_EQ(a.action->GetErrorDescription(), "Unlucky Count");
        }
    }

    // Events: the initial one, then two changes in order.
    PLT_Service* remote = nullptr;
    ASSERT_EQ(device->FindServiceByType(kType, remote), NPT_SUCCESS);
    ASSERT_EQ(ctrlPoint->Subscribe(remote), NPT_SUCCESS);
    // The initial event must be in before the counter changes, or it could already carry the new
    // value. Waiting between the two changes likewise keeps them from being merged into one event.
    ASSERT_TRUE(waitFor(loop, [&] { return listener.eventCount() == 1; }, 10));
    PLT_Service* local = nullptr;
    ASSERT_EQ(echo->FindServiceByName("Echo", local), NPT_SUCCESS);
    local->SetStateVariable("Counter", "1");
    ASSERT_TRUE(waitFor(loop, [&] { return listener.eventCount() == 2; }, 10));
    local->SetStateVariable("Counter", "2");
    ASSERT_TRUE(waitFor(loop, [&] { return listener.eventCount() == 3; }, 10));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"Counter=0", "Counter=1", "Counter=2"}));
    NPT_String value;
    // Besides calling the listener, an event updates the control point's copy, which now holds the
    // last value.
    EXPECT_EQ(remote->GetStateVariableValue("Counter", value), NPT_SUCCESS);
    EXPECT_EQ(value, "2");

    std::shared_ptr<PLT_EventPublisher> publisher = local->GetEventPublisher();
    ASSERT_TRUE(publisher);
    ASSERT_EQ(publisher->Subscribers().size(), 1u);
    EXPECT_EQ(publisher->Subscribers()[0].failures, 0u);
    // The second argument cancels the subscription instead of starting one.
    ASSERT_EQ(ctrlPoint->Subscribe(remote, true), NPT_SUCCESS);
    EXPECT_TRUE(waitFor(loop, [&] { return publisher->Subscribers().empty(); }, 10)) << "UNSUBSCRIBE reached the device";

    // A SUBSCRIBE asking for events to be sent to another host is refused
    // (the device may be reached on either LAN address, so the third party
    // is neither).
    NPT_HttpClient client;
    // Written by hand, because the control point fills in its own callback address and could not
    // produce this request.
    NPT_HttpRequest request(device->NormalizeURL(remote->GetEventSubURL()), "SUBSCRIBE");
    request.GetHeaders().SetHeader("NT", "upnp:event");
    request.GetHeaders().SetHeader("CALLBACK", "<http://192.0.2.99:80/x>");
    NPT_HttpResponse response;
    // Success here means that an answer came back, not that it was a friendly one; the refusal is
    // in the status code.
    ASSERT_EQ(client.SendRequest(request, response), NPT_SUCCESS);
    EXPECT_EQ(response.GetStatusCode(), 412u);
    EXPECT_TRUE(publisher->Subscribers().empty());

    upnp.Stop();
    ctrlPoint->RemoveListener(&listener);
}

} // namespace
