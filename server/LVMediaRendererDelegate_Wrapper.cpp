/*
 * Turns the control actions a UPnP controller sends into calls on the renderer's delegate. A
 * handler checks its arguments, wraps the delegate call in a step and hands it to Queue or Post,
 * which append it to that controller's chain; Flush then moves the ready head of the chain to the
 * run loop. A push takes a number from NewPush first, then queues its open step and its URI step,
 * and the open step may have to wait for RunProbe to learn the media kind. Post, Flush, NewPush
 * and RunProbe take the chains' mutex themselves, so they must be called without it, while
 * StartProbes must be called with it held.
 */
#include "server/LVMediaRendererDelegate_Wrapper.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Log.h"
#include "platform/foundation/Utf8.h"
#include "platform/kit/NPT_Url.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_MediaObjectList.h"
#include "server/LVMediaRenderer.h"

namespace {

// Walks the text one character at a time; a length of 0 from utf8Length marks a malformed sequence
// and also has to end the walk, since i would not advance. Empty text counts as valid.
bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = lv::utf8Length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// An argument as text; absent when it is missing or not valid UTF-8.
std::optional<std::string> TextArgument(PLT_ActionReference& action, const char* name) {
    NPT_String value;
    if (NPT_FAILED(action->GetArgumentValue(name, value))) return std::nullopt;
    std::string text = value.std();
    // Bad bytes are treated like a missing argument, so callers have one case to handle. An
    // argument that is present but empty still comes back as an empty string, a difference
    // OnSetAVTransportURI relies on for its metadata.
    if (!IsValidUtf8(text)) return std::nullopt;
    return text;
}

// RendererMediaItem of the first object of a push.
lv::Dictionary MediaItem(const PLT_MediaObject& object, const std::optional<std::string>& uri) {
    // The url is the one the controller pushed, not one of the object's own resources, and it is
    // left out when the push had none. Optional fields are set only when they hold something, so
    // the delegate can test for the key alone.
    lv::Dictionary item;
    item.set("title", IsValidUtf8(object.m_Title) ? object.m_Title : std::string("Untitled"));
    if (uri) item.set("url", *uri);
    if (!object.m_AlbumArts.empty() && !object.m_AlbumArts.front().uri.empty())
        item.set("thumb_url", object.m_AlbumArts.front().uri);
    if (!object.m_Creator.empty()) item.set("author", object.m_Creator);
    if (!object.m_Date.empty()) item.set("date", object.m_Date);
    return item;
}

// compare limits the count to the text's length, so a text shorter than the prefix simply does not
// match.
bool HasPrefix(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

std::string Lower(const std::string& text) { return NPT_String(text.c_str()).ToLowercase().std(); }

std::string Trimmed(const std::string& text) {
    NPT_String value(text.c_str());
    return value.Trim().std();
}

// The path of a URL without its query and fragment.
std::string PathOf(const std::string& url) {
    std::size_t scheme = url.find("://");
    std::size_t start = scheme == std::string::npos ? 0 : url.find('/', scheme + 3);
    if (start == std::string::npos) return {};
    std::size_t end = url.find_first_of("?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Trailing slashes go first, so "/a/b/" gives "b" rather than nothing. A URL with no path, or only
// "/", gives an empty string.
std::string LastComponent(const std::string& url) {
    std::string path = PathOf(url);
    while (!path.empty() && path.back() == '/') path.pop_back();
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// UPnP's boolean: "1", "0", "true", "false", "yes", "no" in any case.
std::optional<bool> ParseBoolean(const std::string& text) {
    // Any other text made of digits counts by its value, so "2" is true and "00" is false. At most
    // nine digits are accepted, which keeps stoul from throwing on a number too large. Signs,
    // words and empty text give no value, and the caller then changes nothing.
    std::string v = Lower(Trimmed(text));
    if (v == "1" || v == "true" || v == "yes") return true;
    if (v == "0" || v == "false" || v == "no") return false;
    // Any other whole number, as controllers that send one mean it.
    if (!v.empty() && v.size() < 10 && std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::stoul(v) != 0;
    return std::nullopt;
}

// How long a probe of a pushed URL may take in all (its HEAD and its GET),
// and its connection, in milliseconds; how many probes of one controller run
// at once.
constexpr NPT_Timeout kProbeConnect = 5000;
// Both requests share this one budget; the second gets only what the first left over.
constexpr NPT_Timeout kProbeTotal = 10000;
constexpr unsigned kProbesPerController = 2;

// The Content-Type of `url` from a HEAD, else from a GET of its first byte;
// empty when neither answers with one before the probe's deadline.
std::string ProbeContentType(NPT_HttpClient& client, const std::string& url) {
    using Clock = std::chrono::steady_clock;
    // A steady clock keeps the deadline right when the system time is changed during a probe.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kProbeTotal);
    NPT_HttpUrl target(url.c_str());
    for (const char* method : {"HEAD", "GET"}) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        // The limits are worked out anew for each request. If the HEAD took 4000 ms, the GET has
        // 6000 ms in all and 5000 ms to connect; if it took 8000 ms, both limits are 2000 ms.
        client.SetTimeouts(static_cast<NPT_Timeout>(std::min<long long>(left, kProbeConnect)),
                           static_cast<NPT_Timeout>(left));
        NPT_HttpRequest request(target, method);
        if (std::strcmp(method, "GET") == 0) request.GetHeaders().SetHeader("Range", "bytes=0-0");
        NPT_HttpResponse response;
        NPT_Result r = client.SendRequest(request, response);
        // A cancelled request ends the probe here; going on would send the GET for a push that
        // nobody wants any more.
        if (r == NPT_ERROR_CANCELLED) return {};
        // Some servers refuse HEAD yet answer GET, so a failure or an error status only moves on
        // to the next method. A good answer that names no type does the same.
        if (NPT_FAILED(r) || response.GetStatusCode() >= 400) continue;
        std::string type;
        if (const NPT_HttpHeader* h = response.GetHeaders().GetHeader("Content-Type")) type = h->GetValue().std();
        if (type.empty()) type = response.GetEntity()->GetContentType().std();
        if (!type.empty()) return type;
    }
    return {};
}

} // namespace

LVMediaRendererDelegate_Wrapper::LVMediaRendererDelegate_Wrapper(PLT_DeviceData& device, lv::RunLoop& loop)
    : device_(device), loop_(loop), target_(std::make_shared<Target>()) {}

LVMediaRendererDelegate_Wrapper::~LVMediaRendererDelegate_Wrapper() {
    // Done before the chains' lock is taken, so steps already on the loop find no renderer and
    // return.
    forgetRenderer();
    // Probes still running end now, those waiting never start; the probe
    // queue then ends at once.
    std::lock_guard<std::mutex> lock(chains_->mutex);
    // Set under the same lock that StartProbes and RunProbe read it under: no probe can start
    // after this, and one that has not registered its client yet sees the flag and skips its
    // requests. The lock is released when this body ends, before the members are destroyed,
    // because running probes still need it to finish.
    chains_->closing = true;
    for (auto& [address, controller] : chains_->controllers) {
        controller.waiting.clear();
        for (const auto& probe : controller.running) {
            probe->cancelled = true;
            // The client is null while a probe has not begun its requests or is already done with
            // them; the cancelled flag covers those cases.
            if (probe->client) probe->client->Abort();
        }
    }
}

LVMediaRendererDelegate_Wrapper::Kind LVMediaRendererDelegate_Wrapper::KindOfExtension(const std::string& url) {
    std::string name = Lower(LastComponent(url));
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return Kind::None;
    std::string ext = name.substr(dot + 1);
    static const char* const photos[] = {"jpg", "jpeg", "png", "gif", "bmp", "webp", "heic", "heif", "tif", "tiff"};
    static const char* const videos[] = {"mp4", "m4v", "mov", "mkv", "webm", "avi", "mpg", "mpeg", "ts",
                                         "m2ts", "3gp", "wmv", "flv", "ogv", "m3u8"};
    static const char* const songs[] = {"mp3", "m4a", "aac", "wav", "flac", "ogg", "oga", "opus", "wma", "aiff", "aif"};
    // ext is a std::string, so find compares the characters of the list entries and not their
    // pointers. The entries must be lower case, as the name was lowered above.
    auto in = [&](const auto& list) { return std::find(std::begin(list), std::end(list), ext) != std::end(list); };
    if (in(photos)) return Kind::Photo;
    if (in(videos)) return Kind::Video;
    if (in(songs)) return Kind::Music;
    return Kind::None;
}

LVMediaRendererDelegate_Wrapper::Kind LVMediaRendererDelegate_Wrapper::KindOfContentType(const std::string& contentType) {
    // Parameters are cut off before comparing: "Video/MP4; codecs=x" becomes "video/mp4". Without
    // a semicolon, find gives npos and the whole text is kept.
    std::string type = Lower(Trimmed(contentType.substr(0, contentType.find(';'))));
    if (HasPrefix(type, "image/")) return Kind::Photo;
    // The two application types are those of HLS playlists, which carry no "video/" prefix.
    if (HasPrefix(type, "video/") || type == "application/vnd.apple.mpegurl" || type == "application/x-mpegurl")
        return Kind::Video;
    if (HasPrefix(type, "audio/")) return Kind::Music;
    return Kind::None;
}

std::string LVMediaRendererDelegate_Wrapper::TitleOfURL(const std::string& url) {
    // The path is split before it is decoded, so an encoded slash (%2F) stays part of the title.
    // Decoding can yield any bytes, hence the check afterwards.
    std::string title = NPT_Uri::PercentDecode(LastComponent(url).c_str()).std();
    return IsValidUtf8(title) ? title : std::string("Untitled");
}

bool LVMediaRendererDelegate_Wrapper::IsNetworkMediaURL(const std::string& url) {
    std::string scheme = Lower(url.substr(0, url.find(':')));
    return (scheme == "http" || scheme == "https") && url.size() > scheme.size() + 3 &&
           url.compare(scheme.size(), 3, "://") == 0;
}

void LVMediaRendererDelegate_Wrapper::setDelegate(std::weak_ptr<LVMediaRendererDelegate> delegate,
                                                  LVMediaRenderer* renderer) {
    // Both fields change under one lock, so a step on the loop sees either the old pair or the new
    // one.
    std::lock_guard<std::mutex> lock(target_->mutex);
    target_->delegate = std::move(delegate);
    target_->renderer = renderer;
}

void LVMediaRendererDelegate_Wrapper::forgetRenderer() {
    std::lock_guard<std::mutex> lock(target_->mutex);
    target_->delegate.reset();
    target_->renderer = nullptr;
}

void LVMediaRendererDelegate_Wrapper::Queue(PLT_ActionReference& action, const char* handler, Step step) {
    lv::Log::info("", "[LVMediaRenderer] %s", handler);
    // The requester's address is the key of the chain, so actions from the same address share one
    // order.
    Post(action->GetRequester().std(), std::move(step));
}

void LVMediaRendererDelegate_Wrapper::Post(const std::string& controller, Step step, std::shared_ptr<Push> push) {
    auto slot = std::make_shared<Slot>();
    // Even a step that is ready goes through the chain instead of straight to the loop; otherwise
    // a Pause could overtake the push before it that is still being probed.
    slot->ready = true;
    slot->step = std::move(step);
    slot->push = std::move(push);
    {
        std::lock_guard<std::mutex> lock(chains_->mutex);
        chains_->controllers[controller].slots.push_back(std::move(slot));
    }
    // The block above has released the mutex by now; Flush locks it again, and std::mutex cannot
    // be locked twice by one thread.
    Flush(*chains_, controller, loop_, target_);
}

// Runs on connection threads and on probe threads. The lock is held across the posts to the loop,
// so two threads flushing the same chain cannot swap the order of its steps.
void LVMediaRendererDelegate_Wrapper::Flush(Chains& chains, const std::string& controller, lv::RunLoop& loop,
                                            const std::shared_ptr<Target>& target) {
    std::lock_guard<std::mutex> lock(chains.mutex);
    auto at = chains.controllers.find(controller);
    if (at == chains.controllers.end()) return;
    Controller& c = at->second;
    // Stops at the first slot that is not ready, even if later ones are; RunProbe calls Flush
    // again once that slot is settled.
    while (!c.slots.empty() && c.slots.front()->ready) {
        std::shared_ptr<Slot> slot = std::move(c.slots.front());
        c.slots.pop_front();
        if (slot->push) {
            // Replaced by a newer push of its controller, or overtaken by a
            // newer push that already went: this one plays no more.
            if (slot->push->dropped || slot->push->number < chains.delivered) continue;
            // Numbers run across all controllers. If push 1 of one controller is still being
            // probed while push 2 of another goes out, delivered becomes 2 and push 1 is skipped
            // later, as 1 < 2. The test is "less than", so the second step of the same push, with
            // an equal number, still passes. Steps without a push are not affected.
            chains.delivered = slot->push->number;
        }
        // The slot of a cancelled probe becomes ready without a step, and calling an empty
        // std::function would throw.
        if (!slot->step) continue;
        loop.post([target, step = std::move(slot->step)] {
            std::shared_ptr<LVMediaRendererDelegate> delegate;
            {
                // The lock covers only the lookup and is released before the step runs, so a
                // delegate that calls back into setDelegate does not deadlock. The shared_ptr
                // keeps the delegate alive for the length of the call.
                std::lock_guard<std::mutex> lock(target->mutex);
                if (!target->renderer) return;
                delegate = target->delegate.lock();
            }
            if (delegate) step(*delegate);
        });
    }
    // Idle controllers are removed so that the map does not grow with every address seen. Running
    // probes must keep the entry, because RunProbe looks itself up in it when it ends.
    if (c.slots.empty() && c.waiting.empty() && c.running.empty()) chains.controllers.erase(at);
}

namespace {

// Kind::None makes no call: a push whose metadata names some other class reaches the delegate
// through OnSetAVTransportURI only.
void OpenStep(LVMediaRendererDelegate& d, LVMediaRendererDelegate_Wrapper::Kind kind, const lv::Dictionary& item) {
    using Kind = LVMediaRendererDelegate_Wrapper::Kind;
    switch (kind) {
    case Kind::Photo: d.OnOpenPhoto(item); break;
    case Kind::Video: d.OnOpenVideo(item); break;
    case Kind::Music: d.OnOpenMusic(item); break;
    case Kind::None: break;
    }
}

} // namespace

void LVMediaRendererDelegate_Wrapper::QueueOpenByURL(const std::string& controller, const std::string& uri,
                                                     const std::shared_ptr<Push>& push) {
    lv::Dictionary item;
    item.set("title", TitleOfURL(uri));
    item.set("url", uri);
    Kind kind = KindOfExtension(uri);
    if (kind != Kind::None) {
        // The kind is known, so the step is ready at once and no network request is made.
        Post(controller, [kind, item](LVMediaRendererDelegate& d) { OpenStep(d, kind, item); }, push);
        return;
    }
    auto probe = std::make_shared<Probe>();
    // This slot starts as not ready and takes the push's place in the chain now, so the
    // OnSetAVTransportURI step posted next lines up behind it.
    probe->slot = std::make_shared<Slot>();
    probe->slot->push = push;
    probe->uri = uri;
    probe->item = std::move(item);
    std::lock_guard<std::mutex> lock(chains_->mutex);
    Controller& c = chains_->controllers[controller];
    c.slots.push_back(probe->slot);
    c.waiting.push_back(probe);
    StartProbes(controller);
}

void LVMediaRendererDelegate_Wrapper::StartProbes(const std::string& controller) {
    if (chains_->closing) return;
    Controller& c = chains_->controllers[controller];
    // A probe counts as running from the moment it is handed to the queue, not when its thread
    // starts, so the share holds even if the queue is busy. With two running, a third stays in
    // waiting until RunProbe removes one and calls this again.
    while (c.running.size() < kProbesPerController && !c.waiting.empty()) {
        std::shared_ptr<Probe> probe = std::move(c.waiting.front());
        c.waiting.pop_front();
        c.running.push_back(probe);
        // The job holds a plain `this`. probes_ is the last member declared and so the first
        // destroyed, while the chains and the target that the jobs use still exist.
        probes_.async([this, controller, probe] { RunProbe(controller, probe); });
    }
}

// Must be called before the new push queues its own steps: it marks every push found in the chain
// as dropped, and would drop the new one too.
std::shared_ptr<LVMediaRendererDelegate_Wrapper::Push> LVMediaRendererDelegate_Wrapper::NewPush(
    const std::string& controller) {
    auto push = std::make_shared<Push>();
    std::lock_guard<std::mutex> lock(chains_->mutex);
    push->number = ++chains_->pushes;
    auto at = chains_->controllers.find(controller);
    if (at == chains_->controllers.end()) return push;
    Controller& c = at->second;
    for (const auto& slot : c.slots)
        if (slot->push) slot->push->dropped = true;
    // Waiting probes will never run, so their slots are made ready here, without a step, or they
    // would block the chain for good. Slots of running probes are left alone; RunProbe makes them
    // ready once the abort takes effect.
    for (const auto& probe : c.waiting) probe->slot->ready = true;
    c.waiting.clear();
    for (const auto& probe : c.running) {
        probe->cancelled = true;
        if (probe->client) probe->client->Abort();
    }
    return push;
}

void LVMediaRendererDelegate_Wrapper::RunProbe(const std::string& controller, const std::shared_ptr<Probe>& probe) {
    NPT_HttpClient client;
    // A server may ignore the Range header and send the whole file, so the body is capped.
    client.SetMaxBodySize(64 * 1024);
    bool run = false;
    {
        std::lock_guard<std::mutex> lock(chains_->mutex);
        run = !chains_->closing && !probe->cancelled;
        // From here until it is cleared below, NewPush and the destructor may abort the client
        // from other threads. Both do so under this lock, so the pointer never outlives the local
        // client.
        if (run) probe->client = &client;
    }
    // Runs without the lock; holding it would stall the actions of all controllers for as long as
    // the server takes.
    std::string type = run ? ProbeContentType(client, probe->uri) : std::string();
    Kind kind = KindOfContentType(type);
    // What tells nothing is played as a video: the player plays sound alone as well.
    if (kind == Kind::None) kind = Kind::Video;
    {
        std::lock_guard<std::mutex> lock(chains_->mutex);
        probe->client = nullptr;
        if (run && !probe->cancelled)
            lv::Log::info("", "[LVMediaRenderer] %s is %s", probe->uri.c_str(),
                          type.empty() ? "of no known type" : type.c_str());
        // cancelled is read again because a newer push may have arrived during the requests; the
        // slot then stays without a step.
        if (!probe->cancelled)
            probe->slot->step = [kind, item = probe->item](LVMediaRendererDelegate& d) { OpenStep(d, kind, item); };
        // Set on every way out, cancelled or not, since an unready slot would hold back the
        // controller's later steps for ever.
        probe->slot->ready = true;
        auto& running = chains_->controllers[controller].running;
        running.erase(std::remove(running.begin(), running.end(), probe), running.end());
        StartProbes(controller);
    }
    Flush(*chains_, controller, loop_, target_);
}

// The controller is told that the action is not implemented, yet the delegate still gets the call.
// OnNext, OnPrevious, OnSetPlayMode and the two volume dB handlers do the same.
NPT_Result LVMediaRendererDelegate_Wrapper::OnGetCurrentConnectionInfo(PLT_ActionReference& action) {
    Queue(action, "OnGetCurrentConnectionInfo", [](LVMediaRendererDelegate& d) { d.OnGetCurrentConnectionInfo(); });
    return NPT_ERROR_NOT_IMPLEMENTED;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnNext(PLT_ActionReference& action) {
    Queue(action, "OnNext", [](LVMediaRendererDelegate& d) { d.OnNext(); });
    return NPT_ERROR_NOT_IMPLEMENTED;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnPause(PLT_ActionReference& action) {
    Queue(action, "OnPause", [](LVMediaRendererDelegate& d) { d.OnPause(); });
    return NPT_SUCCESS;
}

// Success means that the step was queued, not that playback has begun; the delegate's outcome is
// not reported back to the controller.
NPT_Result LVMediaRendererDelegate_Wrapper::OnPlay(PLT_ActionReference& action) {
    Queue(action, "OnPlay", [](LVMediaRendererDelegate& d) { d.OnPlay(); });
    return NPT_SUCCESS;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnPrevious(PLT_ActionReference& action) {
    Queue(action, "OnPrevious", [](LVMediaRendererDelegate& d) { d.OnPrevious(); });
    return NPT_ERROR_NOT_IMPLEMENTED;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnSeek(PLT_ActionReference& action) {
    lv::Log::info("", "[LVMediaRenderer] OnSeek");
    // Time positions only; a target that is no time stamp is refused, as
    // AVTransport says, so that the controller does not think it landed.
    NPT_String unit, target;
    action->GetArgumentValue("Unit", unit);
    std::string u = Trimmed(unit.std());
    // The comparison is exact and case-sensitive after trimming, and both units are handled alike,
    // as a position in the current media.
    if (u != "REL_TIME" && u != "ABS_TIME") {
        action->SetError(710, "Seek mode not supported");
        return NPT_FAILURE;
    }
    uint32_t seconds = 0;
    bool parsed = NPT_SUCCEEDED(action->GetArgumentValue("Target", target)) &&
                  NPT_SUCCEEDED(PLT_Didl::ParseTimeStamp(Trimmed(target.std()), seconds));
    if (!parsed) {
        action->SetError(711, "Illegal seek target");
        return NPT_FAILURE;
    }
    // Widened before multiplying: in 32 bits the product would overflow above 4294967 seconds. A
    // target of 90 seconds becomes 90000.
    std::int64_t milliseconds = static_cast<std::int64_t>(seconds) * 1000;
    Post(action->GetRequester().std(), [milliseconds](LVMediaRendererDelegate& d) { d.OnSeek(milliseconds); });
    return NPT_SUCCESS;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnStop(PLT_ActionReference& action) {
    Queue(action, "OnStop", [](LVMediaRendererDelegate& d) { d.OnStop(); });
    return NPT_SUCCESS;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnSetAVTransportURI(PLT_ActionReference& action) {
    lv::Log::info("", "[LVMediaRenderer] OnSetAVTransportURI");
    std::optional<std::string> uri = TextArgument(action, "CurrentURI");
    std::optional<std::string> metadata = TextArgument(action, "CurrentURIMetaData");
    lv::Log::info("", "CurrentURI = %s.\n", uri ? uri->c_str() : "(null)");
    lv::Log::info("", "CurrentURIMetaData = %s.\n", metadata ? metadata->c_str() : "(null)");

    // AVTransport allows a push without metadata, and many controllers send
    // one: empty metadata counts as a document without objects. Metadata that
    // is there and is no DIDL-Lite is refused without changing anything.
    PLT_MediaObjectList objects;
    // Metadata that is missing or not valid UTF-8 is refused, while empty metadata goes on. All
    // refusals come before the first state variable is set, so a refused push leaves both the
    // state and the older pushes as they were.
    if (!metadata) return NPT_ERROR_INVALID_PARAMETERS;
    if (!metadata->empty() && NPT_FAILED(PLT_Didl::FromDidl(*metadata, objects))) return NPT_ERROR_INVALID_PARAMETERS;
    // A controller may have us fetch from the network only: no file of this
    // machine, no device, no other scheme.
    if (uri && !IsNetworkMediaURL(*uri)) {
        action->SetError(716, "Resource not found");
        return NPT_FAILURE;
    }

    LVMediaRenderer::SetAVTransportVariable(device_, "NumberOfTracks", "1");
    LVMediaRenderer::SetAVTransportVariable(device_, "CurrentTrack", "1");
    if (uri) {
        LVMediaRenderer::SetAVTransportVariable(device_, "AVTransportURI", uri->c_str());
        LVMediaRenderer::SetAVTransportVariable(device_, "CurrentTrackURI", uri->c_str());
    }
    LVMediaRenderer::SetAVTransportVariable(device_, "AVTransportURIMetaData", metadata->c_str());
    LVMediaRenderer::SetAVTransportVariable(device_, "CurrentTrackMetaData", metadata->c_str());
    // The item's duration as its metadata states it, until the player knows better.
    std::string duration = "0:00:00";
    if (const PLT_MediaObject* first = objects.GetItem(0))
        for (const PLT_MediaItemResource& res : first->m_Resources)
            if (res.HasDuration()) {
                // H:MM:SS, as the player writes it once the media tells its length.
                char text[32];
                // 3725 seconds give "1:02:05": 3725 / 3600 is 1, 62 % 60 is 2 and 3725 % 60 is 5.
                // The first resource that states a duration is used.
                std::snprintf(text, sizeof text, "%u:%02u:%02u", unsigned(res.m_Duration / 3600),
                              unsigned(res.m_Duration / 60 % 60), unsigned(res.m_Duration % 60));
                duration = text;
                break;
            }
    LVMediaRenderer::SetAVTransportVariable(device_, "CurrentMediaDuration", duration.c_str());
    LVMediaRenderer::SetAVTransportVariable(device_, "CurrentTrackDuration", duration.c_str());

    const std::string controller = action->GetRequester().std();
    // Taken only once the push is accepted, because this drops the controller's older pushes.
    std::shared_ptr<Push> push = NewPush(controller);
    if (const PLT_MediaObject* first = objects.GetItem(0)) {
        lv::Dictionary item = MediaItem(*first, uri);
        // A cover is fetched only from the network, like the media.
        if (const lv::Value* thumb = item.find("thumb_url"); thumb && !IsNetworkMediaURL(thumb->asString()))
            item.remove("thumb_url");
        const std::string& cls = first->m_ObjectClass;
        Kind kind = Kind::None;
        // Matching by prefix takes in the subclasses: "object.item.videoItem.movie" is a video as
        // well. Metadata with an object decides the kind alone, and the URL is then not probed.
        if (HasPrefix(cls, "object.item.imageItem")) kind = Kind::Photo;
        else if (HasPrefix(cls, "object.item.videoItem")) kind = Kind::Video;
        else if (HasPrefix(cls, "object.item.audioItem")) kind = Kind::Music;
        Post(controller, [kind, item = std::move(item)](LVMediaRendererDelegate& d) { OpenStep(d, kind, item); }, push);
    } else if (uri) {
        QueueOpenByURL(controller, *uri, push);
    }
    // Queued after the open step and with the same push, so it arrives second and is skipped if
    // that push is dropped. The lambda holds its own copy of uri, since it runs after this handler
    // has returned.
    if (uri) Post(controller, [uri](LVMediaRendererDelegate& d) { d.OnSetAVTransportURI(*uri); }, push);
    return NPT_SUCCESS;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnSetPlayMode(PLT_ActionReference& action) {
    Queue(action, "OnSetPlayMode", [](LVMediaRendererDelegate& d) { d.OnSetPlayMode(); });
    return NPT_ERROR_NOT_IMPLEMENTED;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnSetVolume(PLT_ActionReference& action) {
    NPT_UInt32 value = 0;
    // Without a readable volume the action is still answered with success, but no step is queued.
    if (NPT_FAILED(action->GetArgumentValue("DesiredVolume", value))) {
        lv::Log::info("", "[LVMediaRenderer] OnSetVolume");
        return NPT_SUCCESS;
    }
    // The controller's whole percent becomes a fraction, so 50 gives 0.5.
    float volume = static_cast<float>(value) / 100.0f;
    Queue(action, "OnSetVolume", [volume](LVMediaRendererDelegate& d) { d.OnSetVolume(volume); });
    return NPT_SUCCESS;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnSetVolumeDB(PLT_ActionReference& action) {
    Queue(action, "OnSetVolumeDB", [](LVMediaRendererDelegate& d) { d.OnSetVolumeDB(); });
    return NPT_ERROR_NOT_IMPLEMENTED;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnGetVolumeDBRange(PLT_ActionReference& action) {
    Queue(action, "OnGetVolumeDBRange", [](LVMediaRendererDelegate& d) { d.OnGetVolumeDBRange(); });
    return NPT_ERROR_NOT_IMPLEMENTED;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnSetMute(PLT_ActionReference& action) {
    lv::Log::info("", "[LVMediaRenderer] OnSetMute");
    NPT_String value;
    std::optional<bool> mute;
    if (NPT_SUCCEEDED(action->GetArgumentValue("DesiredMute", value))) mute = ParseBoolean(value.std());
    // A value that cannot be read as a boolean is answered with success and changes neither the
    // state variable nor the delegate.
    if (!mute) return NPT_SUCCESS;
    // GetMute answers what was accepted, whichever way the boolean was written.
    PLT_Service* rcs = nullptr;
    // Written here, before the step has run, so a controller that asks right after its answer
    // already sees the new value. "yes" is stored as "1". If the service is not found, the step is
    // queued all the same.
    if (NPT_SUCCEEDED(device_.FindServiceByName("RenderingControl", rcs))) rcs->SetStateVariable("Mute", *mute ? "1" : "0");
    Post(action->GetRequester().std(), [m = *mute](LVMediaRendererDelegate& d) { d.OnSetMute(m); });
    return NPT_SUCCESS;
}
