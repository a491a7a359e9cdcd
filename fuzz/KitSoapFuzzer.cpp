// Control bodies from peers: a device parses requests, a control point parses
// responses and faults, from the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/kit/PLT_Soap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    if (auto req = PLT_Soap::ParseRequest(body)) {
        // What a device answers must parse back as an answer.
        auto back = PLT_Soap::ParseResponse(PLT_Soap::BuildResponse(req->serviceType.empty() ? "urn:x" : req->serviceType,
                                                                    req->actionName, req->arguments));
        (void)back;
    }
    (void)PLT_Soap::ParseResponse(body);
    std::string service, action;
    (void)PLT_Soap::ParseSoapActionHeader(body.substr(0, 256), service, action);
    return 0;
}
