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
#include "platform/kit/PLT_Soap.h"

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

} // namespace kittest
