// Control and eventing over real HTTP in the test LAN: a hosted test service
// (its control and event URLs on our HTTP server) and a control point's
// invoker and event subscriptions on another server in the same process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/RunLoop.h"
#include "platform/kit/NPT_HttpClient.h"
#include "platform/kit/PLT_ActionInvoker.h"
#include "platform/kit/PLT_CtrlPointEventing.h"
#include "platform/kit/PLT_EventPropertySet.h"
#include "platform/kit/PLT_EventPublisher.h"
#include "platform/kit/PLT_EventSubHandler.h"
#include "platform/kit/PLT_HttpEventSender.h"
#include "platform/kit/PLT_HttpServer.h"
#include "platform/kit/PLT_SoapControlHandler.h"

namespace {

using namespace std::chrono_literals;

// Shared by the hosted service and the control point's view of it, which must agree on the type
// for calls to be matched.
const char* kType = "urn:lumivo-test:service:Echo:1";

// Echo(Text, Number) -> (Reply, Length); Fail(Code) sets that UPnP error, or
// fails without one for 0.
const char* kScpd = R"(<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <actionList>
    <action><name>Echo</name><argumentList>
      <argument><name>Text</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_Text</relatedStateVariable></argument>
      <argument><name>Number</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_Number</relatedStateVariable></argument>
      <argument><name>Reply</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_Text</relatedStateVariable></argument>
      <argument><name>UpdateID</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_Number</relatedStateVariable></argument>
    </argumentList></action>
    <action><name>Fail</name><argumentList>
      <argument><name>Code</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_Number</relatedStateVariable></argument>
    </argumentList></action>
  </actionList>
  <serviceStateTable>
    <stateVariable sendEvents="yes"><name>Counter</name><dataType>ui4</dataType><defaultValue>0</defaultValue></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_Text</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_Number</name><dataType>ui4</dataType></stateVariable>
  </serviceStateTable>
</scpd>)";

// What the control point believes: the device's actions plus one the device
// lacks, and an Echo without its Number argument.
const char* kStaleScpd = R"(<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <actionList>
    <action><name>Vanished</name></action>
    <action><name>Echo</name><argumentList>
      <argument><name>Text</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_Text</relatedStateVariable></argument>
    </argumentList></action>
  </actionList>
  <serviceStateTable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_Text</name><dataType>string</dataType></stateVariable>
  </serviceStateTable>
</scpd>)";

// The device side of both actions, called by PLT_SoapControlHandler once a request has been
// accepted. An action other than Echo is treated as Fail: Code 718 sets error 718, while 0 sets
// none and leaves it to the control handler to answer with its general error 501.
NPT_Result EchoHandler(PLT_ActionReference& action, const NPT_HttpRequestContext&) {
    const NPT_String& name = action->GetActionDesc().GetName();
    if (name == "Echo") {
        NPT_String text, number;
        action->GetArgumentValue("Text", text);
        action->GetArgumentValue("Number", number);
        // The "|" makes an empty Number visible: Text "a&b <c>" without a Number gives "a&b <c>|".
        action->SetArgumentValue("Reply", (text + "|" + number).GetChars());
        action->SetArgumentValue("UpdateId", "42");  // the handler's spelling differs
        return NPT_SUCCESS;
    }
    NPT_UInt32 code = 0;
    if (NPT_SUCCEEDED(action->GetArgumentValue("Code", code)) && code != 0) {
        action->SetError(code, "Test Error");
    }
    return NPT_FAILURE;
}

// Holds both ends of the connection. A call goes from the invoker to deviceServer's control path
// and on to EchoHandler; a changed variable goes from deviceService through its publisher and the
// sender to cpServer, where a PLT_CtrlPointEventing made by the test receives it. The tests run
// the loop until the state they expect is reached.
class SoapLan : public ::testing::Test {
protected:
    void SetUp() override {
        const char* addr = std::getenv("LUMIVO_LAN_ADDR");
        // A fatal failure in SetUp keeps the test body from running, so nothing is sent outside
        // the test LAN.
        ASSERT_TRUE(addr) << "runs inside the test LAN";
        host = addr;
        ASSERT_TRUE(NPT_SUCCEEDED(deviceService.SetSCPDXML(kScpd, strlen(kScpd))));
        // The state table must be loaded first, since eventing takes its variables from there, and
        // the publisher fetched on the next line comes out of this call.
        ASSERT_EQ(deviceService.SetupEventing(loop, sender), NPT_SUCCESS);
        publisher = deviceService.GetEventPublisher();
        deviceServer.AddRequestHandler("/echo/control", [this](NPT_HttpRequest& rq, const NPT_HttpRequestContext& c,
                                                               NPT_HttpResponse& rs) {
            return PLT_SoapControlHandler::SetupResponse(deviceService, EchoHandler, rq, c, rs);
        });
        // The lambda uses the publisher on every request, so the member must be set before the
        // server starts and may be released only after it has stopped.
        deviceServer.AddRequestHandler("/echo/event", [this](NPT_HttpRequest& rq, const NPT_HttpRequestContext& c,
                                                             NPT_HttpResponse& rs) {
            return PLT_EventSubHandler::SetupResponse(*publisher, rq, c, rs);
        });
        ASSERT_EQ(deviceServer.Start(), NPT_SUCCESS);
        ASSERT_EQ(cpServer.Start(), NPT_SUCCESS);
        // Built last, because the port is read from the server after it has started.
        base = NPT_String::Format("http://%s:%u", host.GetChars(), deviceServer.GetPort());
    }
    // The servers stop first, since their handlers use the publisher and the service. The test's
    // own reference is then dropped, and after that the service gives up its eventing.
    void TearDown() override {
        cpServer.Stop();
        deviceServer.Stop();
        publisher.reset();
        deviceService.ClearEventing();
    }

    // The control point's view of the service, from `scpd`.
    std::unique_ptr<PLT_Service> CtrlPointService(const char* scpd) {
        // There is no device behind this service whose address could complete a relative URL, so
        // both URLs are set in full. The SCPD may differ from the device's, which lets a test send
        // requests that the device does not expect.
        auto s = std::make_unique<PLT_Service>(nullptr, kType, "urn:lumivo-test:serviceId:Echo");
        EXPECT_EQ(s->SetSCPDXML(scpd, strlen(scpd)), NPT_SUCCESS);
        s->SetControlURL((base + "/echo/control").GetChars());
        s->SetEventSubURL((base + "/echo/event").GetChars());
        return s;
    }

    // Makes an asynchronous call look synchronous: it builds the action from the given service's
    // description, sets the inputs, starts the call and runs the loop until the callback has come.
    // The action stays in out, where the caller reads the out arguments or the error. If no
    // callback comes in time, the expectation fails and the result remains NPT_FAILURE.
    NPT_Result Invoke(PLT_Service& service, const char* name, PLT_Arguments in, PLT_ActionReference& out) {
        PLT_ActionDesc* desc = service.FindActionDesc(name);
        EXPECT_TRUE(desc) << name;
        out = new PLT_Action(*desc);
        for (auto& a : in) EXPECT_EQ(out->SetArgumentValue(a.name.c_str(), a.value.c_str()), NPT_SUCCESS);
        std::atomic<bool> done = false;
        NPT_Result result = NPT_FAILURE;
        // The result is written before the atomic flag, so once the loop's condition sees done as
        // true the result is complete as well, whichever thread ran the callback.
        invoker.Invoke(out, [&](NPT_Result r, PLT_ActionReference&) {
            result = r;
            done = true;
        });
        EXPECT_TRUE(loop.runUntil([&] { return done.load(); }, lv::seconds(10)));
        return result;
    }

    // Being the first member it is destroyed last, after the service and the publisher that were
    // set up with it.
    lv::RunLoop loop;  // system clock: leases and renewals in real time
    NPT_String host;
    NPT_String base;
    PLT_Service deviceService{nullptr, kType, "urn:lumivo-test:serviceId:Echo"};
    PLT_HttpEventSender sender;
    // A second reference to deviceService's publisher, used by the event path and for looking at
    // the subscribers.
    std::shared_ptr<PLT_EventPublisher> publisher;
    PLT_HttpServer deviceServer;
    PLT_HttpServer cpServer;
    PLT_ActionInvoker invoker;
};

TEST_F(SoapLan, ActionsAnswerOutArgumentsAndErrors) {
    auto cp = CtrlPointService(kScpd);
    PLT_ActionReference action;
    // Number is never set: it still goes out, empty.
    ASSERT_EQ(Invoke(*cp, "Echo", {{"text", "a&b <c>"}}, action), NPT_SUCCESS);
    NPT_String reply, update;
    EXPECT_EQ(action->GetArgumentValue("Reply", reply), NPT_SUCCESS);
    // The argument was passed as "text" and still filled Text, so the case of names does not
    // matter on the way in. Nothing follows the bar because Number arrived empty.
    EXPECT_EQ(reply, "a&b <c>|");
    NPT_UInt32 id = 0;
    // The out argument is text on the wire and is converted by the overload that takes a number.
    EXPECT_EQ(action->GetArgumentValue("UpdateID", id), NPT_SUCCESS);
    EXPECT_EQ(id, 42u);

    // The scpd field selects what the control point believes about the service, while the device
    // keeps kScpd throughout.
    struct Case {
        const char* what;
        const char* scpd;
        const char* action;
        PLT_Arguments in;
        unsigned code;
        const char* description;
    } cases[] = {
        {"handler error", kScpd, "Fail", {{"Code", "718"}}, 718, "Test Error"},
        {"handler failure without an error", kScpd, "Fail", {{"Code", "0"}}, 501, "Action Failed"},
        {"unknown action", kStaleScpd, "Vanished", {}, 401, "Invalid Action"},
        {"missing argument", kStaleScpd, "Echo", {{"Text", "x"}}, 402, "Invalid or Missing Args"},
    };
    // The first two rows fail inside the handler and the last two before it is reached. Vanished
    // exists only in the stale description, so the device answers 401. The stale Echo leaves
    // Number out of the request entirely, which gives 402, whereas the call above sent Number with
    // an empty value and was accepted.
    for (const Case& c : cases) {
        auto service = CtrlPointService(c.scpd);
        PLT_ActionReference a;
        // A UPnP error is NPT_FAILURE in each of these rows; the code and the description tell
        // them apart.
        EXPECT_EQ(Invoke(*service, c.action, c.in, a), NPT_FAILURE) << c.what;
        EXPECT_EQ(a->GetErrorCode(), c.code) << c.what;
        EXPECT_EQ(a->GetErrorDescription(), c.description) << c.what;
    }

    // Not a control request at all, and a control URL nobody serves.
    NPT_HttpClient client;
    NPT_HttpRequest garbage(NPT_HttpUrl((base + "/echo/control").GetChars()), "POST");
    // Well-formed XML but no SOAP envelope, so there is no action to answer and the reply is a
    // bare 400, not a fault.
    garbage.GetEntity()->SetInputStream(NPT_String("<Echo/>"));
    NPT_HttpResponse response;
    ASSERT_EQ(client.SendRequest(garbage, response), NPT_SUCCESS);
    EXPECT_EQ(response.GetStatusCode(), 400u);
    auto gone = CtrlPointService(kScpd);
    gone->SetControlURL((base + "/nothing/control").GetChars());
    // An error status without a SOAP fault gets its own result, so a caller can tell a wrong URL
    // from an action that the device refused.
    EXPECT_EQ(Invoke(*gone, "Echo", {}, action), NPT_ERROR_HTTP_STATUS);
}

TEST_F(SoapLan, SubscribeReceiveInOrderRenewUnsubscribe) {
    PLT_CtrlPointEventing eventing(loop, cpServer, "/evt", 2);  // a short lease, renewed after 1 s
    // Guards events, which the callback fills and the test reads.
    std::mutex m;
    std::vector<PLT_Arguments> events;
    // Begins at 1, which is neither NPT_SUCCESS nor one of the negative error codes, so the later
    // check fails if the result callback was never called.
    std::atomic<int> status = 1;
    auto handle = eventing.Subscribe(base + "/echo/event", [&](const PLT_Arguments& vars) {
        std::lock_guard<std::mutex> lock(m);
        events.push_back(vars);
    }, [&](NPT_Result r) { status = r; });
    // A zero handle would mean that no subscription was started. The device's answer arrives
    // later, through the callbacks.
    ASSERT_NE(handle, 0u);
    auto count = [&] {
        std::lock_guard<std::mutex> lock(m);
        return events.size();
    };
    // This event comes without any change on the device: a new subscriber is first sent the
    // current state, here Counter 0.
    ASSERT_TRUE(loop.runUntil([&] { return count() == 1; }, lv::seconds(10)));
    EXPECT_EQ(status.load(), NPT_SUCCESS);
    ASSERT_EQ(publisher->Subscribers().size(), 1u);
    // The callback address is cpServer's, with the prefix and the handle as its path, so handle 5
    // would give /evt/5. That is how a NOTIFY finds its subscription.
    EXPECT_EQ(publisher->Subscribers()[0].callbackUrls[0],
              NPT_String::Format("http://%s:%u/evt/%u", host.GetChars(), cpServer.GetPort(), handle).std());

    deviceService.SetStateVariable("Counter", "1");
    // Waiting here gives each value an event of its own; two changes in a row might otherwise
    // arrive as one.
    ASSERT_TRUE(loop.runUntil([&] { return count() == 2; }, lv::seconds(10)));
    deviceService.SetStateVariable("Counter", "2");
    ASSERT_TRUE(loop.runUntil([&] { return count() == 3; }, lv::seconds(10)));
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(events[0], (PLT_Arguments{{"Counter", "0"}}));
        EXPECT_EQ(events[1], (PLT_Arguments{{"Counter", "1"}}));
        EXPECT_EQ(events[2], (PLT_Arguments{{"Counter", "2"}}));
    }
    auto info = eventing.GetInfo(handle);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sid.std(), publisher->Subscribers()[0].sid);
    EXPECT_EQ(info->leaseSeconds, 2u);
    // Numbering starts at 0 with the initial event, so the third event has number 2.
    EXPECT_EQ(info->lastSeq, 2u);

    // Three lease lengths later the subscription still stands: it was renewed.
    auto until = std::chrono::steady_clock::now() + 6s;
    // Runs the loop instead of sleeping, because the renewals are due during this time and need
    // it. The limit of 7 s leaves a margin over the 6 s being waited for.
    loop.runUntil([&] { return std::chrono::steady_clock::now() >= until; }, lv::seconds(7));
    ASSERT_EQ(publisher->Subscribers().size(), 1u);
    // The same SID shows that the lease was renewed; a replacement subscription would have brought
    // a new one.
    EXPECT_EQ(publisher->Subscribers()[0].sid, info->sid.std());

    eventing.Unsubscribe(handle);
    // On our side the subscription is gone at once. The device learns of it from a request that is
    // still on its way, so the loop has to run before its list is empty.
    EXPECT_FALSE(eventing.GetInfo(handle));
    EXPECT_TRUE(loop.runUntil([&] { return publisher->Subscribers().empty(); }, lv::seconds(10)));
}

TEST_F(SoapLan, SubscriptionWithAForeignCallbackIsRefused) {
    const char* peer = std::getenv("LUMIVO_LAN_PEER_ADDR");
    ASSERT_TRUE(peer);
    NPT_HttpClient client;
    NPT_HttpRequest request(NPT_HttpUrl((base + "/echo/event").GetChars()), "SUBSCRIBE");
    request.GetHeaders().SetHeader("NT", "upnp:event");
    // The request comes from our own address while the callback names the peer. Accepting it would
    // direct events at a host that did not ask for them.
    request.GetHeaders().SetHeader("CALLBACK", NPT_String::Format("<http://%s:9/evt>", peer).GetChars());
    request.GetHeaders().SetHeader("TIMEOUT", "Second-1800");
    NPT_HttpResponse response;
    ASSERT_EQ(client.SendRequest(request, response), NPT_SUCCESS);
    EXPECT_EQ(response.GetStatusCode(), 412u);
    // The refusal must leave nothing behind, not even a subscriber without a lease.
    EXPECT_TRUE(publisher->Subscribers().empty());

    // The same request with our own address is accepted, with the lease capped.
    request.GetHeaders().SetHeader("CALLBACK", NPT_String::Format("<http://%s:9/evt>", host.GetChars()).GetChars());
    // The request object is used again with two headers replaced, so NT stays as it was. An
    // endless lease is asked for, and the answer names the 1800 seconds actually granted.
    request.GetHeaders().SetHeader("TIMEOUT", "Second-infinite");
    ASSERT_EQ(client.SendRequest(request, response), NPT_SUCCESS);
    EXPECT_EQ(response.GetStatusCode(), 200u);
    const NPT_String* timeout = response.GetHeaders().GetHeaderValue("TIMEOUT");
    ASSERT_TRUE(timeout);
    EXPECT_EQ(*timeout, "Second-1800");
    // The SID is what later renewals and the cancellation refer to, so an accepted request has to
    // return one.
    ASSERT_TRUE(response.GetHeaders().GetHeaderValue("SID"));
    EXPECT_TRUE(response.GetHeaders().GetHeaderValue("SID")->StartsWith("uuid:"));
}

} // namespace

namespace {

TEST_F(SoapLan, RefusedRenewalStartsAFreshSubscription) {
    // With a lease of 2 s the renewal that is to be refused comes up quickly.
    PLT_CtrlPointEventing eventing(loop, cpServer, "/evt", 2);
    std::atomic<int> events = 0;
    auto handle = eventing.Subscribe(base + "/echo/event", [&](const PLT_Arguments&) { ++events; });
    ASSERT_TRUE(loop.runUntil([&] { return events.load() == 1; }, lv::seconds(10)));
    // Copied as text, since the subscription's SID is about to change.
    std::string first = eventing.GetInfo(handle)->sid.std();

    // The device forgets us (as after a restart): the next renewal is refused
    // with 412, and the control point subscribes anew and gets a new initial event.
    PLT_SubscribeRequest forget;
    // Goes straight to the publisher with nothing but the SID, so the control point hears nothing
    // and goes on believing in its lease.
    forget.sid = first;
    ASSERT_EQ(publisher->Unsubscribe(forget), 200);
    // Counter does not change in this test, so a second event can only be the initial one of a new
    // subscription.
    ASSERT_TRUE(loop.runUntil([&] { return events.load() == 2; }, lv::seconds(10)));
    auto info = eventing.GetInfo(handle);
    ASSERT_TRUE(info);
    // The handle given to the caller stays valid across the change; only the SID behind it is new.
    EXPECT_NE(info->sid.std(), first);
    ASSERT_EQ(publisher->Subscribers().size(), 1u);
    EXPECT_EQ(publisher->Subscribers()[0].sid, info->sid.std());
}

TEST_F(SoapLan, EventServerRefusesNotifyThatIsNotForUs) {
    // A lease of 60 s keeps renewals out of the time this test takes.
    PLT_CtrlPointEventing eventing(loop, cpServer, "/evt", 60);
    std::atomic<int> events = 0;
    auto handle = eventing.Subscribe(base + "/echo/event", [&](const PLT_Arguments&) { ++events; });
    ASSERT_TRUE(loop.runUntil([&] { return events.load() == 1; }, lv::seconds(10)));
    // The initial event has arrived, so the SID is known by now; the accepted row needs the real
    // one.
    std::string sid = eventing.GetInfo(handle)->sid.std();
    std::string body = PLT_EventPropertySet::Build({{"Counter", "9"}});
    // The rows below keep plain pointers into path and sid, so both must live as long as the
    // table.
    NPT_String path = NPT_String::Format("/evt/%u", handle);

    struct Case {
        const char* what;
        const char* path;
        const char* nt;
        const char* nts;
        const char* sid;
        std::string body;
        unsigned status;
    } cases[] = {
        {"accepted", path, "upnp:event", "upnp:propchange", sid.c_str(), body, 200},
        {"another SID", path, "upnp:event", "upnp:propchange", "uuid:someone-else", body, 412},
        {"no SID", path, "upnp:event", "upnp:propchange", nullptr, body, 412},
        {"wrong NTS", path, "upnp:event", "ssdp:alive", sid.c_str(), body, 412},
        {"no NT", path, nullptr, "upnp:propchange", sid.c_str(), body, 400},
        {"unknown subscription", "/evt/999", "upnp:event", "upnp:propchange", sid.c_str(), body, 412},
        {"not a property set", path, "upnp:event", "upnp:propchange", sid.c_str(), "<x/>", 400},
    };
    // Each row after the first departs from the accepted one in a single point. A missing NT or an
    // unreadable body gives 400, while a SID, NTS or path that does not fit a subscription gives
    // 412.
    for (const Case& c : cases) {
        NPT_HttpClient client;
        NPT_HttpRequest request(
            NPT_HttpUrl(NPT_String::Format("http://%s:%u%s", host.GetChars(), cpServer.GetPort(), c.path).GetChars()),
            "NOTIFY");
        // A null field leaves its header out altogether, which is a different case from sending a
        // wrong value.
        if (c.nt) request.GetHeaders().SetHeader("NT", c.nt);
        if (c.nts) request.GetHeaders().SetHeader("NTS", c.nts);
        if (c.sid) request.GetHeaders().SetHeader("SID", c.sid);
        // The initial event had number 0, so 1 is the next number for the accepted row.
        request.GetHeaders().SetHeader("SEQ", "1");
        request.GetEntity()->SetInputStream(NPT_String(c.body));
        request.GetEntity()->SetContentType("text/xml");
        NPT_HttpResponse response;
        ASSERT_EQ(client.SendRequest(request, response), NPT_SUCCESS) << c.what;
        EXPECT_EQ(response.GetStatusCode(), c.status) << c.what;
    }
    // The initial event and the accepted NOTIFY make 2; a refused row that was still passed on
    // would raise the count.
    EXPECT_EQ(events.load(), 2) << "only the accepted one reached the handler";
}

} // namespace
