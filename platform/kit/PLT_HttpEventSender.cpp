#include "platform/kit/PLT_HttpEventSender.h"

#include "platform/foundation/Log.h"
#include "platform/kit/NPT_HttpClient.h"
#include "platform/kit/PLT_EventPropertySet.h"

namespace {
constexpr NPT_Timeout kConnectTimeout = 3000;
constexpr NPT_Timeout kTotalTimeout = 10000;
constexpr NPT_LargeSize kMaxAnswerBody = 64 * 1024;

bool Deliver(const std::string& url, const PLT_EventNotify& n) {
    NPT_HttpUrl target(url.c_str());
    if (!target.IsValid()) return false;
    NPT_HttpRequest request(target, "NOTIFY");
    request.GetHeaders().SetHeader("NT", "upnp:event");
    request.GetHeaders().SetHeader("NTS", "upnp:propchange");
    request.GetHeaders().SetHeader("SID", n.sid.c_str());
    request.GetHeaders().SetHeader("SEQ", std::to_string(n.seq).c_str());
    request.GetEntity()->SetInputStream(NPT_String(n.body));
    request.GetEntity()->SetContentType(PLT_EventPropertySet::kContentType);
    NPT_HttpClient client;
    client.SetTimeouts(kConnectTimeout, kTotalTimeout);
    client.SetMaxBodySize(kMaxAnswerBody);
    NPT_HttpResponse response;
    NPT_Result r = client.SendRequest(request, response);
    if (NPT_FAILED(r)) {
        lv::Log::debug("GENA", "NOTIFY %s to %s: %s", n.sid.c_str(), url.c_str(), NPT_ResultText(r));
        return false;
    }
    if (response.GetStatusCode() / 100 != 2) {
        lv::Log::debug("GENA", "NOTIFY %s to %s: status %u", n.sid.c_str(), url.c_str(), response.GetStatusCode());
        return false;
    }
    return true;
}
} // namespace

PLT_HttpEventSender::PLT_HttpEventSender(unsigned threads)
    : stopping_(std::make_shared<std::atomic<bool>>(false)),
      queue_(std::make_unique<lv::DispatchQueue>("kit.gena.notify", lv::DispatchQueue::Kind::Concurrent, threads)) {}

PLT_HttpEventSender::~PLT_HttpEventSender() {
    stopping_->store(true);
    queue_.reset();
}

void PLT_HttpEventSender::SendNotify(PLT_EventNotify notify, std::function<void(bool)> done) {
    queue_->async([stopping = stopping_, n = std::move(notify), done = std::move(done)] {
        bool delivered = false;
        for (const std::string& url : n.callbackUrls) {
            if (stopping->load()) break;
            if ((delivered = Deliver(url, n))) break;
        }
        done(delivered);
    });
}
