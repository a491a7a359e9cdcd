#include "server/LVMediaRendererDelegate_Wrapper.h"

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Log.h"
#include "platform/foundation/Utf8.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_MediaObjectList.h"
#include "server/LVMediaRenderer.h"

namespace {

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
    if (!IsValidUtf8(text)) return std::nullopt;
    return text;
}

// RendererMediaItem of the first object of a push.
lv::Dictionary MediaItem(const PLT_MediaObject& object, const std::optional<std::string>& uri) {
    lv::Dictionary item;
    item.set("title", IsValidUtf8(object.m_Title) ? object.m_Title : std::string("Untitled"));
    if (uri) item.set("url", *uri);
    if (!object.m_AlbumArts.empty() && !object.m_AlbumArts.front().uri.empty())
        item.set("thumb_url", object.m_AlbumArts.front().uri);
    if (!object.m_Creator.empty()) item.set("author", object.m_Creator);
    if (!object.m_Date.empty()) item.set("date", object.m_Date);
    return item;
}

bool HasPrefix(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

} // namespace

LVMediaRendererDelegate_Wrapper::LVMediaRendererDelegate_Wrapper(PLT_DeviceData& device, lv::RunLoop& loop)
    : device_(device), loop_(loop), target_(std::make_shared<Target>()) {}

LVMediaRendererDelegate_Wrapper::~LVMediaRendererDelegate_Wrapper() { forgetRenderer(); }

void LVMediaRendererDelegate_Wrapper::setDelegate(std::weak_ptr<LVMediaRendererDelegate> delegate,
                                                  LVMediaRenderer* renderer) {
    std::lock_guard<std::mutex> lock(target_->mutex);
    target_->delegate = std::move(delegate);
    target_->renderer = renderer;
}

void LVMediaRendererDelegate_Wrapper::forgetRenderer() {
    std::lock_guard<std::mutex> lock(target_->mutex);
    target_->delegate.reset();
    target_->renderer = nullptr;
}

void LVMediaRendererDelegate_Wrapper::Queue(const char* handler, Step step) {
    lv::Log::info("", "[LVMediaRenderer] %s", handler);
    loop_.post([target = target_, step = std::move(step)] {
        std::shared_ptr<LVMediaRendererDelegate> delegate;
        {
            std::lock_guard<std::mutex> lock(target->mutex);
            if (!target->renderer) return;
            delegate = target->delegate.lock();
        }
        if (delegate) step(*delegate);
    });
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnGetCurrentConnectionInfo(PLT_ActionReference&) {
    Queue("OnGetCurrentConnectionInfo", [](LVMediaRendererDelegate& d) { d.OnGetCurrentConnectionInfo(); });
    return NPT_ERROR_NOT_IMPLEMENTED;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnNext(PLT_ActionReference&) {
    Queue("OnNext", [](LVMediaRendererDelegate& d) { d.OnNext(); });
    return NPT_ERROR_NOT_IMPLEMENTED;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnPause(PLT_ActionReference&) {
    Queue("OnPause", [](LVMediaRendererDelegate& d) { d.OnPause(); });
    return NPT_SUCCESS;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnPlay(PLT_ActionReference&) {
    Queue("OnPlay", [](LVMediaRendererDelegate& d) { d.OnPlay(); });
    return NPT_SUCCESS;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnPrevious(PLT_ActionReference&) {
    Queue("OnPrevious", [](LVMediaRendererDelegate& d) { d.OnPrevious(); });
    return NPT_ERROR_NOT_IMPLEMENTED;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnSeek(PLT_ActionReference& action) {
    // Only "Target" counts; "Unit" is not read. A target that is no time
    // stamp is answered as done and goes nowhere.
    NPT_String target;
    uint32_t seconds = 0;
    bool parsed = NPT_SUCCEEDED(action->GetArgumentValue("Target", target)) &&
                  NPT_SUCCEEDED(PLT_Didl::ParseTimeStamp(target.std(), seconds));
    if (!parsed) {
        lv::Log::info("", "[LVMediaRenderer] OnSeek");
        return NPT_SUCCESS;
    }
    std::int64_t milliseconds = static_cast<std::int64_t>(seconds) * 1000;
    Queue("OnSeek", [milliseconds](LVMediaRendererDelegate& d) { d.OnSeek(milliseconds); });
    return NPT_SUCCESS;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnStop(PLT_ActionReference&) {
    Queue("OnStop", [](LVMediaRendererDelegate& d) { d.OnStop(); });
    return NPT_SUCCESS;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnSetAVTransportURI(PLT_ActionReference& action) {
    std::optional<std::string> uri = TextArgument(action, "CurrentURI");
    std::optional<std::string> metadata = TextArgument(action, "CurrentURIMetaData");
    lv::Log::info("", "CurrentURI = %s.\n", uri ? uri->c_str() : "(null)");
    lv::Log::info("", "CurrentURIMetaData = %s.\n", metadata ? metadata->c_str() : "(null)");

    // AVTransport allows a push without metadata, and many controllers send
    // one: empty metadata counts as a document without objects. Metadata that
    // is there and is no DIDL-Lite is refused without changing anything.
    PLT_MediaObjectList objects;
    if (!metadata) return NPT_ERROR_INVALID_PARAMETERS;
    if (!metadata->empty() && NPT_FAILED(PLT_Didl::FromDidl(*metadata, objects))) return NPT_ERROR_INVALID_PARAMETERS;

    LVMediaRenderer::SetAVTransportVariable(device_, "NumberOfTracks", "1");
    if (uri) LVMediaRenderer::SetAVTransportVariable(device_, "AVTransportURI", uri->c_str());
    LVMediaRenderer::SetAVTransportVariable(device_, "AVTransportURIMetaData", metadata->c_str());

    enum class Open { None, Photo, Video, Music } open = Open::None;
    lv::Dictionary item;
    if (const PLT_MediaObject* first = objects.GetItem(0)) {
        item = MediaItem(*first, uri);
        const std::string& cls = first->m_ObjectClass;
        if (HasPrefix(cls, "object.item.imageItem")) open = Open::Photo;
        else if (HasPrefix(cls, "object.item.videoItem")) open = Open::Video;
        else if (HasPrefix(cls, "object.item.audioItem")) open = Open::Music;
    }
    Queue("OnSetAVTransportURI", [open, item = std::move(item), uri](LVMediaRendererDelegate& d) {
        switch (open) {
        case Open::Photo: d.OnOpenPhoto(item); break;
        case Open::Video: d.OnOpenVideo(item); break;
        case Open::Music: d.OnOpenMusic(item); break;
        case Open::None: break;
        }
        if (uri) d.OnSetAVTransportURI(*uri);
    });
    return NPT_SUCCESS;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnSetPlayMode(PLT_ActionReference&) {
    Queue("OnSetPlayMode", [](LVMediaRendererDelegate& d) { d.OnSetPlayMode(); });
    return NPT_ERROR_NOT_IMPLEMENTED;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnSetVolume(PLT_ActionReference& action) {
    NPT_UInt32 value = 0;
    if (NPT_FAILED(action->GetArgumentValue("DesiredVolume", value))) {
        lv::Log::info("", "[LVMediaRenderer] OnSetVolume");
        return NPT_SUCCESS;
    }
    float volume = static_cast<float>(value) / 100.0f;
    Queue("OnSetVolume", [volume](LVMediaRendererDelegate& d) { d.OnSetVolume(volume); });
    return NPT_SUCCESS;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnSetVolumeDB(PLT_ActionReference&) {
    Queue("OnSetVolumeDB", [](LVMediaRendererDelegate& d) { d.OnSetVolumeDB(); });
    return NPT_ERROR_NOT_IMPLEMENTED;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnGetVolumeDBRange(PLT_ActionReference&) {
    Queue("OnGetVolumeDBRange", [](LVMediaRendererDelegate& d) { d.OnGetVolumeDBRange(); });
    return NPT_ERROR_NOT_IMPLEMENTED;
}

NPT_Result LVMediaRendererDelegate_Wrapper::OnSetMute(PLT_ActionReference& action) {
    NPT_UInt32 value = 0;
    if (NPT_FAILED(action->GetArgumentValue("DesiredMute", value))) {
        lv::Log::info("", "[LVMediaRenderer] OnSetMute");
        return NPT_SUCCESS;
    }
    bool mute = value != 0;
    Queue("OnSetMute", [mute](LVMediaRendererDelegate& d) { d.OnSetMute(mute); });
    return NPT_SUCCESS;
}
