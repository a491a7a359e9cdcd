// Control and eventing against real UPnP programs from Debian, on the test
// LAN: gmediarender as the device our control point drives, and
// gupnp-event-dumper as a control point that subscribes to our device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/kit/PLT_LastChange.h"
#include "platform/kit/PLT_UPnP.h"
#include "tests/platform/kit/KitTestSupport.h"

using kittest::env;
using kittest::Peer;
using kittest::slurp;
using kittest::TempDir;
using kittest::waitFor;

namespace {

// Records action answers and events, on the listener loop.
class Listener : public kittest::Recorder {
public:
    // Keeps the action reference beside the result, so the test can still read out-arguments and
    // the error code after this callback has returned. Failed calls are recorded the same way as
    // successful ones.
    NPT_Result OnActionResponse(NPT_Result result, PLT_ActionReference& action, void*) override {
        std::lock_guard<std::mutex> lock(mutex);
        answers.emplace_back(result, action);
        return NPT_SUCCESS;
    }
    // One notification may carry several variables; each becomes its own entry. Name and value are
    // copied as strings, so later changes to the variable don't alter what was recorded. The
    // service pointer serves only as a key to compare with.
    NPT_Result OnEventNotify(PLT_Service* service, NPT_List<PLT_StateVariable*>* vars) override {
        std::lock_guard<std::mutex> lock(mutex);
        for (PLT_StateVariable* v : *vars) events.emplace_back(service, v->GetName().std(), v->GetValue().std());
        return NPT_SUCCESS;
    }
    // The answer to the action called `name`, once it came.
    std::optional<std::pair<NPT_Result, PLT_ActionReference>> answer(const char* name) {
        // The pair is returned by value, so the caller can use it without the lock. The first
        // match wins, so a second call of the same action would stay hidden behind the first; the
        // test uses each action name once.
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& a : answers)
            if (a.second->GetActionDesc().GetName() == name) return a;
        return std::nullopt;
    }
    // Every entry of the LastChange events of `service` so far.
    PLT_LastChangeEntries lastChanges(PLT_Service* service) {
        // Parses the recorded values anew on each call and joins their entries in order of
        // arrival. A value that doesn't parse fails the test but is skipped, so the remaining
        // events still count.
        std::lock_guard<std::mutex> lock(mutex);
        PLT_LastChangeEntries all;
        for (auto& [s, name, value] : events) {
            if (s != service || name != "LastChange") continue;
            auto entries = PLT_LastChange::Parse(value);
            EXPECT_TRUE(entries) << value;
            if (entries) all.insert(all.end(), entries->begin(), entries->end());
        }
        return all;
    }
    // Both lists only grow and are read and written under the mutex. A condition that was once
    // seen in them therefore stays true.
    std::vector<std::pair<NPT_Result, PLT_ActionReference>> answers;
    std::vector<std::tuple<PLT_Service*, std::string, std::string>> events;
};

// Gives each test the LAN interface, our address and a temporary directory for the peer's log. As
// a fixture member the directory outlives the peer process object, which is local to the test
// body.
class SoapPeer : public ::testing::Test {
protected:
    void SetUp() override {
        // An unset variable gives a null pointer, which ASSERT_STREQ counts as different from "1".
        // A fatal failure in SetUp keeps the test body from running, so no peer is started.
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        iface_ = env("LUMIVO_LAN_IFACE", "veth0");
        addr_ = env("LUMIVO_LAN_ADDR", "192.0.2.10");
    }
    std::string iface_, addr_;
    TempDir dir_;
};

// Runs one session in order: find the renderer, ask for its protocols, subscribe, change the URI,
// provoke a fault, then shut down. The later steps need the device and service pointer obtained by
// the earlier ones.
TEST_F(SoapPeer, ControlsAndSubscribesToGmediarender) {
    // The loop and listener are declared before the control point because it is handed their
    // addresses. Locals die in reverse order, so both outlive it even when a failed ASSERT leaves
    // the test early and skips RemoveListener.
    lv::RunLoop loop;
    Listener listener;
    PLT_UPnP upnp;
    PLT_CtrlPointReference cp(new PLT_CtrlPoint("upnp:rootdevice"));
    cp->SetListenerLoop(&loop);
    cp->AddListener(&listener);
    upnp.AddCtrlPoint(cp);
    ASSERT_EQ(upnp.Start(), NPT_SUCCESS);

    // The same id is given to the renderer process, the search and FindDevice, so another renderer
    // on the network can't be taken for this one.
    std::string uuid = "3f1c2b7a-0d4e-4b7f-8a6c-52e9d1f0c7a1";
    Peer renderer(kittest::gmediarender("Soap Peer", uuid, iface_), dir_.path() + "/gmediarender.log");
    ASSERT_TRUE(renderer.started());
    ASSERT_TRUE(kittest::rendererReady(renderer, dir_.path() + "/gmediarender.log"));
    ASSERT_TRUE(kittest::searchForRenderer(*cp, loop, listener, uuid)) << slurp(dir_.path() + "/gmediarender.log");
    PLT_DeviceDataReference device;
    ASSERT_EQ(cp->FindDevice(uuid.c_str(), device), NPT_SUCCESS);

    // ConnectionManager GetProtocolInfo: every in-argument (none) and the two out-arguments.
    PLT_ActionReference info;
    // The service type ends in * instead of a version number here, and it must still find the
    // service. The AVTransport actions below name version 1 outright.
    ASSERT_EQ(cp->CreateAction(device, "urn:schemas-upnp-org:service:ConnectionManager:*", "GetProtocolInfo", info),
              NPT_SUCCESS);
    // Success here doesn't mean that the device accepted the action. Its answer comes later
    // through the listener, which is why a wait follows each invocation.
    ASSERT_EQ(cp->InvokeAction(info), NPT_SUCCESS);
    ASSERT_TRUE(waitFor(loop, [&] { return listener.answer("GetProtocolInfo").has_value(); }, 10));
    // The optional has a value here, because the wait above saw the answer and answers are never
    // removed.
    auto [infoResult, infoAnswer] = *listener.answer("GetProtocolInfo");
    ASSERT_EQ(infoResult, NPT_SUCCESS);
    NPT_String sink;
    ASSERT_EQ(infoAnswer->GetArgumentValue("Sink", sink), NPT_SUCCESS);
    // A protocol info entry has four fields divided by colons: protocol, network, content format
    // and additional info. An entry such as http-get:*:audio/mpeg:* meets both checks.
    EXPECT_TRUE(sink.StartsWith("http-get:*:")) << sink.GetChars();
    EXPECT_TRUE(sink.Contains("audio/")) << sink.GetChars();

    // AVTransport events: the initial LastChange, then the new URI after SetAVTransportURI.
    PLT_Service* avt = nullptr;
    ASSERT_EQ(device->FindServiceByType("urn:schemas-upnp-org:service:AVTransport:*", avt), NPT_SUCCESS);
    ASSERT_EQ(cp->Subscribe(avt), NPT_SUCCESS);
    ASSERT_TRUE(waitFor(loop, [&] { return !listener.lastChanges(avt).empty(); }, 10))
        << slurp(dir_.path() + "/gmediarender.log");
    // One LastChange value unpacks into several entries, so the whole list is searched for the
    // transport state rather than its first entry.
    bool hasState = false;
    for (const auto& e : listener.lastChanges(avt)) hasState = hasState || e.name == "TransportState";
    EXPECT_TRUE(hasState) << "the initial event describes the whole transport";

    // The renderer only has to store this address and report it back; the test never asks it to
    // play.
    std::string uri = "http://" + addr_ + ":9/soap-peer/tone.mp3";
    PLT_ActionReference set;
    ASSERT_EQ(cp->CreateAction(device, "urn:schemas-upnp-org:service:AVTransport:1", "SetAVTransportURI", set),
              NPT_SUCCESS);
    set->SetArgumentValue("InstanceID", "0");
    set->SetArgumentValue("CurrentURI", uri.c_str());  // CurrentURIMetaData goes out empty
    ASSERT_EQ(cp->InvokeAction(set), NPT_SUCCESS);
    ASSERT_TRUE(waitFor(loop, [&] { return listener.answer("SetAVTransportURI").has_value(); }, 10));
    EXPECT_EQ(listener.answer("SetAVTransportURI")->first, NPT_SUCCESS);
    // Searches all events since the subscription, so it doesn't matter whether the new URI is
    // announced before or after the action's answer.
    auto sawUri = [&] {
        for (const auto& e : listener.lastChanges(avt))
            if (e.name == "AVTransportURI" && e.value == uri) return true;
        return false;
    };
    EXPECT_TRUE(waitFor(loop, sawUri, 10)) << slurp(dir_.path() + "/gmediarender.log");
    NPT_String stored;
    // Besides notifying the listener, the control point must leave the event's value in its own
    // copy of the service.
    EXPECT_EQ(avt->GetStateVariableValue("LastChange", stored), NPT_SUCCESS);
    EXPECT_FALSE(stored.IsEmpty());

    // A fault from a real stack: an instance the renderer does not have.
    PLT_ActionReference bad;
    ASSERT_EQ(cp->CreateAction(device, "urn:schemas-upnp-org:service:AVTransport:1", "Stop", bad), NPT_SUCCESS);
    bad->SetArgumentValue("InstanceID", "7");
    ASSERT_EQ(cp->InvokeAction(bad), NPT_SUCCESS);
    ASSERT_TRUE(waitFor(loop, [&] { return listener.answer("Stop").has_value(); }, 10));
    // A refused action shows up in the answer, not in InvokeAction: the result is NPT_FAILURE and
    // the action carries a nonzero error code.
    if (listener.answer("Stop")->first != NPT_SUCCESS) {  // some versions ignore the instance
        EXPECT_EQ(listener.answer("Stop")->first, NPT_FAILURE);
        EXPECT_NE(listener.answer("Stop")->second->GetErrorCode(), 0u);
    }

    // The true argument cancels the subscription. This comes before Stop, while the control point
    // is still running and can reach the device.
    ASSERT_EQ(cp->Subscribe(avt, true), NPT_SUCCESS);
    upnp.Stop();
    cp->RemoveListener(&listener);
}

// sendEvents="yes" makes Counter an evented variable, and its default of 5 is the value the first
// event must carry. The test waits for exactly that number.
const char* kCounterScpd = R"(<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <actionList>
    <action><name>GetCounter</name><argumentList>
      <argument><name>Value</name><direction>out</direction><relatedStateVariable>Counter</relatedStateVariable></argument>
    </argumentList></action>
  </actionList>
  <serviceStateTable>
    <stateVariable sendEvents="yes"><name>Counter</name><dataType>ui4</dataType><defaultValue>5</defaultValue></stateVariable>
  </serviceStateTable>
</scpd>)";

class CounterDevice : public PLT_DeviceHost {
public:
    CounterDevice()
        : PLT_DeviceHost("/DeviceDescription.xml", "", "urn:lumivo-test:device:Counter:1", "Counter Device") {}
    // The description is loaded before the service is added. Its result is what the method
    // returns, so a description that fails to load is reported to the caller.
    NPT_Result SetupServices() override {
        auto* s = new PLT_Service(this, "urn:lumivo-test:service:Counter:1", "urn:lumivo-test:serviceId:Counter",
                                  "Counter");
        NPT_Result r = s->SetSCPDXML(kCounterScpd, std::strlen(kCounterScpd));
        AddService(s);
        return r;
    }
};

TEST_F(SoapPeer, GupnpEventDumperReceivesOurEvents) {
    PLT_UPnP upnp;
    // The reference owns the device. The raw pointer is kept for the later service lookup and is
    // valid only as long as that reference lives.
    auto* counter = new CounterDevice();
    PLT_DeviceHostReference device(counter);
    upnp.AddDevice(device);
    ASSERT_EQ(upnp.Start(), NPT_SUCCESS);
    std::string log = dir_.path() + "/dumper.log";
    Peer dumper({"gupnp-event-dumper"}, log);
    ASSERT_TRUE(dumper.started());
    lv::RunLoop loop;
    // Reads the whole log again on each call and looks for a line that mentions Counter and ends
    // in the value. The bar belongs to the value: "|5" matches a line ending in "|5" but not one
    // ending in "|15". The size check comes first because the unsigned subtraction would wrap on a
    // shorter line and compare would throw.
    auto printed = [&](const std::string& value) {
        std::istringstream lines(slurp(log));
        for (std::string line; std::getline(lines, line);)
            if (line.find("Counter") != std::string::npos && line.size() >= value.size() &&
                line.compare(line.size() - value.size(), value.size(), value) == 0)
                return true;
        return false;
    };
    // Seeing 5 proves that the dumper has subscribed. If the counter changed earlier, the first
    // event could already carry 6 and 5 would never be printed.
    ASSERT_TRUE(waitFor(loop, [&] { return printed("|5"); }, 20)) << slurp(log);
    PLT_Service* service = nullptr;
    ASSERT_EQ(counter->FindServiceByName("Counter", service), NPT_SUCCESS);
    service->SetStateVariable("Counter", "6");
    EXPECT_TRUE(waitFor(loop, [&] { return printed("|6"); }, 10)) << slurp(log);
    upnp.Stop();
}

} // namespace
