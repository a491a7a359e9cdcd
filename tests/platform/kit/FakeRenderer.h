#pragma once
// A renderer's control endpoint for LAN tests: records every SOAP request it
// receives and answers each action with the out-arguments set for it, or with
// a UPnP fault when none are.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/kit/NPT_Http.h"
#include "platform/kit/PLT_DeviceData.h"
#include "platform/kit/PLT_Service.h"
#include "platform/kit/PLT_Soap.h"
#include "tests/platform/kit/FakeScpd.h"

namespace kittest {

class FakeRenderer {
public:
    NPT_Result Handle(NPT_HttpRequest& request, NPT_HttpResponse& response) {
        auto soap = PLT_Soap::ParseRequest(request.GetEntity()->GetBody().view());
        if (!soap) return NPT_ERROR_INVALID_SYNTAX;
        std::string body;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sent_.push_back(*soap);
            auto it = answers_.find(soap->actionName);
            if (it == answers_.end()) {
                response.SetStatus(500);
                body = PLT_Soap::BuildFault(701, "Transition not available");
            } else {
                response.SetStatus(200);
                body = PLT_Soap::BuildResponse(soap->serviceType, soap->actionName, it->second);
            }
        }
        response.GetEntity()->SetInputStream(NPT_String(body));
        response.GetEntity()->SetContentType(PLT_Soap::kContentType);
        return NPT_SUCCESS;
    }
    void Answer(const std::string& action, PLT_Arguments out) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_[action] = std::move(out);
    }
    // The action is answered with a fault again.
    void Refuse(const std::string& action) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.erase(action);
    }
    // What was received so far; Take() also forgets it.
    std::vector<PLT_SoapRequest> sent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    std::vector<PLT_SoapRequest> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(sent_, {});
    }

private:
    std::mutex mutex_;
    std::map<std::string, PLT_Arguments> answers_;
    std::vector<PLT_SoapRequest> sent_;
};

// Gives `device` an AVTransport with `commands` plus the four queries, and a
// RenderingControl with GetVolume/SetVolume, all controlled under "/ctl".
// NPT_SUCCESS when both descriptions were taken.
inline NPT_Result AddFakeRendererServices(PLT_DeviceDataReference& device, std::vector<FakeAction> commands) {
    commands.push_back({"GetPositionInfo", {"InstanceID"},
                        {"Track", "TrackDuration", "TrackMetaData", "TrackURI", "RelTime", "AbsTime", "RelCount",
                         "AbsCount"}});
    commands.push_back({"GetTransportInfo", {"InstanceID"},
                        {"CurrentTransportState", "CurrentTransportStatus", "CurrentSpeed"}});
    commands.push_back({"GetMediaInfo", {"InstanceID"},
                        {"NrTracks", "MediaDuration", "CurrentURI", "CurrentURIMetaData", "NextURI", "NextURIMetaData",
                         "PlayMedium", "RecordMedium", "WriteStatus"}});
    commands.push_back({"GetCurrentTransportActions", {"InstanceID"}, {"Actions"}});
    auto* avt = new PLT_Service(device.AsPointer(), "urn:schemas-upnp-org:service:AVTransport:1",
                                "urn:upnp-org:serviceId:AVTransport");
    avt->SetControlURL("/ctl/avt");
    NPT_Result r = avt->SetSCPDXML(FakeScpd(commands));
    device->AddService(avt);
    if (NPT_FAILED(r)) return r;
    auto* rcs = new PLT_Service(device.AsPointer(), "urn:schemas-upnp-org:service:RenderingControl:1",
                                "urn:upnp-org:serviceId:RenderingControl");
    rcs->SetControlURL("/ctl/rcs");
    r = rcs->SetSCPDXML(FakeScpd({{"GetVolume", {"InstanceID", "Channel"}, {"CurrentVolume"}},
                                  {"SetVolume", {"InstanceID", "Channel", "DesiredVolume"}, {}}}));
    device->AddService(rcs);
    return r;
}

// A renderer on this host's HTTP server at `port` with the transport
// commands the control point sends (and the queries above).
inline NPT_Result MakeFakeTransportRenderer(PLT_DeviceDataReference& device, NPT_UInt16 port, const char* uuid,
                                            const char* name) {
    NPT_HttpUrl base("127.0.0.1", port, "/");
    device = PLT_DeviceDataReference(new PLT_DeviceData(base, uuid, NPT_TimeStamp::FromSeconds(1800),
                                                        "urn:schemas-upnp-org:device:MediaRenderer:1", name));
    device->SetURLBase(base);
    return AddFakeRendererServices(device, {
                                               {"SetAVTransportURI", {"InstanceID", "CurrentURI", "CurrentURIMetaData"}, {}},
                                               {"Play", {"InstanceID", "Speed"}, {}},
                                               {"Pause", {"InstanceID"}, {}},
                                               {"Stop", {"InstanceID"}, {}},
                                               {"Seek", {"InstanceID", "Unit", "Target"}, {}},
                                           });
}

} // namespace kittest
